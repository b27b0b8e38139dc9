// The board's profile setters against the profiles written out as test data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/profiles.h"
#include "support/adrv9025_profile_4ch.h"

namespace {

// A context full of 0xAA, made current for the scope.
struct DirtyContext {
    // The destructor body runs before this member is freed, so the current-context pointer is
    // cleared while the memory it points to is still valid.
    std::unique_ptr<adrv902x_ctx> ctx = std::make_unique<adrv902x_ctx>();
    DirtyContext() {
        // Replaces the zeros from make_unique, so a field the setter skips reads as 0xAA instead
        // of passing for a stored zero.
        std::memset(static_cast<void *>(ctx.get()), 0xAA, sizeof *ctx);
        set_adrv902x_ctx(ctx.get());
    }
    ~DirtyContext() { set_adrv902x_ctx(nullptr); }
};

// Compares raw bytes rather than fields, so padding and reserved bytes in the record count too.
TEST(Profiles, InitSettersWriteTheWholeRecordByteForByte) {
    const struct {
        const char *name;
        void (*setter)();
        adrv9025_init_settings (*expected)();
    } cases[] = {
        {"4ch", set_deviceInitInst, tamlo_test::adrv9025_profile_4ch},
        {"491.52", set_491520_deviceInitInst, tamlo_test::adrv9025_profile_491520},
        {"245.76", set_245760_deviceInitInst, tamlo_test::adrv9025_profile_245760},
    };
    for (const auto &c : cases) {
        // A fresh context per case, otherwise bytes stored by the previous setter could hide ones
        // this setter leaves out.
        DirtyContext d;
        c.setter();
        const adrv9025_init_settings want = c.expected();
        const auto *got = reinterpret_cast<const uint8_t *>(&d.ctx->deviceInitInst);
        const auto *exp = reinterpret_cast<const uint8_t *>(&want);
        // The record size means "no difference". On a mismatch it becomes the offset of the first
        // wrong byte, which the failure message then prints.
        size_t first_diff = sizeof want;
        for (size_t i = 0; i < sizeof want; ++i)
            if (got[i] != exp[i]) {
                first_diff = i;
                break;
            }
        EXPECT_EQ(first_diff, sizeof want) << c.name << ": first differing byte";
        // The neighbouring record is not touched.
        EXPECT_EQ(d.ctx->devicePostMcsInitInst.initCals.calMask, 0xAAAAAAAAu) << c.name;
    }
}

// The three setters are held to one set of values: the post-sync settings do not depend on the
// profile's rate.
TEST(Profiles, PostSyncSettersStoreEveryField) {
    for (void (*setter)() : {set_devicePostMcsInitInst, set_491520_devicePostMcsInitInst,
                             set_245760_devicePostMcsInitInst}) {
        DirtyContext d;
        setter();
        const adrv9025_post_mcs_init &p = d.ctx->devicePostMcsInitInst;
        const adrv9025_radio_ctrl_cfg &rc = p.radioCtrlInit.radioCtrlCfg;
        // The zero checks carry weight here, because an unwritten field would still hold the 0xAA
        // fill.
        EXPECT_EQ(rc.txRadioCtrlModeCfg.txEnableMode, 0u);
        EXPECT_EQ(rc.txRadioCtrlModeCfg.txModeChannelMask, 0x0Fu);
        EXPECT_EQ(rc.rxRadioCtrlModeCfg.rxEnableMode, 0u);
        EXPECT_EQ(rc.rxRadioCtrlModeCfg.rxModeChannelMask, 0xFFu);
        EXPECT_EQ(rc.orxRadioCtrlModeCfg.orxEnableMode, 0u);
        EXPECT_EQ(rc.orxRadioCtrlModeCfg.orxPinSelectSettlingDelay_armClkCycles, 0);
        EXPECT_EQ(rc.orxRadioCtrlModeCfg.singleChannel1PinModeOrxSel, 0u);
        EXPECT_EQ(rc.orxRadioCtrlModeCfg.singleChannel2PinModeLowOrxSel, 0u);
        EXPECT_EQ(rc.orxRadioCtrlModeCfg.singleChannel2PinModeHighOrxSel, 0u);
        EXPECT_EQ(rc.orxRadioCtrlModeCfg.pinMode5OrxSel, 0u);
        // Indexed by transmitter: the first and last map to 3, the middle two to 2.
        const int32_t map[4] = {3, 2, 2, 3};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.radioCtrlInit.txToOrxMapping[i], map[i]) << i;
        for (uint32_t g : p.radioCtrlInit.streamGpioPinCfg) EXPECT_EQ(g, 19u);
        EXPECT_EQ(p.radioCtrlInit.lo1Frequency_Hz, 5500000000ULL);
        EXPECT_EQ(p.radioCtrlInit.lo2Frequency_Hz, 5500000000ULL);
        EXPECT_EQ(p.radioCtrlInit.auxLoFrequency_Hz, 0u);
        EXPECT_EQ(p.initCals.calMask, 0xD37FFu);
        EXPECT_EQ(p.initCals.channelMask, 0x0F);
        for (uint8_t b : p.unread) EXPECT_EQ(b, 0);
        // Ties the literal map above to the support data, so the two cannot drift apart unnoticed.
        const adrv9025_post_mcs_init want = tamlo_test::adrv9025_post_mcs_4ch();
        EXPECT_EQ(std::memcmp(&p.radioCtrlInit.txToOrxMapping, &want.radioCtrlInit.txToOrxMapping,
                              sizeof want.radioCtrlInit.txToOrxMapping),
                  0);
    }
}

}  // namespace
