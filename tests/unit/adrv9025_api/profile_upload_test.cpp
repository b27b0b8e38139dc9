// The device and ADC profiles: row choice, byte layout, chunked upload and their CRC-32.
#include <functional>

#include "adrv9025/api/cpu_boot.h"
#include "adrv9025/api/device_init.h"
#include "adrv9025/api/profile_upload.h"
#include "cpu_fixture.h"
#include "support/adrv9025_profile_4ch.h"

namespace {

uint32_t bitwise_crc(const std::vector<uint8_t> &bytes) {
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

uint32_t le32(const std::vector<uint8_t> &v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

class Profiles : public CpuTest {
protected:
    void SetUp() override {
        CpuTest::SetUp();
        init = tamlo_test::adrv9025_profile_4ch();
        ASSERT_EQ(adi_adrv9025_Initialize(&dev, &init), 0);
        ASSERT_EQ(adi_adrv9025_CpuImageWrite(&dev, 0, 0, ADRV9025_FW_bin, 0x400), 0);
    }
    adrv9025_init_settings init{};
};

TEST(AdcProfileRows, ChoiceByClockAndBandwidth) {
    struct Case {
        uint32_t clock, bandwidth;
        int row;
    } cases[] = {{4915, 100, 20}, {4915, 101, 21}, {4915, 200, 23}, {4915, 230, -1}, {1228, 20, 0},
                 {1228, 21, 1},   {5000, 228, 25}, {4000, 10, -1}};
    for (const auto &c : cases) EXPECT_EQ(adrv9025_AdcProfileRowFind(c.clock, c.bandwidth), c.row) << c.clock << " " << c.bandwidth;
}

TEST_F(Profiles, AdcProfilesOfTheFourChannelProfile) {
    adrv9025_adc_profiles adc{};
    ASSERT_EQ(adrv9025_AdcProfilesInit(&dev, &init, &adc), 0);
    EXPECT_EQ(adc.slot[0][2], 505);   // Rx: row 20
    EXPECT_EQ(adc.slot[3][4], 10);
    EXPECT_EQ(adc.slot[4][2], 541);   // ORx: row 23 (looked up at twice the clock: DDC mode 3)
    EXPECT_EQ(adc.slot[6][4], 47);    // LB1 fills slots 6 and 7
    EXPECT_EQ(adc.slot[7][4], 47);
    EXPECT_EQ(adc.slot[11][2], 541);
    EXPECT_EQ(adc.slot[0][41], 0);

    ASSERT_EQ(adi_adrv9025_CpuAdcProfilesWrite(&dev, &adc), 0);
    const auto bytes = model.mem(0x2002875C, 684);
    EXPECT_EQ(le32(bytes, 680), bitwise_crc(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 680)));
    // Slot 0: v[0..3] as u16, v[4] low byte, a zero, v[5], v[6] as u16, v[7], v[8] low bytes, v[9] u16.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20),
              hexbytes("82 01 11 01 F9 01 00 02 0A 00 26 01 99 00 60 28 94 00 84 01"));

    // A channel bandwidth no row covers stops the choice.
    adrv9025_adc_profiles fresh{};
    init.rx.rxChannelCfg[0].adcBandwidth_kHz = 230000;
    EXPECT_EQ(adrv9025_AdcProfilesInit(&dev, &init, &fresh), -2);
    EXPECT_STREQ(err().errMsg, "Invalid Rx profileIndex in adrv9025_AdcProfilesLoad");
    EXPECT_STREQ(err().varName, "profileIndex");
    adi_common_ErrorClear(&dev);
    init.rx.rxChannelCfg[0].adcBandwidth_kHz = 100000;
    init.rx.rxChannelCfg[4].ddcMode = 8;
    EXPECT_EQ(adrv9025_AdcProfilesInit(&dev, &init, &fresh), -2);
    EXPECT_STREQ(err().errMsg, "Rx Profile DDC mode is invalid");
}

TEST_F(Profiles, DeviceProfileLayoutAndCrc) {
    init.dataInterface.framer[2].jesdK = 0;  // K - 1 as a byte
    ASSERT_EQ(adi_adrv9025_CpuProfileWrite(&dev, &init), 0);
    const auto p = model.mem(0x20028214, 1352);
    EXPECT_EQ(le32(p, 0), 9830400u);
    EXPECT_EQ(le32(p, 4), 983040000u);
    EXPECT_EQ(le32(p, 8), 122880000u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 12, p.begin() + 36),
              hexbytes("01 02 0C 00 00000000 00000000 FF3F 00 00 00 00000000 000000"));
    EXPECT_EQ(le32(p, 36), 200000000u);        // Rx1 RF bandwidth in Hz
    EXPECT_EQ(p[36 + 49], 5);                  // Rx1 dec5
    EXPECT_EQ(p[36 + 55], 24);                 // Rx1 FIR taps
    EXPECT_EQ(p[484 + 40], 3);                 // ORx1 DDC mode
    EXPECT_EQ(le32(p, 324 + 16), 245760000u);  // Tx1 IQ rate in Hz
    EXPECT_EQ(p[324 + 28], 8);                 // Tx1 BBF power mode
    EXPECT_EQ(p[820 + 5], 8);                  // framer 0 M
    EXPECT_EQ(p[820 + 6], 31);                 // K - 1
    EXPECT_EQ(p[820 + 106 + 6], 0xFF);         // framer 2 with K = 0
    EXPECT_EQ(p[820 + 22], 1);                 // adcXbar[0]
    EXPECT_EQ(p[979 + 13], 0x02);              // deframer 0 link flags: linkFlag1
    EXPECT_EQ(p[1055 + 209], 1);               // link sharing on
    EXPECT_EQ(p[1055 + 213], 0x11);
    EXPECT_EQ(le32(p, 1348), bitwise_crc(std::vector<uint8_t>(p.begin(), p.begin() + 1348)));
}

