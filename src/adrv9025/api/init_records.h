// The records the board fills before bring-up and the device API only reads: the init settings,
// the post-sync settings and the table-file lists. Fields in declaration order, natural
// alignment; unread areas keep the room the board context reserves.
#pragma once

#include <cstddef>
#include <cstdint>

// Rx data format of one channel.
struct adrv9025_fp_config {
    uint32_t fpDataFormat, fpRoundMode, fpNumExpBits, fpAttenSteps, fpHideLeadingOne, fpEncodeNan;
};
struct adrv9025_int_config {
    uint32_t intEmbeddedBits, intSampleResolution, intParity;
    // The lone byte is followed by three bytes of padding, so this record fills 16 bytes rather
    // than 13 and whatever follows it starts word-aligned.
    uint8_t intSlicerLsbOnQ;
};
struct adrv9025_slicer_config {
    uint32_t extSlicerStepSize, intSlicerStepSize;
    uint32_t rx1ExtSlicerGpioSelect, rx2ExtSlicerGpioSelect, rx3ExtSlicerGpioSelect, rx4ExtSlicerGpioSelect;
};
struct adrv9025_emb_ovld_config {
    uint32_t embeddedMonitorSrcLsbI, embeddedMonitorSrcLsbQ, embeddedMonitorSrcLsbPlusOneI,
        embeddedMonitorSrcLsbPlusOneQ, embeddedMonitorHb2LowSrcSel, embeddedMonitorHb2HighSrcSel,
        embeddedMonitorApdLowSrcSel, embeddedMonitorApdHighSrcSel;
    uint8_t invertHb2Flag, invertApdFlag;
};
// The floating-point, integer, slicer and overload blocks lie side by side rather than in a union,
// so their offsets stay the same whatever formatSelect holds.
struct adrv9025_rx_data_format {
    uint32_t rxChannelMask;
    uint32_t formatSelect;
    adrv9025_fp_config floatingPointConfig;
    adrv9025_int_config integerConfigSettings;
    adrv9025_slicer_config slicerConfigSettings;
    adrv9025_emb_ovld_config embOvldConfigSettings;
    uint8_t externalLnaGain;
    uint8_t tempCompensationEnable;
};

struct adrv9025_clocks {
    uint32_t deviceClock_kHz;
    uint32_t clkPllFreq_kHz;
    uint32_t serdesPllSetting;
    // Three padding bytes follow this one and put profileClockWord1 at offset 16; the asserts at
    // the end of the header pin both offsets.
    uint8_t ldoSelect;
    uint32_t profileClockWord1, profileClockWord2;
    uint32_t rfPll1LoMode, rfPll2LoMode;
    uint8_t rfPll1LoOutDivider, rfPll2LoOutDivider;
    uint32_t rfPllPhaseSyncMode;
    uint32_t rx12LoSelect, rx34LoSelect, tx12LoSelect, tx34LoSelect;
    uint32_t orx12LoSelect, orx34LoSelect;
};

struct adrv9025_gp_interrupts {
    // GP interrupt masks need 64 bits: the PLL bits handled in pll.cpp lie between 41 and 47, out
    // of reach of a 32-bit word.
    uint64_t gpIntPin0Mask, gpIntPin1Mask;
};

struct adrv9025_rx_fir {
    int8_t gain_dB;
    uint8_t numFirCoefs;
    // The room is fixed at 72 taps while numFirCoefs, a byte, can hold up to 255, so a count used
    // to walk this array must not exceed 72.
    int16_t coefs[72];
};

struct adrv9025_rx_channel_cfg {
    uint32_t rxProfileChannel;
    uint8_t pfirDecimation, dec5Decimation, hb1Decimation, hb1Mode, hb2Decimation, hb3Decimation, fir1Decimation,
        fir2Decimation;
    uint32_t rxIqRate_kHz, rfBandwidth_kHz, rxBandwidth2_kHz, adcBandwidth_kHz;
    adrv9025_rx_fir rxPfir;
    uint32_t ddcMode;
    uint32_t ncoShifterKhz[8];
    uint32_t ncoBandsCombined;
    uint8_t tiaPowerMode;
    adrv9025_rx_data_format rxDataFormat;
    // This area sets the stride of rxChannelCfg. The fields before it fill 332 bytes, so one entry
    // takes 416; a field added above without shrinking this area moves every later channel and
    // everything behind the Rx settings.
    uint8_t unread[84];
};

struct adrv9025_rx_settings {
    uint32_t rxInitChannelMask;
    adrv9025_rx_channel_cfg rxChannelCfg[10];  // Rx1-4, ORx1-4, LB1, LB2
};

struct adrv9025_tx_fir {
    int8_t gain_dB;
    uint8_t numFirCoefs;
    int16_t coefs[80];
};

