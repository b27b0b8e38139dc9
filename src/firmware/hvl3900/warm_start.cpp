/*
 * Manages the life of board contexts and rebuilds the software state of a transceiver that is
 * already running. The check functions read the clock chip, the JESD links and the FPGA so that a
 * caller can tell whether the board is up; myAdrv9025Device_set then fills the device record from
 * constants, the init record and the divider kept in the FPGA. All of these work on the current
 * context, which must be set beforehand.
 */
#include "firmware/hvl3900/warm_start.h"

#include <cstdlib>
#include <cstring>

#include "adrv9025/api/cpu.h"
#include "common/log.h"
#include "fir_taps.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/clocks/lmk04828.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/fpga/board_regs.h"
#include "firmware/hvl3900/adrv90xx_core.h"
#include "firmware/jesd/jesb_init.h"

using namespace tamlo;

namespace {

// A replacement has to return memory that std::free accepts, because free_adrv902x_ctx releases
// every context that way.
void *(*g_alloc)(size_t, size_t) = nullptr;
int g_live = 0;

constexpr uint32_t kRate245 = 245760000;
constexpr uint32_t kTwoChannelDividers[] = {1, 2, 4, 8};

adrv902x_ctx &cur() { return *get_adrv902x_ctx(); }
uint32_t board_read(uint32_t offset) { return board_reg::read(get_axi_lite_addr(), offset); }

// The dividers the profile's FPGA filters serve.
bool profile_divider(uint32_t d, bool headless) {
    if (headless) {
        for (const auto &s : fir_coefficients)
            if (s.divider == d) return true;
        return false;
    }
    for (uint32_t x : kTwoChannelDividers)
        if (x == d) return true;
    return false;
}

}  // namespace

namespace tamlo::hvl3900 {
void *allocate_context() {
    // Inside this namespace the name alone is the current pointer: the type is ::adrv902x_ctx.
    void *mem = g_alloc != nullptr ? g_alloc(1, sizeof(::adrv902x_ctx)) : std::calloc(1, sizeof(::adrv902x_ctx));
    // Counts successful allocations only, so that the count returns to 0 with the last release and
    // the clock hooks go then.
    if (mem != nullptr) ++g_live;
    return mem;
}
void set_context_allocator(void *(*alloc)(size_t, size_t)) { g_alloc = alloc; }
int live_contexts() { return g_live; }
}  // namespace tamlo::hvl3900

void free_adrv902x_ctx(adrv902x_ctx *ctx) {
    if (ctx == nullptr) return;
    // Cleared before the memory goes, so the current pointer is not left on a freed context.
    if (get_adrv902x_ctx() == ctx) set_adrv902x_ctx(nullptr);
    // The hooks act on whichever context is current: they go with the last one.
    if (--g_live == 0) set_board_clock_hooks(nullptr);
    std::free(ctx);
}

uint32_t check_headless() {
    const uint32_t v = lmk04828_spi_read(get_spi_desc_lmkrf(), lmk::kChipId);
    TLOG(LOG_INFO, "lmk04828_reg[6] = %x\n", v);
    return v;
}

int check_jesd204b() { return jesd204b_check(&cur().jesd_array); }

uint32_t check_base_sampling_freq() {
    const uint32_t v = board_read(board_reg::kSampleClock);
    TLOG(LOG_INFO, "Get max sampling_freq is %u Hz\n", v);
    return v;
}

adrv902x_ctx *myAdrv9025Device_set() {
    adrv902x_ctx &c = cur();
    adrv9025_device *device = &c.myAdrv9025Device;
    // A base clock of exactly 245760000 Hz, or 0, still selects 245760 kHz; anything above it
    // selects 491520 unless headless_flag is set.
    const uint32_t rate_khz = (c.headless_flag != 0 || c.base_clk <= kRate245) ? 245760 : 491520;
    c.rf_freq = rate_khz * 1000;

    adrv9025_dev_state_info s;
    std::memset(&s, 0, sizeof s);
    s.siRevision = 0xB0;
    s.productId = 0x84;
    s.devState = 0x1B;
    // Agrees with the masks in the init record: 0x3FF for the ten receive channels, and the Tx
    // mask 0x0F moved up 12 bits.
    s.initializedChannels = 0xF3FF;
    s.profilesValid = 0x0F;
    for (int i = 0; i < 4; ++i) {
        s.txAttenStepSize[i] = 0;
        s.txAttenMode[i] = 1;
        s.hsDigClkDiv[i] = 1;
        s.txIqRates_kHz[i] = rate_khz;
        // Taken from the init record, so a profile setter must have run on this context; in a
        // freshly zeroed one the bandwidths would be 0.
        s.txRfBandwidths_kHz[i] = c.deviceInitInst.tx.txChannelCfg[i].rfBandwidth_kHz;
    }
    s.hsDigClk_kHz = 983040;
    for (int i = 0; i < 10; ++i) {
        s.rxIqRates_kHz[i] = rate_khz;
        s.rxRfBandwidths_kHz[i] = c.deviceInitInst.rx.rxChannelCfg[i].rfBandwidth_kHz;
    }
    for (auto &l : s.rxGainIndexLimits) l = {0, 255};
    // The stream image's layout: the main blob, eight channel blobs, the ORx pairs.
    constexpr uint16_t sizes[11] = {0x1800, 0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0x1000, 0x1000};
    // Running sums of the sizes: 0x1800 + 8 × 0x400 = 0x3800, then 0x4800. A changed size moves
    // every later offset.
    constexpr uint16_t offsets[11] = {0, 0x1800, 0x1C00, 0x2000, 0x2400, 0x2800, 0x2C00, 0x3000, 0x3400, 0x3800, 0x4800};
    for (int i = 0; i < 11; ++i) {
        s.streamLoadState.streamSize[i] = sizes[i];
        s.streamLoadState.streamOffset[i] = offsets[i];
    }
    s.streamLoadState.streamIndex = 11;
    s.linkSharingEnable = 1;
    s.jesdLinkInfo[0][2] = 0x0F;  // framer 0
    s.jesdLinkInfo[3][2] = 0x0F;  // deframer 0
    std::memcpy(&device->devStateInfo, &s, sizeof s);

    // Has to follow the copy above, which overwrites all of devStateInfo, cpuState included.
    adrv9025_CpuInitialize(device);
    adrv9025_cpu_state &cpu = device->devStateInfo.cpuState;
    cpu.profileAddress = 0x20028214;
    cpu.adcProfileAddress = 0x2002875C;
    cpu.cpu[0].enabled = 1;
    cpu.cpu[1].enabled = 1;
    device->spiSettings = kAdrv90xxSpiSettings;

    // The FPGA keeps the divider of the earlier bring-up: take it when it is one of this profile's.
    const uint32_t divider = board_read(board_reg::kDividerCode) + 1;
    // The register holds the divider less one: code 3 gives 4, and 245760000 / 4 = 61440000 Hz. On
    // two-channel profiles a code of 0xFFFFFFFF wraps to 0, is not in the list and falls back to
    // 1, which also keeps the division below valid.
    c.dived = profile_divider(divider, c.headless_flag != 0) ? divider : 1;
    c.bb_freq = c.rf_freq / c.dived;
    return &c;
}
