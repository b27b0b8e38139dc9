// Initialisation from the init record, on the board's four-channel profile and variations of it.
#include <functional>

#include "adrv9025/api/channel_address.h"
#include "adrv9025/api/device_init.h"
#include "cpu_fixture.h"
#include "support/adrv9025_profile_4ch.h"

namespace {

using Init = CpuTest;

// Writes of the model's log to one register, in order.
std::vector<uint8_t> writes_to(const sim::Adrv9025Model &m, uint16_t reg) {
    // Repeated writes are kept, so the result shows a whole sequence, where peek() shows just the
    // value a register ended up with.
    std::vector<uint8_t> out;
    for (const auto &a : m.accesses())
        if (!a.read && a.address == reg) out.push_back(a.value);
    return out;
}

TEST_F(Init, FourChannelProfile) {
    const adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
    // Two fields are preset to tell apart what initialisation keeps and what it clears: siRevision
    // must still be 0xB0 afterwards, while txAttenMode[0] must be back to 0.
    dev.devStateInfo.siRevision = 0xB0;
    dev.devStateInfo.txAttenMode[0] = 3;  // forgotten by the initialisation
    ASSERT_EQ(adi_adrv9025_Initialize(&dev, &init), 0) << err().errMsg;
    const adrv9025_dev_state_info &s = dev.devStateInfo;
    EXPECT_EQ(s.devState, 0x1u);
    // Bits 0 to 7 are the Rx and ORx channels, bits 8 and 9 the loopbacks and bits 12 to 15 the
    // four Tx. Bits 10 and 11 stay clear, which gives 0xF3FF.
    EXPECT_EQ(s.initializedChannels, 0xF3FFu);
    EXPECT_EQ(s.profilesValid, 0xFu);
    EXPECT_EQ(s.hsDigClk_kHz, 983040u);
    EXPECT_EQ(s.siRevision, 0xB0);
    EXPECT_EQ(s.txAttenMode[0], 0);
    EXPECT_EQ(s.linkSharingEnable, 1);
    for (uint8_t d : s.hsDigClkDiv) EXPECT_EQ(d, 1);
    EXPECT_EQ(s.rxIqRates_kHz[9], 245760u);
    EXPECT_EQ(s.rxRfBandwidths_kHz[4], 450000u);
    EXPECT_EQ(s.txRfBandwidths_kHz[3], 450000u);
    EXPECT_EQ(s.jesdLinkInfo[0][2], 0x0F);
    EXPECT_EQ(s.jesdLinkInfo[3][2], 0x0F);
    EXPECT_EQ(s.jesdLinkInfo[4][2], 0x00);
    EXPECT_EQ(s.cpuState.cpu[0].cmdAddr, 0x00C3);

    struct Reg {
        uint16_t address;
        uint8_t value;
    } regs[] = {
        {0x0111, 0x08}, {0x0112, 0x28}, {0x04E8, 0x00}, {0x0124, 0x04}, {0x0120, 0x04}, {0x0121, 0x04},
        {0x0047, 0x02}, {0x0048, 0x58}, {0x0051, 0x02}, {0x0052, 0x0A}, {0x0053, 0x00},  // pads
        {0x004A, 0x92}, {0x0013, 0x0D}, {0x28D0, 0x00}, {0x0025, 121},  {0x001A, 0xC0},  // clocks
        {0x1201, 0x95}, {0x1207, 0x03}, {0x120A, 121},  {0x1C0C, 121},  {0x2403, 0x95}, {0x2408, 121},
        {0x2406, 0x80}, {0x0026, 0x0F}, {0x008C, 0x88}, {0x015F, 0x80},
        {0x123A, 0x0C}, {0x183A, 0x0C}, {0x1A1A, 0x0C}, {0x1A1B, 0x0C}, {0x1A1C, 0x0C}, {0x1C19, 0x4A},  // FIRs
        {0x1E20, 0x02}, {0x2420, 0x02},
    };
    // These are the values left once the whole initialisation has run, so a step that rewrites one
    // of these registers later changes the result here even if the earlier write was right.
    for (const auto &r : regs) EXPECT_EQ(model.peek(r.address), r.value) << std::hex << r.address;
    // Rx1's 24 coefficients: low and high bytes through 0x123C, addresses 1..48 through 0x123D.
    const auto data = writes_to(model, 0x123C);
    // Each 16-bit coefficient takes two writes, low byte first, so 24 of them give 48. The first,
    // -10, is 0xFFF6 and goes out as F6, FF; entries 22 and 23 belong to coefficient 11.
    ASSERT_EQ(data.size(), 48u);
    EXPECT_EQ(data[0], 0xF6);  // -10
    EXPECT_EQ(data[1], 0xFF);
    EXPECT_EQ(data[22], 0x01);  // 17153 = 0x4301
    EXPECT_EQ(data[23], 0x43);
    const auto addr = writes_to(model, 0x123D);
    // One more than the data writes: a single 0 goes out before the addresses 1 to 48.
    ASSERT_EQ(addr.size(), 49u);
    EXPECT_EQ(addr.front(), 0);
    EXPECT_EQ(addr.back(), 48);
    // The load is framed by two writes, 0xC0 before and 0x00 after. At the loopback base the same
    // framing occurs three times, with the low bits selecting 1, 2 and 4 in turn, so one filter's
    // load is closed before the next opens.
    EXPECT_EQ(writes_to(model, 0x123B), (std::vector<uint8_t>{0xC0, 0x00}));
    EXPECT_EQ(writes_to(model, 0x1A13), (std::vector<uint8_t>{0xC1, 0x00, 0xC2, 0x00, 0xC4, 0x00}));
}

// Each case spoils one setting of a good profile and expects the verifier of that profile type to
// be named in the error record. The last two cases are caught by adrv9025_ProfilesVerify itself,
// since they concern the profiles together or the clock settings.
TEST_F(Init, ProfileChecks) {
    struct Case {
        const char *name;
        std::function<void(adrv9025_init_settings &)> change;
        const char *func, *var, *msg;
    } cases[] = {
        {"Tx rate", [](auto &i) { i.tx.txChannelCfg[2].txIqRate_kHz = 61439; }, "adrv9025_VerifyTxProfile", "device",
         "Tx Profile IQRate is out of range"},
        {"Tx int5 with a halfband", [](auto &i) { i.tx.txChannelCfg[0].int5Interpolation = 5; },
         "adrv9025_VerifyTxProfile", "device",
         "Tx Profile Interpolate by 5 FIR filter should be mutually exclusive to halfband 1,2,3 filters"},
        {"Tx BBF", [](auto &i) { i.tx.txChannelCfg[0].bbfPowerMode = 4; }, "adrv9025_VerifyTxProfile", "device",
         "Invalid Tx Profile BBF power mode. Allowable values are 0 and 8"},
        {"Rx bandwidth", [](auto &i) { i.rx.rxChannelCfg[1].rfBandwidth_kHz = 300001; }, "adrv9025_VerifyRxProfile",
         "device", "Rx Profile RF bandwidth is out of range"},
        {"ORx rate", [](auto &i) { i.rx.rxChannelCfg[5].rxIqRate_kHz = 122879; }, "adrv9025_VerifyOrxProfile",
         "device", "ORx Profile IQRate is out of range"},
        {"LB DDC", [](auto &i) { i.rx.rxChannelCfg[9].ddcMode = 8; }, "adrv9025_VerifyLbProfile", "device",
         "LB Profile DDC mode is invalid"},
        {"Rx PFIR off without coefficients", [](auto &i) {
             // Both changes are needed: zero taps alone could pass for a bypassed filter, but a
             // decimation of 2 says the filter is in use.
             i.rx.rxChannelCfg[0].rxPfir.numFirCoefs = 0;
             i.rx.rxChannelCfg[0].pfirDecimation = 2;
         },
         "adrv9025_VerifyRxProfile", "device", "Rx Profile PFIR coefficient array is NULL and filter is not bypassed"},
        {"Rx clocks differ", [](auto &i) { i.rx.rxChannelCfg[3].hb2Decimation = 1; }, "adrv9025_ProfilesVerify",
         "rxHsDigClk_kHz", "Rx Profile IQrate and filter settings are not possible with current CLKPLL frequency"},
        {"phase sync mode", [](auto &i) { i.clocks.rfPllPhaseSyncMode = 3; }, "adrv9025_ProfilesVerify", "device",
         "init->clocks.rfPllPhaseSyncMode structure member has invalid option for RFPLL phase sync mode"},
    };
    for (const auto &c : cases) {
        adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
        c.change(init);
        // A fresh device rules out a profilesValid or error record left by the previous case.
        // Replacing it also drops the HAL handle, which therefore has to be set again.
        dev = adrv9025_device{};
        dev.halHandle = &model;
        EXPECT_EQ(adrv9025_ProfilesVerify(&dev, &init), -2) << c.name;
        EXPECT_STREQ(err().errFunc, c.func) << c.name;
        EXPECT_STREQ(err().varName, c.var) << c.name;
        EXPECT_STREQ(err().errMsg, c.msg) << c.name;
        // No bit may be set even when the failure comes late. In the loopback and clock cases
        // other profiles are still good, yet the mask must stay 0 instead of showing partial
        // success.
        EXPECT_EQ(dev.devStateInfo.profilesValid, 0u) << c.name;
        // Through the public check the record names the check as the outer caller.
        adi_common_ErrorClear(&dev);
        EXPECT_EQ(adi_adrv9025_ProfilesVerify(&dev, &init), -2);
        EXPECT_STREQ(err().errMsg, c.msg) << c.name;
    }
}

TEST_F(Init, LoopbackNeedsTxAndCoefficients) {
    adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
    init.rx.rxChannelCfg[8].rxPfir.numFirCoefs = 0;  // LB1 without a FIR
    // A loopback without taps is not an error. Initialisation returns 0 and just leaves the
    // channel out: bit 8 drops and 0xF3FF becomes 0xF2FF.
    ASSERT_EQ(adi_adrv9025_Initialize(&dev, &init), 0);
    EXPECT_EQ(dev.devStateInfo.initializedChannels, 0xF2FFu);
    init = tamlo_test::adrv9025_profile_4ch();
    // Without Tx channels the loopbacks go as well, although their own settings are intact. Bits
    // 8, 9 and 12 to 15 all clear, profilesValid falls from 0xF to 0x6, and the digital clock is
    // still found from the receive side.
    init.tx.txInitChannelMask = 0;
    ASSERT_EQ(adi_adrv9025_Initialize(&dev, &init), 0);
    EXPECT_EQ(dev.devStateInfo.profilesValid, 0x6u);
    EXPECT_EQ(dev.devStateInfo.initializedChannels, 0x00FFu);
    EXPECT_EQ(dev.devStateInfo.hsDigClk_kHz, 983040u);
}

// The expected codes are the smallest n for which clock / 2^n does not exceed the limit. 1000000 /
// 2 equals 500000 and is accepted, so code 1; 4000001 / 8 is just above 500000, so code 4.
// Rounding the quotient down would break the cases that end in 1.
TEST_F(Init, ClockDivideCodes) {
    struct Case {
        uint32_t clock, limit;
        uint8_t code;
    } cases[] = {{122880, 310000, 0}, {122880, 250000, 0}, {983040, 500000, 1}, {1000000, 500000, 1},
                 {4000001, 500000, 4}, {39680000, 310000, 7}, {39680001, 310000, 8}};
    for (const auto &c : cases) EXPECT_EQ(adrv9025_ClockDiv(c.clock, c.limit), c.code) << c.clock;
}

TEST_F(Init, FirWriters) {
    // The channels are marked as initialised by hand because this test calls the writers without
    // running the initialisation.
    dev.devStateInfo.initializedChannels = 0xF3FF;
    int16_t coefs[80];
    for (int i = 0; i < 80; ++i) coefs[i] = static_cast<int16_t>(i);
    // All four Rx at once: one broadcast through 0x0200.
    EXPECT_EQ(adi_adrv9025_RxFirWrite(&dev, 0xF, 0, 24, coefs, 72), 0);
    EXPECT_EQ(writes_to(model, 0x023A), (std::vector<uint8_t>{0x08}));
    // Rx4's own register gets no write, so its value can only have come through the broadcast
    // address.
    EXPECT_TRUE(writes_to(model, 0x183A).empty());
    EXPECT_EQ(model.peek(0x183A), 0x08);  // the broadcast lands in Rx4 too
    model.clear_log();
    // Mask 0x7 leaves out Rx4, so the broadcast address cannot be used and the three channels are
    // written one by one. The final coefficient address is 144, two bytes for each of the 72 taps.
    EXPECT_EQ(adi_adrv9025_RxFirWrite(&dev, 0x7, -12, 72, coefs, 72), 0);
    for (uint16_t base : {0x1200, 0x1400, 0x1600}) {
        EXPECT_EQ(writes_to(model, static_cast<uint16_t>(base + 0x3A)), (std::vector<uint8_t>{0x20})) << std::hex << base;
        EXPECT_EQ(writes_to(model, static_cast<uint16_t>(base + 0x3D)).back(), 144) << std::hex << base;
    }
    EXPECT_TRUE(writes_to(model, 0x183A).empty());
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_TxFirWrite(&dev, 0x8, 6, 80, coefs, 80), 0);
    // 80 taps of two bytes end at address 160.
    EXPECT_EQ(writes_to(model, 0x2423).back(), 160);
    EXPECT_EQ(writes_to(model, 0x2420), (std::vector<uint8_t>{0x63}));