TEST(ProfileRecords, DeserializerRecordAtItsPosition) {
    adrv9025_deserializer_cfg des{};
    des.desByte0 = 0xA0;
    des.desByte1 = 0xB1;
    for (uint32_t k = 0; k < 10; ++k) des.desWord[k] = 0x01020300u + k;
    std::vector<uint8_t> buf(33 + 44 + 2, 0xEE);
    adrv9025_CpuLoadDesBytes(33, buf.data(), &des);
    // desByte1 before desByte0, two zero bytes, then the ten words little-endian.
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 33, buf.begin() + 33 + 12), hexbytes("B1 A0 00 00 00 03 02 01 01 03 02 01"));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 33 + 40, buf.begin() + 33 + 44), hexbytes("09 03 02 01"));
    EXPECT_EQ(buf[32], 0xEE);  // bytes outside the record stay as they were
    EXPECT_EQ(buf[33 + 44], 0xEE);
}

TEST_F(Profiles, RefusalsComeBeforeAnyWrite) {
    struct Case {
        std::function<void(adrv9025_init_settings &)> change;
        const char *var, *msg;
    } cases[] = {
        {[](auto &i) { i.clocks.rx12LoSelect = 0; }, "init->clocks.rx12LoSelect",
         "Invalid LO Select for Rx1/Rx2. Valid values are LO1(1) and LO2(2)"},
        {[](auto &i) { i.clocks.orx34LoSelect = 3; }, "init->clocks.orx34LoSelect",
         "Invalid LO Select for Orx3/Orx4. Valid values are TXLO(1) and AuxLO(2)"},
        {[](auto &i) { i.clocks.rfPll2LoMode = 5; }, "init->clocks.rfPll2LoMode", "Invalid Rf Pll2 LO Mode"},
        {[](auto &i) { i.clocks.rfPll1LoOutDivider = 3; }, "init->clocks.rfPll1LoOutDivider",
         "Invalid clock rfPll1LoOutDivider. Valid values are 0, 1, 2, 4, 8, 16, 32, 64, 128"},
    };
    for (const auto &c : cases) {
        adrv9025_init_settings bad = init;
        c.change(bad);
        model.clear_log();
        adi_common_ErrorClear(&dev);
        EXPECT_EQ(adrv9025_CpuProfileWrite(&dev, &bad), -2) << c.msg;
        EXPECT_STREQ(err().varName, c.var);
        EXPECT_STREQ(err().errMsg, c.msg);
        // The public call re-reports the same action as its own.
        adi_common_ErrorClear(&dev);
        EXPECT_EQ(adi_adrv9025_CpuProfileWrite(&dev, &bad), -2) << c.msg;
        EXPECT_STREQ(err().errMsg, "CpuProfileWrite Failed");
        EXPECT_TRUE(model.log().empty()) << c.msg;
    }
    // Before the image holds the profile addresses the write is refused.
    adrv9025_CpuInitialize(&dev);
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_CpuProfileWrite(&dev, &init), -2);
    EXPECT_STREQ(err().errMsg, "Invalid profile Address");
    adrv9025_adc_profiles adc{};
    EXPECT_EQ(adrv9025_CpuAdcProfilesWrite(&dev, &adc), -2);
    EXPECT_STREQ(err().errMsg, "Invalid ADC profile Address");
}

}  // namespace