struct adrv9025_tx_atten_ctrl {
    uint32_t txAttenStepSize;
    uint32_t txRampDownEvents;
    uint32_t unread1;
    uint32_t attenMode;
    uint32_t unread2;
    // As a 16-bit count of thousandths of a dB this reaches 65.535 dB at most. Two bytes of
    // padding follow and bring the record to 24 bytes.
    uint16_t txAttenInit_mdB;
};

struct adrv9025_tx_channel_cfg {
    uint32_t txIqRate_kHz;
    uint32_t txBandwidth1_kHz, rfBandwidth_kHz, txBandwidth2_kHz, txBandwidth3_kHz;
    uint8_t dpdHb1Interpolation, dpdHb2Interpolation, pfirInterpolation, hb1Interpolation, hb2Interpolation,
        hb3Interpolation, int5Interpolation;
    adrv9025_tx_fir txPfir;
    uint8_t bbfPowerMode;
    adrv9025_tx_atten_ctrl txAttenCtrl;
    uint32_t dacFullScale;
};

struct adrv9025_tx_settings {
    uint32_t txInitChannelMask;
    adrv9025_tx_channel_cfg txChannelCfg[4];
};

struct adrv9025_framer_cfg {
    uint8_t linkType, linkId1, linkId2, linkId3, jesdM, jesdK, jesdF, jesdNp, linkByte10, scramble, laneMask;
    uint16_t linkWord14;
    uint8_t syncbInSelect, linkByte17, syncbInPadMode, syncbInPadInvert;
    uint8_t serializerXbar[4];
    uint32_t adcXbar[24];
    uint8_t linkFlag0, linkFlag1, linkFlag6, linkCount, linkFlag7;
};

// The first twelve fields match adrv9025_framer_cfg, but from syncbOutSelect on the byte order
// differs, and the crossbar has 8 words instead of 24. One record therefore cannot be read through
// the other's type: this one takes 64 bytes, a framer's 128.
struct adrv9025_deframer_cfg {
    uint8_t linkType, linkId1, linkId2, linkId3, jesdM, jesdK, jesdF, jesdNp, linkByte10, scramble, laneMask;
    uint16_t linkWord14;
    uint8_t syncbOutSelect, syncbOutPadMode, syncbOutPadInvert, linkByte19, syncbOutDrive;
    uint8_t deserializerXbar[4];
    uint32_t dacXbar[8];
    uint8_t linkFlag0, linkFlag1, linkFlag6, linkCount, linkFlag7;
};

struct adrv9025_deserializer_cfg {
    uint8_t desByte0, desByte1;
    uint32_t desWord[10];
};

struct adrv9025_link_sharing {
    uint8_t linkSharingEnable, sharedM, sharedByte2, sharedNp;
    uint32_t sharedXbar[16];
};

// The record's tail is packed: the two words follow the byte without alignment.
struct __attribute__((packed)) adrv9025_data_tail {
    uint8_t dataTailByte;
    uint16_t dataTailWord1;
    uint16_t dataTailWord2;
};

// The index is the framer or deframer number, while the functions in jesd_link.cpp select with
// bits: framer[2] corresponds to select value 4, deframer[1] to select value 2.
struct adrv9025_data_interface {
    adrv9025_framer_cfg framer[3];
    adrv9025_deframer_cfg deframer[2];
    uint32_t serializerWord[4];
    adrv9025_deserializer_cfg deserializerCfg[4];
    adrv9025_link_sharing linkSharing;
    uint8_t unread[32];
    adrv9025_data_tail tail;
};

struct adrv9025_init_settings {
    adrv9025_clocks clocks;
    adrv9025_gp_interrupts gpInterrupts;
    adrv9025_rx_settings rx;
    adrv9025_tx_settings tx;
    adrv9025_data_interface dataInterface;
    uint8_t unread[1351];
};

struct adrv9025_tx_radio_ctrl_mode {
    uint32_t txEnableMode, txModeChannelMask;
};
struct adrv9025_rx_radio_ctrl_mode {
    uint32_t rxEnableMode, rxModeChannelMask;
};
struct adrv9025_orx_radio_ctrl_mode {
    uint32_t orxEnableMode;
    // Three bytes of padding follow, so the selection words start at offset 8 of this record.
    uint8_t orxPinSelectSettlingDelay_armClkCycles;
    uint32_t singleChannel1PinModeOrxSel, singleChannel2PinModeLowOrxSel, singleChannel2PinModeHighOrxSel,
        pinMode5OrxSel;
};
struct adrv9025_radio_ctrl_cfg {
    adrv9025_tx_radio_ctrl_mode txRadioCtrlModeCfg;
    adrv9025_rx_radio_ctrl_mode rxRadioCtrlModeCfg;
    adrv9025_orx_radio_ctrl_mode orxRadioCtrlModeCfg;
};
struct adrv9025_radio_ctrl_init {
    adrv9025_radio_ctrl_cfg radioCtrlCfg;
    // These are the only signed words in this record, so a negative entry survives here; changing
    // the type to match its neighbours would turn -1 into 4294967295.
    int32_t txToOrxMapping[4];
    uint32_t streamGpioPinCfg[16];
    // Hertz need 64 bits here: 5 GHz is 5000000000, above the 4294967295 that a uint32_t can hold.
    uint64_t lo1Frequency_Hz, lo2Frequency_Hz, auxLoFrequency_Hz;
};
struct adrv9025_init_cals {
    uint32_t calMask;
    uint8_t channelMask;
};
struct adrv9025_post_mcs_init {
    adrv9025_radio_ctrl_init radioCtrlInit;
    adrv9025_init_cals initCals;
    uint8_t unread[104];
};