    // Each call breaks one rule on gain, tap count, array size or channel mask. The bad masks use
    // the first bit beyond the valid range: 0x400 lies above the ten receive and loopback bits,
    // 0x10 above the four Tx bits.
    struct Refusal {
        const char *name;
        std::function<int32_t(adrv9025_device *)> call;
        const char *msg;
    } refusals[] = {
        {"Rx gain", [&](adrv9025_device *d) { return adi_adrv9025_RxFirWrite(d, 0x1, 3, 24, coefs, 72); }, "Invalid FirGain"},
        {"Tx gain", [&](adrv9025_device *d) { return adi_adrv9025_TxFirWrite(d, 0x1, -3, 20, coefs, 80); }, "Invalid FirGain"},
        {"Rx taps", [&](adrv9025_device *d) { return adi_adrv9025_RxFirWrite(d, 0x1, 0, 20, coefs, 72); }, "Invalid numFirCoefs"},
        {"Rx too many", [&](adrv9025_device *d) { return adi_adrv9025_RxFirWrite(d, 0x1, 0, 96, coefs, 96); },
         "NumFirCoef is too large"},
        {"Tx array", [&](adrv9025_device *d) { return adi_adrv9025_TxFirWrite(d, 0x1, 0, 40, coefs, 20); },
         "NumFirCoef is larger than arraySize"},
        {"Rx mask", [&](adrv9025_device *d) { return adi_adrv9025_RxFirWrite(d, 0x400, 0, 24, coefs, 72); },
         "Invalid RxChannel"},
        {"Tx mask", [&](adrv9025_device *d) { return adi_adrv9025_TxFirWrite(d, 0x10, 0, 20, coefs, 80); },
         "Invalid TxChannel"},
    };
    for (const auto &r : refusals) {
        // Log and error record are cleared for each case, so the empty log proves that this call
        // refused its arguments before any SPI traffic, and the message is its own.
        model.clear_log();
        adi_common_ErrorClear(&dev);
        EXPECT_EQ(r.call(&dev), -2) << r.name;
        EXPECT_STREQ(err().errMsg, r.msg) << r.name;
        EXPECT_TRUE(model.log().empty()) << r.name;
    }
}

