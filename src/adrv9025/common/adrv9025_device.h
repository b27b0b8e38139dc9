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

// The device state of the device API; it grows with that layer.
struct adrv9025_dev_state_info {
    uint8_t devState;
};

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
