// The warm start's device record, rates and divider, and the board context's release.
#include <gtest/gtest.h>

#include <cstring>

#include "adrv9025/api/cpu.h"
#include "board_rig.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/hvl3900/profiles.h"
#include "firmware/hvl3900/warm_start.h"

using hvl_test::BoardRig;

namespace {

// One init profile with the values the warm start should derive from it. The clock is in Hz while
// the rate and bandwidth are in kHz, so checks against the context's frequencies multiply by 1000.
struct Profile {
    const char *name;
    // Zero marks the profile run without a base clock; prepare() turns it into the headless flag.
    uint32_t base_clk;
    void (*setter)();
    uint32_t rate_khz;
    uint32_t rx_rf_bw;  // Rx1-4, kHz
};
// The divider test picks rows by position, so reordering or inserting rows changes what its cases
// mean.
constexpr Profile kProfiles[] = {
    {"4ch", 0, set_deviceInitInst, 245760, 200000},
    {"245.76", 245760000, set_245760_deviceInitInst, 245760, 200000},
    {"491.52", 491520000, set_491520_deviceInitInst, 491520, 300000},
};

// Sets everything myAdrv9025Device_set takes from the context, so it has to run before that call.
void prepare(BoardRig &rig, const Profile &p) {
    rig.ctx->axi_lite_addr = 0x50000;
    rig.ctx->base_clk = p.base_clk;
    rig.ctx->headless_flag = p.base_clk == 0 ? 1 : 0;
    p.setter();
}

// Checks both sides of the warm start: the state fields it must fill, and the handle and error
// record it must leave alone. The chip is not touched, since the record is rebuilt from the
// context and fixed values.
TEST(WarmStart, FillsTheDeviceRecordOfARunningTransceiver) {
    for (const Profile &p : kProfiles) {
        SCOPED_TRACE(p.name);
        BoardRig rig;
        prepare(rig, p);
        adrv9025_device *dev = rig.device();
        std::memset(&dev->common, 0x5A, sizeof dev->common);  // the head and the error record stay
        int head = 0;
        // The address of a local is enough, as the test compares the pointer and never follows it.
        dev->halHandle = &head;
        // Setup may have used the bus, so the log is emptied right before the call under test.
        rig.board.bus()->clear_traffic();
        EXPECT_EQ(myAdrv9025Device_set(), rig.ctx.get());
        // The only board access: the divider register, read once.
        const auto traffic = rig.board.bus()->traffic();
        ASSERT_EQ(traffic.size(), 1u);
        EXPECT_FALSE(traffic[0].write);
        // The divider register, 0x50000 + 112 = 0x50070; the next test pokes the same offset.
        EXPECT_EQ(traffic[0].address, 0x50000u + 112);
        EXPECT_EQ(dev->halHandle, &head);
        EXPECT_EQ(dev->common.error.errSource, 0x5A5A5A5A);

        EXPECT_EQ(rig.ctx->rf_freq, p.rate_khz * 1000);
        const adrv9025_dev_state_info &s = dev->devStateInfo;
        EXPECT_EQ(s.siRevision, 0xB0);
        EXPECT_EQ(s.productId, 0x84);
        EXPECT_EQ(s.devState, 0x1Bu);
        EXPECT_EQ(s.initializedChannels, 0xF3FFu);
        EXPECT_EQ(s.profilesValid, 0x0Fu);
        EXPECT_EQ(s.hsDigClk_kHz, 983040u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.txAttenStepSize[i], 0);
            EXPECT_EQ(s.txAttenMode[i], 1);
            EXPECT_EQ(s.hsDigClkDiv[i], 1);
            EXPECT_EQ(s.txIqRates_kHz[i], p.rate_khz);
            EXPECT_EQ(s.txRfBandwidths_kHz[i], 450000u);
        }
        // The first four receivers take the bandwidth of the profile, and the other six stay at
        // 450000 kHz in all profiles.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(s.rxIqRates_kHz[i], p.rate_khz);
            EXPECT_EQ(s.rxRfBandwidths_kHz[i], i < 4 ? p.rx_rf_bw : 450000u) << i;
        }
        for (const auto &l : s.rxGainIndexLimits) {
            EXPECT_EQ(l.minIndex, 0);
            EXPECT_EQ(l.maxIndex, 255);
        }
        const uint16_t sizes[11] = {0x1800, 0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0x1000, 0x1000};
        // Each offset is the sum of the sizes before it: 0x1800 plus eight times 0x400 gives
        // 0x3800 for entry 9, and 0x1000 more gives 0x4800 for entry 10.
        const uint16_t offs[11] = {0, 0x1800, 0x1C00, 0x2000, 0x2400, 0x2800, 0x2C00, 0x3000, 0x3400, 0x3800, 0x4800};
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(s.streamLoadState.streamSize[i], sizes[i]) << i;
            EXPECT_EQ(s.streamLoadState.streamOffset[i], offs[i]) << i;
        }
        EXPECT_EQ(s.streamLoadState.streamIndex, 11);
        EXPECT_EQ(s.streamLoadState.streamByte8, 0);
        EXPECT_EQ(s.streamLoadState.streamLoadAddr, 0u);
        EXPECT_EQ(s.streamLoadState.streamRemaining, 0u);
        for (const auto &r : s.sharedResourceState) {
            EXPECT_EQ(r.owner, 0u);
            EXPECT_EQ(r.semaphore, 0);
        }
        EXPECT_EQ(s.int3BitSlicerMask, 0);  // "19" names no field
        EXPECT_EQ(s.linkSharingEnable, 1);
        // Just the third byte of rows 0 and 3 is 0x0F; the other thirteen bytes must be zero.
        for (int l = 0; l < 5; ++l)
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(s.jesdLinkInfo[l][b], (b == 2 && (l == 0 || l == 3)) ? 0x0F : 0) << l << "," << b;
        // The CPU records as the CPU initialisation fills them, both enabled, the profile addresses.
        adrv9025_device ref{};
        // The reference comes from the library's own initialisation, so the expected CPU records
        // follow it. That call is not relied on for the enabled flag, which is set by hand below.
        adrv9025_CpuInitialize(&ref);
        for (int c = 0; c < 2; ++c) {
            adrv9025_cpu_core want = ref.devStateInfo.cpuState.cpu[c];
            want.enabled = 1;
            EXPECT_EQ(std::memcmp(&s.cpuState.cpu[c], &want, sizeof want), 0) << c;
        }
        EXPECT_EQ(s.cpuState.profileAddress, 0x20028214u);
        EXPECT_EQ(s.cpuState.adcProfileAddress, 0x2002875Cu);
        EXPECT_EQ(dev->spiSettings.spiMsbFirst, 1);
        EXPECT_EQ(dev->spiSettings.enSpiStreaming, 0);
        EXPECT_EQ(dev->spiSettings.spiAddrAscending, 0);
        EXPECT_EQ(dev->spiSettings.spiFourWire, 1);
        EXPECT_EQ(dev->spiSettings.cmosPadDrvStrength, 1u);
    }
}

