/*
 * Fills the transceiver's init record and post-sync record of the current board context, so a
 * context must be current before a setter runs. Each init setter hands one constant Variant to
 * write_init, which zeroes a local record, lets the fill helpers write the clock, Rx, Tx and JESD
 * sections, and copies the result into the context. The helpers touch separate sections, so their
 * order is free, but the zeroing has to come first because they assign only part of the fields.
 * The post-sync record is written in place instead and does not depend on the profile.
 */
#include "firmware/hvl3900/profiles.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "firmware/hvl3900/adrv902x_ctx.h"

namespace {

using Coefs24 = std::array<int16_t, 24>;
using Coefs20 = std::array<int16_t, 20>;

// 23 symmetric taps around 17153, then a 0 that pads to the 24 entries given as numFirCoefs. The
// taps sum to 16249, about half of 32768, and the 6 dB set in fill_rx, roughly a factor of two,
// makes up for it. The other Rx and ORx sets are balanced the same way, so new taps need a similar
// sum or the receive level shifts.
constexpr Coefs24 kRxFir245 = {-10, 4, -1, -2, 8, -15, 21, -21, 7, 59, -502, 17153,
                               -502, 59, 7, -21, 21, -15, 8, -2, -1, 4, -10, 0};
constexpr Coefs24 kRxFir491 = {-20, 36, -8, 1, 4, 30, -51, 13, 100, -154, -888, 18538,
                               -888, -154, 100, 13, -51, 30, 4, 1, -8, 36, -20, 0};
constexpr Coefs24 kOrxFir245 = {33, -7, 9, -7, 3, 9, -27, 62, -138, 349, -1663, 19282,
                                -1663, 349, -138, 62, -27, 9, 3, -7, 9, -7, 33, 0};
constexpr Coefs24 kOrxFir491 = {36, -10, 9, -6, 2, 10, -29, 67, -149, 346, -1648, 19168,
                                -1648, 346, -149, 67, -29, 10, 2, -6, 9, -10, 36, 0};
// 19 symmetric taps and a padding 0. They sum to 32766, and those of kTxFir491 to 32768, so unlike
// the receive sets they need no make-up gain and fill_tx leaves gain_dB at 0.
constexpr Coefs20 kTxFir245 = {150, -1580, 4231, -4275, -1981, 8637, -2338, -13408, 10714, 32466,
                               10714, -13408, -2338, 8637, -1981, -4275, 4231, -1580, 150, 0};
constexpr Coefs20 kTxFir491 = {238, -1814, 4477, -4287, -2207, 8778, -2181, -13625, 10654, 32702,
                               10654, -13625, -2181, 8778, -2207, -4287, 4477, -1814, 238, 0};

// What tells the three profiles apart; everything else they share.
struct Variant {
    uint32_t iqRate_kHz;
    uint32_t rxRfBandwidth_kHz, rxBandwidth2_kHz, adcBandwidth_kHz;  // Rx1-4
    uint8_t rxHb2Decimation;
    uint32_t orxDdcMode;
    uint8_t dpdHb1Interpolation;
    const Coefs24 *rxFir;
    const Coefs24 *orxFir;
    const Coefs20 *txFir;
    uint8_t jesdM, jesdF;
    uint16_t framerWord14, deframerWord14;
    uint32_t serializerWord;
    bool fourChannel;  // converter crossbars and the shared link of all eight converters
};

// Initialised by position, so a field added to or moved in Variant has to be matched in all three
// profiles. jesdF follows from jesdM: 8 converters of 2 bytes over 4 lanes make 4 bytes per lane
// and frame, and 4 converters make 2.
constexpr Variant k4ch = {245760, 200000, 200000, 100000, 2, 3, 2, &kRxFir245, &kOrxFir245, &kTxFir245,
                          8,      4,      14,     16,     0, true};
constexpr Variant k491 = {491520, 300000, 225000, 225000, 1, 0, 1, &kRxFir491, &kOrxFir491, &kTxFir491,
                          4,      2,      0,      0,      0x00030100, false};
constexpr Variant k245 = {245760, 200000, 200000, 100000, 2, 3, 2, &kRxFir245, &kOrxFir245, &kTxFir245,
                          4,      2,      14,     16,     0, false};

// Marks a crossbar entry without a converter; 0 cannot do this, as it is itself a converter number
// in kConverterXbar.
constexpr uint32_t kUnusedXbar = 0x7F;
// Converter pairs swapped I/Q-wise onto the lanes.
constexpr std::array<uint32_t, 8> kConverterXbar = {1, 0, 3, 2, 5, 4, 7, 6};
constexpr std::array<uint32_t, 4> kSharedXbar = {0x11, 0x10, 0x13, 0x12};

void fill_clocks(adrv9025_init_settings &s) {
    adrv9025_clocks &c = s.clocks;
    c.deviceClock_kHz = 122880;
    // 80 times the device clock: 122880 × 80 = 9830400. Half of it, 4915200 kHz, is the rate the
    // Rx1-4 decimation works out to in each profile.
    c.clkPllFreq_kHz = 9830400;
    c.rfPllPhaseSyncMode = 2;
    c.rx12LoSelect = c.rx34LoSelect = 1;
    c.tx12LoSelect = c.tx34LoSelect = 2;
    c.orx12LoSelect = c.orx34LoSelect = 1;
}

void fill_rx(adrv9025_init_settings &s, const Variant &v) {
    s.rx.rxInitChannelMask = 0x3FF;
    for (uint32_t i = 0; i < 10; ++i) {
        adrv9025_rx_channel_cfg &r = s.rx.rxChannelCfg[i];
        const bool rx = i < 4;  // Rx1-4; then ORx1-4, LB1, LB2
        r.rxProfileChannel = 1u << i;
        r.pfirDecimation = 1;
        r.dec5Decimation = 5;
        r.hb1Decimation = 2;
        r.hb1Mode = rx ? 1 : 0;
        // For Rx1-4 the chain divides by 5 × 2 × this value: 245760 kHz × 20 and 491520 kHz × 10
        // both give 4915200 kHz, so the factor has to change along with iqRate_kHz. ORx and
        // loopback channels keep 1 and differ between the profiles through ddcMode instead.
        r.hb2Decimation = rx ? v.rxHb2Decimation : 1;
        r.hb3Decimation = r.fir1Decimation = r.fir2Decimation = 1;
        r.rxIqRate_kHz = v.iqRate_kHz;
        r.rfBandwidth_kHz = rx ? v.rxRfBandwidth_kHz : 450000;
        r.rxBandwidth2_kHz = rx ? v.rxBandwidth2_kHz : 225000;
        r.adcBandwidth_kHz = rx ? v.adcBandwidth_kHz : 225000;
        r.rxPfir.gain_dB = 6;
        r.rxPfir.numFirCoefs = 24;
        const Coefs24 &fir = rx ? *v.rxFir : *v.orxFir;
        std::copy(fir.begin(), fir.end(), r.rxPfir.coefs);
        r.ddcMode = rx ? 0 : v.orxDdcMode;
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
}

void fill_tx(adrv9025_init_settings &s, const Variant &v) {
    s.tx.txInitChannelMask = 0x0F;
    for (adrv9025_tx_channel_cfg &t : s.tx.txChannelCfg) {
        t.txIqRate_kHz = v.iqRate_kHz;
        t.txBandwidth1_kHz = 200000;
        t.rfBandwidth_kHz = 450000;
        t.txBandwidth2_kHz = 450000;
        t.txBandwidth3_kHz = 225000;
        // Offsets the IQ rate as the Rx decimation does: 245760 kHz × 2 × 2 × 2 and 491520 kHz × 1
        // × 2 × 2 both come to 1966080 kHz, counting dpdHb2 and hb3.
        t.dpdHb1Interpolation = v.dpdHb1Interpolation;
        t.dpdHb2Interpolation = 2;
        t.pfirInterpolation = t.hb1Interpolation = t.hb2Interpolation = 1;
        t.hb3Interpolation = 2;
        t.int5Interpolation = 1;
        t.txPfir.gain_dB = 0;
        t.txPfir.numFirCoefs = 20;
        std::copy(v.txFir->begin(), v.txFir->end(), t.txPfir.coefs);
        t.bbfPowerMode = 8;
        t.txAttenCtrl.txAttenStepSize = 0;
        t.txAttenCtrl.txRampDownEvents = 0x3F;
        t.txAttenCtrl.attenMode = 1;
        // 10 dB, so a Tx channel starts attenuated rather than at full output.
        t.txAttenCtrl.txAttenInit_mdB = 10000;
        t.dacFullScale = 0;
    }
}

void fill_data_interface(adrv9025_init_settings &s, const Variant &v) {
    adrv9025_data_interface &d = s.dataInterface;
    const size_t converters = v.fourChannel ? 8 : 4;

    adrv9025_framer_cfg &fr = d.framer[0];
    fr.linkId2 = 1;
    fr.jesdM = v.jesdM;
    fr.jesdK = 32;
    fr.jesdF = v.jesdF;
    fr.jesdNp = 16;
    fr.scramble = 1;
    fr.laneMask = 0x0F;
    fr.linkWord14 = v.framerWord14;
    fr.syncbInPadMode = 1;
    for (uint8_t lane = 0; lane < 4; ++lane) fr.serializerXbar[lane] = lane;
    // The fill precedes the copy so that entries beyond the converters in use stay marked unused:
    // with four converters the crossbar starts 1, 0, 3, 2 and the rest hold kUnusedXbar.
    std::fill(std::begin(fr.adcXbar), std::end(fr.adcXbar), kUnusedXbar);
    std::copy_n(kConverterXbar.begin(), converters, fr.adcXbar);
    // Framers 1 and 2 otherwise stay zeroed, lane mask included, which leaves framer 0 as the only
    // one with lanes.
    for (int k = 1; k < 3; ++k) std::fill(std::begin(d.framer[k].adcXbar), std::end(d.framer[k].adcXbar), kUnusedXbar);

    adrv9025_deframer_cfg &de = d.deframer[0];
    de.linkId2 = 1;
    de.jesdM = v.jesdM;
    de.jesdK = 32;
    de.jesdF = v.jesdF;
    de.jesdNp = 16;
    de.scramble = 1;
    de.laneMask = 0x0F;
    de.linkWord14 = v.deframerWord14;
    de.syncbOutPadMode = 1;
    for (uint8_t lane = 0; lane < 4; ++lane) de.deserializerXbar[lane] = lane;
    std::fill(std::begin(de.dacXbar), std::end(de.dacXbar), kUnusedXbar);
    std::copy_n(kConverterXbar.begin(), converters, de.dacXbar);
    de.linkFlag1 = 1;

    adrv9025_deframer_cfg &de1 = d.deframer[1];
    std::fill(std::begin(de1.deserializerXbar), std::end(de1.deserializerXbar), 8);
    std::fill(std::begin(de1.dacXbar), std::end(de1.dacXbar), kUnusedXbar);
    de1.linkFlag1 = 1;

    std::fill(std::begin(d.serializerWord), std::end(d.serializerWord), v.serializerWord);

    adrv9025_link_sharing &ls = d.linkSharing;
    ls.linkSharingEnable = 1;
    ls.sharedM = v.jesdM;
    ls.sharedByte2 = 1;
    ls.sharedNp = 16;
    std::fill(std::begin(ls.sharedXbar), std::end(ls.sharedXbar), kUnusedXbar);
    // The low digits follow the same pairwise swap as kConverterXbar. Entries 4 to 7 keep
    // kUnusedXbar on the two-channel profiles.
    std::copy(kSharedXbar.begin(), kSharedXbar.end(), ls.sharedXbar);
    // The four-channel link has eight entries in use, the last four 0.
    if (v.fourChannel) std::fill(ls.sharedXbar + 4, ls.sharedXbar + 8, 0);
}

// Built whole in a zeroed local record (padding included) and copied over in one piece.
void write_init(const Variant &v) {
    adrv9025_init_settings s;
    std::memset(&s, 0, sizeof s);
    fill_clocks(s);
    fill_rx(s, v);
    fill_tx(s, v);
    fill_data_interface(s, v);
    // Replaces the whole record, so a change of profile leaves nothing of the earlier one behind.
    std::memcpy(get_deviceInitInst(), &s, sizeof s);
}

}  // namespace

void set_deviceInitInst() { write_init(k4ch); }
void set_491520_deviceInitInst() { write_init(k491); }
void set_245760_deviceInitInst() { write_init(k245); }

// Writes straight into the context's record without clearing it first: a field not assigned here
// keeps what it held.
void set_devicePostMcsInitInst() {
    adrv9025_post_mcs_init *p = get_devicePostMcsInitInst();
    adrv9025_radio_ctrl_init &rc = p->radioCtrlInit;
    rc.radioCtrlCfg.txRadioCtrlModeCfg.txEnableMode = 0;
    rc.radioCtrlCfg.txRadioCtrlModeCfg.txModeChannelMask = 0x0F;
    rc.radioCtrlCfg.rxRadioCtrlModeCfg.rxEnableMode = 0;
    rc.radioCtrlCfg.rxRadioCtrlModeCfg.rxModeChannelMask = 0xFF;
    adrv9025_orx_radio_ctrl_mode &orx = rc.radioCtrlCfg.orxRadioCtrlModeCfg;
    orx.orxEnableMode = 0;
    orx.orxPinSelectSettlingDelay_armClkCycles = 0;
    orx.singleChannel1PinModeOrxSel = 0;
    orx.singleChannel2PinModeLowOrxSel = 0;
    orx.singleChannel2PinModeHighOrxSel = 0;
    orx.pinMode5OrxSel = 0;
    // ORx1 from Tx2, ORx2 from Tx1, ORx3 from Tx3, ORx4 from Tx4.
    rc.txToOrxMapping[0] = 3;
    rc.txToOrxMapping[1] = 2;
    rc.txToOrxMapping[2] = 2;
    rc.txToOrxMapping[3] = 3;
    std::fill(std::begin(rc.streamGpioPinCfg), std::end(rc.streamGpioPinCfg), 19u);
    rc.lo1Frequency_Hz = 5500000000ULL;
    rc.lo2Frequency_Hz = 5500000000ULL;
    rc.auxLoFrequency_Hz = 0;
    p->initCals.calMask = 0xD37FF;
    p->initCals.channelMask = 0x0F;
    std::fill(std::begin(p->unread), std::end(p->unread), uint8_t{0});
}

// Both two-channel names forward to the shared setter, so a value changed there reaches all three
// profiles; one that must differ needs a body of its own here.
void set_491520_devicePostMcsInitInst() { set_devicePostMcsInitInst(); }
void set_245760_devicePostMcsInitInst() { set_devicePostMcsInitInst(); }