struct adrv9025_table_file {
    // Used as a C string, the path has room for 127 characters and its terminator.
    char tablePath[128];
    uint32_t tableChannelMask;
};
struct adrv9025_platform_files {
    char cpuImagePath[168];
    char streamImagePath[128];
    adrv9025_table_file rxGainTables[8];
    // Counts the used entries at the front of rxGainTables, so it may not exceed 8; the matching
    // limit for txAttenTableCount is 4.
    uint8_t rxGainTableCount;
    adrv9025_table_file txAttenTables[4];
    uint8_t txAttenTableCount;
};

// The ADC profiles of one upload: twelve slots of 56 values (41 used), then one tail value.
struct adrv9025_adc_profiles {
    // Rows are contiguous, so value i of slot s is the 16-bit value number s * 56 + i. Slot 3, for
    // example, begins at value 168, which is byte 336.
    uint16_t slot[12][56];
    uint16_t adcProfilesTail;
};

// What the checksum read hands its caller: words 0-23 of the table, then 16 further bytes.
struct adrv9025_checksum_table {
    uint32_t words[24];
    uint8_t extra[16];
};

// Without packing the words would move to offsets 2 and 4 and the record would grow to 6 bytes.
// The odd offsets also mean that the words should be read as members, not through a plain uint16_t
// pointer.
static_assert(offsetof(adrv9025_data_tail, dataTailWord1) == 1);
static_assert(offsetof(adrv9025_data_tail, dataTailWord2) == 3);
static_assert(sizeof(adrv9025_data_tail) == 5);
// 12 * 56 values of two bytes make 1344, plus two for the tail value.
static_assert(sizeof(adrv9025_adc_profiles) == 1346);
static_assert(sizeof(adrv9025_checksum_table) == 112);
// Two leading bytes and 72 two-byte taps make 146; the Tx filter below has 80 taps and so 162
// bytes.
static_assert(sizeof(adrv9025_rx_fir) == 146);
static_assert(sizeof(adrv9025_tx_fir) == 162);
static_assert(offsetof(adrv9025_init_settings, gpInterrupts) > offsetof(adrv9025_init_settings, clocks));
static_assert(offsetof(adrv9025_init_settings, rx) > offsetof(adrv9025_init_settings, gpInterrupts));
static_assert(offsetof(adrv9025_init_settings, tx) > offsetof(adrv9025_init_settings, rx));
static_assert(offsetof(adrv9025_init_settings, dataInterface) > offsetof(adrv9025_init_settings, tx));
static_assert(offsetof(adrv9025_init_settings, unread) + 1351 <= sizeof(adrv9025_init_settings));
static_assert(offsetof(adrv9025_rx_channel_cfg, unread) + 84 <= sizeof(adrv9025_rx_channel_cfg));
// This holds because the packed tail has an alignment of one; an unpacked tail would still fit
// here, but its words would not sit where readers expect them.
static_assert(offsetof(adrv9025_data_interface, tail) == offsetof(adrv9025_data_interface, unread) + 32);
static_assert(offsetof(adrv9025_post_mcs_init, unread) > offsetof(adrv9025_post_mcs_init, initCals));
static_assert(offsetof(adrv9025_platform_files, streamImagePath) == 168);
// 168 bytes of CPU image path plus 128 of stream image path give 296, already a multiple of four,
// so no padding comes before the tables.
static_assert(offsetof(adrv9025_platform_files, rxGainTables) == 296);
static_assert(sizeof(adrv9025_table_file) == 132);
static_assert(offsetof(adrv9025_clocks, ldoSelect) == 12);
static_assert(offsetof(adrv9025_clocks, profileClockWord1) == 16);
// Eleven single bytes end at offset 10, and one padding byte aligns the 16-bit word to 12.
static_assert(offsetof(adrv9025_framer_cfg, linkWord14) == 12);
// The word ends at 14, four SYNCB bytes and four crossbar bytes lead to 22, and two padding bytes
// align the first ADC entry to 24.
static_assert(offsetof(adrv9025_framer_cfg, adcXbar) == 24);
