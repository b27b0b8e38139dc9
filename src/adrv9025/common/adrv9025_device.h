// The transceiver's device record: the head the board binding fills, the common part (error
// record and cache state) that every transceiver function reports through, then the device state
// and the SPI settings. The layers keep all their state here and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Recovery actions: what every transceiver function returns. Negative is an error, positive a
// warning; the record keeps the most negative one until it is cleared.
constexpr int32_t ACT_NONE = 0;
constexpr int32_t ACT_WARN_LOG = 1;
constexpr int32_t ACT_WARN_CHECK_PARAM = 3;
constexpr int32_t ACT_WARN_HW_VERIFY = 9;
constexpr int32_t ACT_ERR_TIMER = -1;
constexpr int32_t ACT_ERR_CHECK_PARAM = -2;
constexpr int32_t ACT_ERR_INTERFACE = -3;
constexpr int32_t ACT_ERR_FEATURE = -4;
constexpr int32_t ACT_ERR_RESOURCE = -5;
constexpr int32_t ACT_ERR_HARDWARE = -6;
constexpr int32_t ACT_ERR_CACHE_MERGE = -14;
constexpr int32_t ACT_ERR_BITFIELD = -15;

// Error sources (errSource).
constexpr int32_t ERRSRC_API = 0;
constexpr int32_t ERRSRC_DEVICE_HAL = 1;
constexpr int32_t ERRSRC_BITFIELD = 2;
constexpr int32_t ERRSRC_HAL = 3;
constexpr int32_t ERRSRC_CPU_BOOT = 0x1002;
constexpr int32_t ERRSRC_CPU_CMD = 0x1102;
constexpr int32_t ERRSRC_CPU_CMD_ERROR = 0x1103;
constexpr int32_t ERRSRC_CPU_BOOT_STATUS = 0x1202;

// Generic error codes (errCode).
constexpr int32_t ERRCODE_CHECK_PARAM = 1;
constexpr int32_t ERRCODE_NULL_PARAM = 2;
constexpr int32_t ERRCODE_API_FAIL = 3;
constexpr int32_t ERRCODE_INTERFACE_FAIL = 4;
constexpr int32_t ERRCODE_LOG = 7;
constexpr int32_t ERRCODE_HAL_BUFFER = 10;

// Log categories of adi_common_LogWrite.
constexpr int32_t LOGCAT_ERR = 4;
constexpr int32_t LOGCAT_API = 8;
constexpr int32_t LOGCAT_API_PRIV = 0x10;
constexpr int32_t LOGCAT_BF = 0x20;
constexpr int32_t LOGCAT_HAL = 0x40;
constexpr int32_t LOGCAT_SPI = 0x80;

// Queue length of both SPI caches: 85 three-byte accesses fill one 255-byte transaction.
constexpr size_t ADRV9025_CACHE_ENTRIES = 85;

struct adrv9025_error_record {
    int32_t errSource;
    int32_t errCode;
    uint32_t errLine;
    const char *errFunc;
    const char *errFile;
    const char *varName;
    const char *errMsg;
    int32_t lastAction;
    int32_t newAction;
    uint8_t logErrors;
};

struct adrv9025_cache_info {
    uint16_t wrCacheIdx;
    uint16_t rdCacheIdx;
    uint16_t spiWrBufferCnt;
    uint16_t spiRdBufferCnt;
    uint8_t HW_RMW_Enabled;
    uint8_t wrCacheState;
    uint8_t rdCacheState;
    uint8_t wrCacheMergeDepth;
    uint8_t wrFlushEn;
    uint8_t wrOnly;
    uint32_t wrCache[ADRV9025_CACHE_ENTRIES];
    uint32_t rdCache[ADRV9025_CACHE_ENTRIES];
};

struct adrv9025_common {
    adrv9025_error_record error;
    adrv9025_cache_info cacheInfo;
};

// One embedded CPU's address map (CPU 0 main, CPU 1 DPD core).
struct adrv9025_cpu_core {
    uint8_t enabled;          // image loaded
    uint16_t ctlAddr;         // run / boot control register
    uint16_t bootAddr;        // first of four boot-address registers
    uint16_t stackPtrAddr;    // first of four stack-pointer registers
    uint16_t cmdAddr;         // opcode register; bit 7 reads busy
    uint16_t extCmdAddr;      // first extended-data register
    uint16_t cmdStatusAddr;   // first byte of the command-status bank
    uint32_t progStartAddr;   // program memory, inclusive
    uint32_t progEndAddr;
    uint32_t versionAddr;
    uint32_t checksumPtrAddr; // where the checksum table's address is stored
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t dataStartAddr;   // data memory, inclusive
    uint32_t dataEndAddr;
    uint32_t reserved3;
    uint32_t mailboxSetAddr;  // SET parameter buffer
    uint32_t mailboxGetAddr;  // GET result buffer
    uint32_t mailboxRunInitAddr;
    uint32_t reserved4;
};

struct adrv9025_cpu_state {
    uint32_t profileAddress;
    uint32_t adcProfileAddress;
    adrv9025_cpu_core cpu[2];
};

// Progress of a stream image load, so that an image may arrive in several chunks.
struct adrv9025_stream_load_state {
    uint16_t streamSize[11];
    uint16_t streamOffset[11];
    uint32_t streamLoadAddr;
    uint32_t streamWord2;
    uint8_t streamByte8;
    uint8_t streamIndex;
    uint32_t streamRemaining;
};

struct adrv9025_gain_index_limits {
    uint8_t minIndex;
    uint8_t maxIndex;
};

struct adrv9025_shared_resource {
    uint32_t owner;
    uint8_t semaphore;
};

constexpr size_t ADRV9025_SHARED_RESOURCES = 27;