// The divider is the register value plus one, if the profile accepts it, and otherwise 1. At
// 245.76 a register of 3 gives 4, but 2 would give 3, which is refused; the 4ch profile accepts
// that 3 and goes up to 128. 0xFFFFFFFF plus one wraps to 0 in 32 bits and must also end as 1, or
// the baseband rate would be divided by zero.
TEST(WarmStart, DividerFromTheFpgaWhenItIsOneOfTheProfile) {
    const struct {
        size_t profile;
        uint32_t reg112;
        uint32_t dived;
    } cases[] = {
        {1, 0, 1}, {1, 1, 2}, {1, 3, 4}, {1, 7, 8}, {1, 2, 1}, {1, 15, 1}, {1, 0xFFFFFFFF, 1},
        {2, 3, 4}, {2, 5, 1},
        {0, 3, 4}, {0, 2, 3}, {0, 127, 128}, {0, 6, 1}, {0, 0xFFFFFFFF, 1},
    };
    for (const auto &c : cases) {
        const Profile &p = kProfiles[c.profile];
        SCOPED_TRACE(std::string(p.name) + " 112=" + std::to_string(c.reg112));
        BoardRig rig;
        prepare(rig, p);
        // Poked before the call, because the warm start reads the register once and keeps the
        // result in the context.
        rig.board.fpga.regs->poke(112, c.reg112);
        myAdrv9025Device_set();
        EXPECT_EQ(rig.ctx->dived, c.dived);
        // For example, 245760000 / 4 = 61440000 Hz.
        EXPECT_EQ(rig.ctx->bb_freq, p.rate_khz * 1000 / c.dived);
    }
}

// These stubs give the hook table non-null entries; the values they return are not checked.
uint32_t hook_axi() { return 0; }
const XGpio_Config *hook_gpio() { return nullptr; }
spi_desc *hook_spi() { return nullptr; }
uint32_t hook_flag() { return 0; }
lane_clocks_khz hook_lanes() { return {}; }

// Releasing a context clears the current pointer if it points to that context, and drops the clock
// hooks when no context is left. Two contexts are used to show that the first release does
// neither.
TEST(WarmStart, ReleaseClearsTheCurrentPointerAndTheHooksWithTheLastContext) {
    void *a = tamlo::hvl3900::allocate_context();
    void *b = tamlo::hvl3900::allocate_context();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A whole zeroed context.
    auto *ca = static_cast<adrv902x_ctx *>(a);
    EXPECT_EQ(ca->devicePostMcsInitInst.initCals.calMask, 0u);
    ca->devicePostMcsInitInst.initCals.calMask = 1;
    // Taken after both allocations, so it counts a and b plus any contexts still held elsewhere in
    // the process.
    const int live = tamlo::hvl3900::live_contexts();
    const board_clock_hooks hooks{hook_axi, hook_gpio, hook_spi, hook_flag, hook_lanes};
    set_board_clock_hooks(&hooks);
    // b is made current and a is freed first, so a release that cleared the pointer
    // unconditionally would be caught.
    set_adrv902x_ctx(static_cast<adrv902x_ctx *>(b));
    free_adrv902x_ctx(static_cast<adrv902x_ctx *>(a));
    EXPECT_EQ(get_adrv902x_ctx(), b);  // another card's context stays current
    EXPECT_EQ(tamlo::hvl3900::live_contexts(), live - 1);
    EXPECT_NE(tamlo::clocks::installed_hooks(), nullptr);
    free_adrv902x_ctx(static_cast<adrv902x_ctx *>(b));
    EXPECT_EQ(get_adrv902x_ctx(), nullptr);
    EXPECT_EQ(tamlo::hvl3900::live_contexts(), live - 2);
    // The hooks go with the last context in the process. A count of 2 means a and b were the only
    // ones; with others alive the hooks may rightly remain, so the check is skipped.
    if (live == 2) {
        // Keeps anything the lookup prints out of the test output; the text is discarded.
        testing::internal::CaptureStdout();
        EXPECT_EQ(tamlo::clocks::installed_hooks(), nullptr);
        testing::internal::GetCapturedStdout();
    }
}

}  // namespace
