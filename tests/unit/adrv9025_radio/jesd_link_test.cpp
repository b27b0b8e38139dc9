/*
 * Checks the JESD framer, deframer, serializer and SYSREF calls by their effect on a simulated
 * chip. The lane layout is held twice, in the device state that the API consults and in the model
 * that raises the links, and the fixture keeps the two in step. Selectors are bit masks: set calls
 * may take several links at once, while the status and SYSREF getters refuse a mask naming two.
 */
#include "adrv9025/api/jesd_link.h"
#include "radio_fixture.h"

namespace {

class JesdLinkTest : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        dev.devStateInfo.jesdLinkInfo[3][2] = 0x03;  // deframer 0: lanes 0, 1
        dev.devStateInfo.jesdLinkInfo[4][2] = 0x0C;  // deframer 1: lanes 2, 3
        model.set_deframer_lanes(0, 0x03);
        model.set_deframer_lanes(1, 0x0C);
    }
    // Joins the bytes of all logged frames in order. Frame borders are lost, so a comparison does
    // not depend on how the writes were grouped.
    std::vector<uint8_t> frame_bytes() const {
        std::vector<uint8_t> out;
        for (const auto &f : model.log()) out.insert(out.end(), f.out.begin(), f.out.end());
        return out;
    }
};

TEST_F(JesdLinkTest, FramerEnableIsOneMaskedWrite) {
    EXPECT_EQ(adi_adrv9025_FramerLinkStateSet(&dev, 5, 1), 0);
    // Read in threes, as address high, address low, value: 0x00FF and 0x0100 receive the target
    // 0x6689, then 0x0101 the mask and 0x0102 the data, both 0x05.
    EXPECT_EQ(frame_bytes(), (std::vector<uint8_t>{0x00, 0xFF, 0x89, 0x01, 0x00, 0x66, 0x01, 0x01, 0x05, 0x01, 0x02, 0x05}));
    EXPECT_EQ(model.peek(0x6689), 0x05);
    for (uint8_t sel : {0, 8}) {
        adi_common_ErrorClear(&dev);
        model.clear_log();
        EXPECT_EQ(adi_adrv9025_FramerLinkStateSet(&dev, sel, 1), -2);
        EXPECT_TRUE(model.log().empty());
    }
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_DfrmLinkStateSet(&dev, 1, 2), -2);
    EXPECT_EQ(msg(), "Error invalid JESD Deframer Enable Value");
}

TEST_F(JesdLinkTest, DeframerEnableWaitsThenTheLinkComesUp) {
    model.poke(0x6801, 0xFF);  // every lane powered down
    const uint64_t t0 = now();
    EXPECT_EQ(adi_adrv9025_DfrmLinkStateSet(&dev, 2, 1), 0);
    // Enabling waits exactly 50 ms on the simulated clock.
    EXPECT_EQ(now() - t0, 50'000'000u);
    // Deframer 1 owns lanes 2 and 3, so clearing 0x0C from 0xFF leaves 0xF3 and the other lanes
    // stay powered down.
    EXPECT_EQ(model.peek(0x6801), 0xF3);
    EXPECT_EQ(model.peek(0x667C), 0x02);
    uint8_t up = 9;
    EXPECT_EQ(adi_adrv9025_DfrmLinkConditionGet(&dev, 2, &up), 0);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(adi_adrv9025_DfrmLinkConditionGet(&dev, 1, &up), 0);
    EXPECT_EQ(up, 0);  // deframer 0 never enabled
    model.set_deframer_never_up(true);
    // A link that is enabled but down is reported through the output value, not as an error.
    EXPECT_EQ(adi_adrv9025_DfrmLinkConditionGet(&dev, 2, &up), 0);
    EXPECT_EQ(up, 0);
    EXPECT_EQ(adi_adrv9025_DfrmLinkStateSet(&dev, 2, 0), 0);
    EXPECT_EQ(model.peek(0x6801), 0xFF);
    EXPECT_EQ(model.peek(0x667C), 0x00);
}

TEST_F(JesdLinkTest, StatusReads) {
    dev.devStateInfo.jesdLinkInfo[3][2] = 0x0C;  // deframer 0 on lanes 2, 3: lane 2 reports
    model.poke(0x6B13, 0x3F);
    uint8_t status = 0;
    EXPECT_EQ(adi_adrv9025_DeframerStatusGet(&dev, 1, &status), 0);
    EXPECT_EQ(status, 0xF5);
    bool lane2 = false;
    for (const auto &a : model.accesses()) lane2 |= a.read && a.address == 0x6B13;
    EXPECT_TRUE(lane2);

    // Framer 0 shares framer 1: the phase error comes from framer 1.
    dev.devStateInfo.linkSharingEnable = 1;
    model.poke(0x703D, 0x04);
    model.poke(0x6E3D, 0x02);
    model.poke(0x6E6A, 7);
    model.poke(0x6E67, 3);
    adrv9025_framer_status fs{};
    EXPECT_EQ(adi_adrv9025_FramerStatusGet(&dev, 1, &fs), 0);
    // One bit comes from each framer register: 0x04 and 0x02 combine to 0x06.
    EXPECT_EQ(fs.status, 0x06);
    EXPECT_EQ(fs.syncNeCount, 7);
    EXPECT_EQ(fs.state, 3);
    EXPECT_EQ(adi_adrv9025_FramerStatusGet(&dev, 3, &fs), -2);
    EXPECT_EQ(msg(), "Error invalid  Framer Status framerSel Value");
}

TEST_F(JesdLinkTest, SerializerPulse) {
    EXPECT_EQ(adi_adrv9025_SerializerReset(&dev, 1), 0);
    EXPECT_EQ(model.peek(0x668A) & 0x40, 0);
    model.set_serializer_self_clear(true);
    model.clear_log();
    EXPECT_EQ(adi_adrv9025_SerializerReset(&dev, 0), 0);  // a read-back of 0 after the 1 goes on
    EXPECT_EQ(err().newAction, 0);
    size_t writes668a = 0;
    for (const auto &w : writes()) writes668a += w.first == 0x668A ? 1 : 0;
    // Two writes, set and clear, must go out even when the chip has already cleared the bit by
    // itself.
    EXPECT_EQ(writes668a, 2u);
}

TEST_F(JesdLinkTest, SysrefAndBufferProtection) {
    EXPECT_EQ(adi_adrv9025_FramerSysrefCtrlSet(&dev, 7, 0), 0);
    uint8_t on = 9;
    EXPECT_EQ(adi_adrv9025_FramerSysrefCtrlGet(&dev, 4, &on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(adi_adrv9025_FramerSysrefCtrlGet(&dev, 3, &on), -2);
    EXPECT_EQ(msg(), "Error invalid  Framer Sysref framerSel Value");
    adi_common_ErrorClear(&dev);
    // Here the enable value comes before the selector, the reverse of DfrmLinkStateSet. Selector 3
    // therefore reaches both deframers.
    EXPECT_EQ(adi_adrv9025_DfrmBufferProtectionSet(&dev, 1, 3), 0);
    EXPECT_EQ(model.peek(0x6A89) & 0x40, 0x40);
    EXPECT_EQ(model.peek(0x6C89) & 0x40, 0x40);
    EXPECT_EQ(adi_adrv9025_DfrmBufferProtectionSet(&dev, 1, 0), -2);
}

}  // namespace
