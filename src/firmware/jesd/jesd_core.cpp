/*
 * Drives one JESD204B core through its register window, each access going to base address plus
 * offset. jesd_setup writes the link parameters; jesd_status then judges the link by polling for
 * reset, SYSREF and SYNC in turn and, on a receive core, reading the error word. The last
 * functions serve the receive buffer registers and log what they read. Nothing is cached between
 * calls.
 */
#include "firmware/jesd/jesd_core.h"

#include "common/delay.h"
#include "common/log.h"
#include "firmware/window.h"

using namespace tamlo::jesd;

namespace {

constexpr const char *kWho = "jesd_status";

// Up to 101 reads of `offset`, each after 1 ms, until `done` holds for the value read.
template <class Done>
bool poll(const jesd_core *core, uint32_t offset, Done done) {
    // The pause comes before the read, so a condition that already holds still costs 1 ms, and one
    // that never holds costs about 101 ms.
    for (unsigned i = 0; i < kStatusPolls; ++i) {
        mdelay(1);
        uint32_t v = 0;
        jesd_read(core, offset, &v);
        if (done(v)) return true;
    }
    return false;
}

}  // namespace

int jesd_read(const jesd_core *core, uint32_t offset, uint32_t *value) {
    *value = callback_reg_recv(core->base_address + offset);
    return 0;
}

int jesd_write(const jesd_core *core, uint32_t offset, uint32_t value) {
    callback_reg_send(core->base_address + offset, value);
    return 0;
}

int jesd_setup(const jesd_core *core) {
    jesd_write(core, core_reg::kReset, 0x10001);
    jesd_write(core, core_reg::kIla, 1);
    jesd_write(core, core_reg::kScrambling, core->scrambling);
    // The delay fills bits 8 to 11 and is cut to four bits: a delay of 3 gives 0x10301.
    jesd_write(core, core_reg::kSysref, 0x10001 | (uint32_t{core->sysref_delay} & 0xF) << 8);
    TLOG(LOG_INFO, "core.sysref_delay = %d\n", core->sysref_delay);
    // Both sizes go out as count minus one: F = 2 writes 1, and K = 32 writes 31, which just fits
    // the five-bit mask.
    jesd_write(core, core_reg::kOctetsPerFrame, uint32_t{core->octets_per_frame} - 1);
    jesd_write(core, core_reg::kFramesPerMultiframe, (uint32_t{core->frames_per_multiframe} - 1) & 0x1F);
    jesd_write(core, core_reg::kSubclass, core->subclass & 3u);
    return 0;
}

int jesd_status(const jesd_core *core) {
    if (!poll(core, core_reg::kReset, [](uint32_t v) { return (v & 1) == 0; })) {
        TLOG(LOG_INFO, "%s jesd_status: %d, jesd reset not completed!\n", kWho, 1);
        return -1;
    }
    // Subclass 0 does not use SYSREF, so the wait is skipped rather than left to time out.
    if (core->subclass != 0 && !poll(core, core_reg::kSyncStatus, [](uint32_t v) { return (v & kSysrefCapturedBit) != 0; })) {
        TLOG(LOG_INFO, "%s jesd_status: missing SYS_REF!\n", kWho);
        return -1;
    }
    if (!poll(core, core_reg::kSyncStatus, [](uint32_t v) { return (v & kSyncBit) != 0; })) {
        TLOG(LOG_INFO, "%s jesd_status: Link SYNC not achieved!\n", kWho);
        return -1;
    }
    if (!core->rx) return 0;
    uint32_t e = 0;
    jesd_read(core, core_reg::kErrors, &e);
    // Three bits a lane from bit 0 up: lane 2 owns bits 6, 7 and 8.
    for (int lane = 0; lane < 8; ++lane) {
        if (e >> (3 * lane + 2) & 1) TLOG(LOG_INFO, "%s Link %d: K_CH_ERR\n", kWho, lane);
        if (e >> (3 * lane + 1) & 1) TLOG(LOG_INFO, "%s Link %d: DISP_ERR\n", kWho, lane);
        if (e >> (3 * lane) & 1) TLOG(LOG_INFO, "%s Link %d: NOT_IN_TBL_ERR\n", kWho, lane);
    }
    if (e >> 31 & 1) TLOG(LOG_INFO, "%s jesd_status: frame alignment error!\n", kWho);
    if (e >> 30 & 1) TLOG(LOG_INFO, "%s jesd_status: sysref alignment error!\n", kWho);
    if (e >> 29 & 1) TLOG(LOG_INFO, "%s jesd_status: receive buffer overflow error!\n", kWho);
    // The mask covers lane bits 0 to 23 and bits 29 to 31; bits 24 to 28 do not fail the link.
    return (e & 0xE0FFFFFFu) != 0 ? -1 : 0;
}

uint32_t jesd_read_buffer_adjust(const jesd_core *core, uint32_t lane) {
    uint32_t v = 0;
    // Lane registers sit 64 bytes apart, so lane 3 reads 0x8F0.
    jesd_read(core, core_reg::kLaneBufferAdjust + 64 * lane, &v);
    TLOG(LOG_INFO, "lane%d = %u  ", static_cast<int>(lane), v);
    return v;
}

int jesd_read_rx_buffer_delay(const jesd_core *core, uint8_t *delay) {
    uint32_t v = 0;
    jesd_read(core, core_reg::kRxBufferDelay, &v);
    *delay = static_cast<uint8_t>(v);
    TLOG(LOG_INFO, "buffer delay read = %d  ", *delay);
    return 0;
}

uint32_t jesd_write_rx_buffer_delay(const jesd_core *core, uint8_t delay) {
    jesd_write(core, core_reg::kRxBufferDelay, delay);
    TLOG(LOG_INFO, "buffer delay write = %u ", delay);
    uint32_t v = 0;
    jesd_read(core, core_reg::kRxBufferDelay, &v);
    TLOG(LOG_INFO, "buffer delay read = %u \r\n", v);
    return v;
}