// The device API's view of the chip. Every field starts at 0.
struct adrv9025_dev_state_info {
    uint8_t siRevision;
    uint8_t productId;
    uint32_t devState;             // 0x1 initialised, 0x2 streams, 0x4 status 9 seen, 0x8 CPU started, 0x10 cals
    uint32_t initializedChannels;  // Rx 0x1-0x8, ORx 0x10-0x80, LB 0x100/0x200, Tx 0x1000-0x8000
    uint32_t profilesValid;        // 0x1 Tx, 0x2 Rx, 0x4 ORx, 0x8 loopback
    int32_t txAttenStepSize[4];
    int32_t txAttenMode[4];
    uint32_t hsDigClk_kHz;
    uint8_t hsDigClkDiv[4];
    uint32_t txIqRates_kHz[4];
    uint32_t rxIqRates_kHz[10];
    adrv9025_gain_index_limits rxGainIndexLimits[6];
    adrv9025_stream_load_state streamLoadState;
    uint8_t int3BitSlicerMask;
    adrv9025_shared_resource sharedResourceState[ADRV9025_SHARED_RESOURCES];
    uint8_t linkSharingEnable;
    adrv9025_cpu_state cpuState;
    uint8_t jesdLinkInfo[5][3];
    uint32_t txRfBandwidths_kHz[4];
    uint32_t rxRfBandwidths_kHz[10];
};

static_assert(offsetof(adrv9025_dev_state_info, productId) == 1);
static_assert(offsetof(adrv9025_dev_state_info, devState) == 4);
static_assert(offsetof(adrv9025_dev_state_info, streamLoadState) > offsetof(adrv9025_dev_state_info, rxGainIndexLimits));
static_assert(offsetof(adrv9025_dev_state_info, cpuState) > offsetof(adrv9025_dev_state_info, linkSharingEnable));
static_assert(offsetof(adrv9025_dev_state_info, rxRfBandwidths_kHz) > offsetof(adrv9025_dev_state_info, txRfBandwidths_kHz));
static_assert(offsetof(adrv9025_cpu_core, ctlAddr) == 2);
static_assert(offsetof(adrv9025_cpu_core, progStartAddr) == 16);
static_assert(sizeof(adrv9025_cpu_core) == 16 + 13 * 4);

struct adrv9025_spi_settings {
    uint8_t spiMsbFirst;
    uint8_t enSpiStreaming;
    uint8_t spiAddrAscending;
    uint8_t spiFourWire;
    uint32_t cmosPadDrvStrength;
};

struct adrv9025_device {
    void *halHandle;
    void *boardData;
    adrv9025_common common;
    adrv9025_dev_state_info devStateInfo;
    adrv9025_spi_settings spiSettings;
};

static_assert(offsetof(adrv9025_device, halHandle) == 0);
static_assert(offsetof(adrv9025_device, boardData) == sizeof(void *));
static_assert(offsetof(adrv9025_device, common) == 2 * sizeof(void *));
static_assert(offsetof(adrv9025_device, devStateInfo) > offsetof(adrv9025_device, common));
static_assert(offsetof(adrv9025_device, spiSettings) > offsetof(adrv9025_device, devStateInfo));
static_assert(offsetof(adrv9025_common, cacheInfo) > offsetof(adrv9025_common, error));
static_assert(offsetof(adrv9025_error_record, errCode) > offsetof(adrv9025_error_record, errSource));
static_assert(offsetof(adrv9025_error_record, errLine) > offsetof(adrv9025_error_record, errCode));
static_assert(offsetof(adrv9025_error_record, errFunc) > offsetof(adrv9025_error_record, errLine));
static_assert(offsetof(adrv9025_error_record, errFile) > offsetof(adrv9025_error_record, errFunc));
static_assert(offsetof(adrv9025_error_record, varName) > offsetof(adrv9025_error_record, errFile));
static_assert(offsetof(adrv9025_error_record, errMsg) > offsetof(adrv9025_error_record, varName));
static_assert(offsetof(adrv9025_error_record, lastAction) > offsetof(adrv9025_error_record, errMsg));
static_assert(offsetof(adrv9025_error_record, newAction) > offsetof(adrv9025_error_record, lastAction));
static_assert(offsetof(adrv9025_error_record, logErrors) > offsetof(adrv9025_error_record, newAction));
static_assert(offsetof(adrv9025_cache_info, rdCacheIdx) == 2);
static_assert(offsetof(adrv9025_cache_info, spiWrBufferCnt) == 4);
static_assert(offsetof(adrv9025_cache_info, spiRdBufferCnt) == 6);
static_assert(offsetof(adrv9025_cache_info, HW_RMW_Enabled) == 8);
static_assert(offsetof(adrv9025_cache_info, wrCacheState) == 9);
static_assert(offsetof(adrv9025_cache_info, rdCacheState) == 10);
static_assert(offsetof(adrv9025_cache_info, wrCacheMergeDepth) == 11);
static_assert(offsetof(adrv9025_cache_info, wrFlushEn) == 12);
static_assert(offsetof(adrv9025_cache_info, wrOnly) == 13);
static_assert(offsetof(adrv9025_cache_info, wrCache) == 16);
static_assert(offsetof(adrv9025_cache_info, rdCache) == 16 + 4 * ADRV9025_CACHE_ENTRIES);
static_assert(offsetof(adrv9025_spi_settings, enSpiStreaming) == 1);
static_assert(offsetof(adrv9025_spi_settings, spiAddrAscending) == 2);
static_assert(offsetof(adrv9025_spi_settings, spiFourWire) == 3);
static_assert(offsetof(adrv9025_spi_settings, cmosPadDrvStrength) == 4);