// The lane mask decides whether a link's pad settings count. Framers 1 and 2 are given lanes here,
// while deframer 1 is left without any.
TEST_F(Init, PadsOnlyFromLinksWithLanes) {
    adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
    init.dataInterface.deframer[1].syncbOutPadInvert = 1;  // no lanes: ignored
    init.dataInterface.deframer[0].syncbOutSelect = 1;
    init.dataInterface.deframer[0].syncbOutDrive = 2;
    init.dataInterface.framer[1].laneMask = 0x30;
    init.dataInterface.framer[1].syncbInPadInvert = 1;  // same input as framer 0: ORed
    init.dataInterface.framer[2].laneMask = 0xC0;
    init.dataInterface.framer[2].syncbInSelect = 2;
    init.dataInterface.framer[2].syncbInPadMode = 1;
    EXPECT_EQ(adrv9025_PadConfigsSet(&dev, &init), 0);
    // With the unchanged profile these three registers end as 0x02, 0x0A and 0x00 in
    // FourChannelProfile, so each of them shows an effect of the settings above.
    EXPECT_EQ(model.peek(0x0051), 0x90);
    EXPECT_EQ(model.peek(0x0052), 0x0E);
    EXPECT_EQ(model.peek(0x0053), 0x0A);
}

TEST_F(Init, AddressDecoders) {
    dev.devStateInfo.initializedChannels = 0xF3FF;
    EXPECT_EQ(adrv9025_RxAddrDecode(&dev, 0x0F), 0x0200);
    EXPECT_EQ(adrv9025_RxAddrDecode(&dev, 0x100), 0x1A00);
    EXPECT_EQ(adrv9025_RxAddrDecode(&dev, 0x80), 0x1C00);
    // Two channels that do not form the full group have no common address. The Rx decoder answers
    // 0 and leaves the error record clean, so a caller has to split the mask itself.
    EXPECT_EQ(adrv9025_RxAddrDecode(&dev, 0x3), 0);
    EXPECT_EQ(err().errCode, 0);
    EXPECT_EQ(adrv9025_TxAddrDecode(&dev, 0x4), 0x2200);
    // Just Rx1 and Tx1 are initialised now. Asking for Rx2 also gives 0, but this time with an
    // action in the record; the return value alone does not separate the two outcomes.
    dev.devStateInfo.initializedChannels = 0x1001;
    EXPECT_EQ(adrv9025_RxAddrDecode(&dev, 0x2), 0);
    EXPECT_EQ(err().newAction, -2);
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_TxAddrDecode(&dev, 0x2), 0);
    EXPECT_STREQ(err().errMsg, "TX channel not in device initializedChannels");
    adi_common_ErrorClear(&dev);
    // All four Tx are initialised, so the refusal of 0x3 is about the two-bit mask. Unlike the Rx
    // decoder, the Tx decoder records an error for it.
    dev.devStateInfo.initializedChannels = 0xF000;
    EXPECT_EQ(adrv9025_TxAddrDecode(&dev, 0x3), 0);
    EXPECT_STREQ(err().errMsg, "Tx channel is invalid");
}

}  // namespace
