/*
 * Builds complete transceiver configuration records in memory and returns them by value, so a
 * caller can alter its copy freely. The profiles form a chain: the four-channel one is written out
 * in full, the 245.76 MHz one edits a copy of it, and the 491.52 MHz one edits a copy of that. A
 * change to the first function therefore reaches all three unless a later one overwrites the
 * field. The post-sync record is built separately and shares no data with them.
 */
#include "adrv9025_profile_4ch.h"

#include <cstring>

namespace tamlo_test {

namespace {

// Each table in this group is a symmetric filter with an odd number of taps, padded with one 0 to
// an even length. Here 17153 at index 11 is the centre, with 11 mirrored taps on either side,
// which makes 23 plus the padding. An edit to one half needs the same edit in the other to keep
// the symmetry.
constexpr int16_t kRxCoefs[24] = {-10, 4, -1, -2, 8, -15, 21, -21, 7, 59, -502, 17153,
                                  -502, 59, 7, -21, 21, -15, 8, -2, -1, 4, -10, 0};
constexpr int16_t kOrxCoefs[24] = {33, -7, 9, -7, 3, 9, -27, 62, -138, 349, -1663, 19282,
                                   -1663, 349, -138, 62, -27, 9, 3, -7, 9, -7, 33, 0};
// The transmit tables are shorter: 19 taps around index 9, then the padding 0.
constexpr int16_t kTxCoefs[20] = {150, -1580, 4231, -4275, -1981, 8637, -2338, -13408, 10714, 32466,
                                  10714, -13408, -2338, 8637, -1981, -4275, 4231, -1580, 150, 0};

constexpr int16_t kRxCoefs491[24] = {-20, 36, -8, 1, 4, 30, -51, 13, 100, -154, -888, 18538,
                                     -888, -154, 100, 13, -51, 30, 4, 1, -8, 36, -20, 0};
constexpr int16_t kOrxCoefs491[24] = {36, -10, 9, -6, 2, 10, -29, 67, -149, 346, -1648, 19168,
                                      -1648, 346, -149, 67, -29, 10, 2, -6, 9, -10, 36, 0};
constexpr int16_t kTxCoefs491[20] = {238, -1814, 4477, -4287, -2207, 8778, -2181, -13625, 10654, 32702,
                                     10654, -13625, -2181, 8778, -2207, -4287, 4477, -1814, 238, 0};

}  // namespace

adrv9025_init_settings adrv9025_profile_4ch() {
    adrv9025_init_settings s;
    // Clearing must come before the assignments below, because fields not set here are expected to
    // read 0.
    std::memset(&s, 0, sizeof s);
    adrv9025_clocks &c = s.clocks;
    c.deviceClock_kHz = 122880;
    c.clkPllFreq_kHz = 9830400;
    c.rfPllPhaseSyncMode = 2;
    c.rx12LoSelect = c.rx34LoSelect = 1;
    c.tx12LoSelect = c.tx34LoSelect = 2;
    c.orx12LoSelect = c.orx34LoSelect = 1;

    s.rx.rxInitChannelMask = 0x3FF;
    for (unsigned i = 0; i < 10; ++i) {
        adrv9025_rx_channel_cfg &r = s.rx.rxChannelCfg[i];
        // Entries 0 to 3 and entries 4 to 9 take different settings throughout this loop; the
        // second group gets the kOrx filter table.
        const bool rx = i < 4;
        // One bit per entry, from 0x001 up to 0x200; together the ten bits make the 0x3FF init
        // mask above.
        r.rxProfileChannel = 1u << i;
        r.pfirDecimation = 1;
        r.dec5Decimation = 5;
        r.hb1Decimation = 2;
        r.hb1Mode = rx ? 1 : 0;
        // For the first four entries the stages multiply to 5 x 2 x 2 = 20, and 245760 kHz x 20 =
        // 4915200 kHz, half of clkPllFreq_kHz. The others stop at 5 x 2 = 10 and use ddcMode 3
        // instead of 0.
        r.hb2Decimation = rx ? 2 : 1;
        r.hb3Decimation = r.fir1Decimation = r.fir2Decimation = 1;
        r.rxIqRate_kHz = 245760;
        r.rfBandwidth_kHz = rx ? 200000 : 450000;
        r.rxBandwidth2_kHz = rx ? 200000 : 225000;
        r.adcBandwidth_kHz = rx ? 100000 : 225000;
        r.rxPfir.gain_dB = 6;
        r.rxPfir.numFirCoefs = 24;
        // One size serves both sources because the two tables have 24 entries each, matching
        // numFirCoefs.
        std::memcpy(r.rxPfir.coefs, rx ? kRxCoefs : kOrxCoefs, sizeof kRxCoefs);
        r.ddcMode = rx ? 0 : 3;
        r.tiaPowerMode = 4;
        adrv9025_rx_data_format &f = r.rxDataFormat;
        f.rxChannelMask = 1u << i;
        f.integerConfigSettings.intSampleResolution = 2;
        f.integerConfigSettings.intParity = 2;
        f.embOvldConfigSettings.embeddedMonitorHb2LowSrcSel = 6;
        f.embOvldConfigSettings.embeddedMonitorHb2HighSrcSel = 2;
        f.embOvldConfigSettings.embeddedMonitorApdLowSrcSel = 2;
        f.embOvldConfigSettings.embeddedMonitorApdHighSrcSel = 2;
    }

    s.tx.txInitChannelMask = 0x0F;
    for (adrv9025_tx_channel_cfg &t : s.tx.txChannelCfg) {
        t.txIqRate_kHz = 245760;
        t.txBandwidth1_kHz = 200000;
        t.rfBandwidth_kHz = 450000;
        t.txBandwidth2_kHz = 450000;
        t.txBandwidth3_kHz = 225000;
        t.dpdHb1Interpolation = 2;
        t.dpdHb2Interpolation = 2;
        t.pfirInterpolation = t.hb1Interpolation = t.hb2Interpolation = 1;
        // The three stages set to 2 multiply to 8, so 245760 kHz becomes 1966080 kHz. Changing
        // txIqRate_kHz without changing a stage would move that product.
        t.hb3Interpolation = 2;
        t.int5Interpolation = 1;
        t.txPfir.gain_dB = 0;
        t.txPfir.numFirCoefs = 20;
        std::memcpy(t.txPfir.coefs, kTxCoefs, sizeof kTxCoefs);
        t.bbfPowerMode = 8;
        t.txAttenCtrl.txRampDownEvents = 0x3F;
        t.txAttenCtrl.attenMode = 1;
        t.txAttenCtrl.txAttenInit_mdB = 10000;
    }

    adrv9025_data_interface &d = s.dataInterface;
    adrv9025_framer_cfg &f0 = d.framer[0];
    f0.linkId2 = 1;
    f0.jesdM = 8;
    f0.jesdK = 32;
    // Frame size follows from the other link fields: 8 converters x 16 bits is 16 bytes per
    // sample, spread over the 4 lanes in laneMask, giving 4 bytes per lane.
    f0.jesdF = 4;
    f0.jesdNp = 16;
    f0.scramble = 1;
    f0.laneMask = 0x0F;
    f0.linkWord14 = 14;
    f0.syncbInPadMode = 1;
    for (uint8_t i = 0; i < 4; ++i) f0.serializerXbar[i] = i;
    const uint32_t xbar[8] = {1, 0, 3, 2, 5, 4, 7, 6};
    // Neighbouring converters are swapped in pairs (1, 0, 3, 2 and so on). Slots from jesdM
    // upwards hold 0x7F as the filler for no converter.
    for (unsigned i = 0; i < 24; ++i) f0.adcXbar[i] = i < 8 ? xbar[i] : 0x7F;
    for (unsigned k = 1; k < 3; ++k)
        for (uint32_t &x : d.framer[k].adcXbar) x = 0x7F;
    adrv9025_deframer_cfg &d0 = d.deframer[0];
    d0.linkId2 = 1;
    d0.jesdM = 8;
    d0.jesdK = 32;
    d0.jesdF = 4;
    d0.jesdNp = 16;
    d0.scramble = 1;
    d0.laneMask = 0x0F;
    d0.linkWord14 = 16;
    d0.syncbOutPadMode = 1;
    for (uint8_t i = 0; i < 4; ++i) d0.deserializerXbar[i] = i;
    for (unsigned i = 0; i < 8; ++i) d0.dacXbar[i] = xbar[i];
    d0.linkFlag1 = 1;
    adrv9025_deframer_cfg &d1 = d.deframer[1];
    // Deframer 1 carries no lanes here, so its lane entries get 8, outside the 0 to 3 that
    // deframer 0 uses.
    for (uint8_t &x : d1.deserializerXbar) x = 8;
    for (uint32_t &x : d1.dacXbar) x = 0x7F;
    d1.linkFlag1 = 1;
    d.linkSharing.linkSharingEnable = 1;
    d.linkSharing.sharedM = 8;
    d.linkSharing.sharedByte2 = 1;
    d.linkSharing.sharedNp = 16;
    // The first four entries repeat the pair swap above with 0x10 added; entries 4 to 7 stay 0 in
    // this profile, and the rest get the filler.
    const uint32_t shared[8] = {0x11, 0x10, 0x13, 0x12, 0, 0, 0, 0};
    for (unsigned i = 0; i < 16; ++i) d.linkSharing.sharedXbar[i] = i < 8 ? shared[i] : 0x7F;
    return s;
}

adrv9025_post_mcs_init adrv9025_post_mcs_4ch() {
    adrv9025_post_mcs_init p;
    std::memset(&p, 0, sizeof p);
    p.radioCtrlInit.radioCtrlCfg.txRadioCtrlModeCfg.txModeChannelMask = 0x0F;
    p.radioCtrlInit.radioCtrlCfg.rxRadioCtrlModeCfg.rxModeChannelMask = 0xFF;
    // Transmitters 0 and 3 share mapping value 3, while 1 and 2 share value 2.
    const int32_t map[4] = {3, 2, 2, 3};
    for (unsigned i = 0; i < 4; ++i) p.radioCtrlInit.txToOrxMapping[i] = map[i];
    for (uint32_t &g : p.radioCtrlInit.streamGpioPinCfg) g = 19;
    p.radioCtrlInit.lo1Frequency_Hz = 5500000000ULL;
    p.radioCtrlInit.lo2Frequency_Hz = 5500000000ULL;
    p.initCals.calMask = 0xD37FF;
    p.initCals.channelMask = 0x0F;
    return p;
}

// The 245.76 MHz profile differs from the four-channel one only in its JESD fields.
adrv9025_init_settings adrv9025_profile_245760() {
    adrv9025_init_settings s = adrv9025_profile_4ch();
    adrv9025_data_interface &d = s.dataInterface;
    d.framer[0].jesdM = 4;
    // Halving the converters halves the frame: 4 x 16 bits is 8 bytes over the same 4 lanes, so 2
    // bytes per lane. M and F have to change together, on both framer and deframer.
    d.framer[0].jesdF = 2;
    d.deframer[0].jesdM = 4;
    d.deframer[0].jesdF = 2;
    // Slots 4 to 7 lose their converters now that M is 4, so all three crossbars get the filler
    // there, leaving 1, 0, 3, 2 in the framer.
    for (unsigned i = 4; i < 8; ++i) {
        d.framer[0].adcXbar[i] = 0x7F;
        d.deframer[0].dacXbar[i] = 0x7F;
        d.linkSharing.sharedXbar[i] = 0x7F;
    }
    d.linkSharing.sharedM = 4;
    return s;
}

adrv9025_init_settings adrv9025_profile_491520() {
    adrv9025_init_settings s = adrv9025_profile_245760();
    for (unsigned i = 0; i < 10; ++i) {
        adrv9025_rx_channel_cfg &r = s.rx.rxChannelCfg[i];
        const bool rx = i < 4;
        r.rxIqRate_kHz = 491520;
        if (rx) {
            // Dropping this stage to 1 offsets the doubled output rate: 491520 kHz x 5 x 2 is
            // again 4915200 kHz.
            r.hb2Decimation = 1;
            r.rfBandwidth_kHz = 300000;
            r.rxBandwidth2_kHz = 225000;
            r.adcBandwidth_kHz = 225000;
        } else {
            // The other entries already decimate by 10, so their stages stay as they are and only
            // ddcMode changes with the rate.
            r.ddcMode = 0;
        }
        std::memcpy(r.rxPfir.coefs, rx ? kRxCoefs491 : kOrxCoefs491, sizeof kRxCoefs491);
    }
    for (adrv9025_tx_channel_cfg &t : s.tx.txChannelCfg) {
        t.txIqRate_kHz = 491520;
        // Same balance on transmit: 491520 kHz x 2 x 2 is still 1966080 kHz.
        t.dpdHb1Interpolation = 1;
        std::memcpy(t.txPfir.coefs, kTxCoefs491, sizeof kTxCoefs491);
    }
    s.dataInterface.framer[0].linkWord14 = 0;
    s.dataInterface.deframer[0].linkWord14 = 0;
    for (uint32_t &w : s.dataInterface.serializerWord) w = 0x00030100;
    return s;
}

}  // namespace tamlo_test
