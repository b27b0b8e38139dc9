// Register-level model of one JESD204B core (transmit or receive).
// 0x00 version; 0x08, 0x0C, 0x10, 0x20, 0x24, 0x2C, 0x30 stored. A write to 0x04 with bit 0
// starts a reset: bit 0 reads 1 until a settable delay has passed and the JESD reset (board
// register 248) is released; the reset clears 0x38. 0x38 bit 16 sets once out of reset while
// SYSREF runs or when a request comes, and stays until the next reset; bit 0 (SYNC) sets a
// settable delay after the reset ends while the PHY lanes are locked and the far end is ready,
// and clears when either stops. 0x1C shows the error bits the test sets. 0x830 + 64 x lane
// (lanes 0-3) read 0 until the core has SYNC, then the lane's value (settable, non-zero).
// On demand: a reset that never ends, no SYSREF, no SYNC, SYNC dropped for a while, a lane stuck
// at 0. Faults: unlisted offsets, writes to read-only registers.
// Shortcuts: no data path; the written configuration is only stored.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chips/lmk04828/lmk04828_model.h"
#include "sim/core/bus.h"
#include "sim/fpga/jesd_phy_model.h"

namespace sim {

class JesdCore final : public RegisterBlock {
public:
    JesdCore(VirtualClock *clock, const JesdPhy *phy, bool receive);

    uint32_t read32(uint64_t offset) override;

    // Inputs.
    void jesd_reset(bool held);
    void sysref(const Lmk04828::Sysref &event);
    void set_far_end_ready(bool on) { far_ready_ = on; }

    // Knobs.
    void set_reset_delay(uint64_t ns) { reset_ns_ = ns; }
    void set_sync_delay(uint64_t ns) { sync_ns_ = ns; }
    void set_reset_never_ends(bool on) { reset_never_ = on; }
    void set_no_sysref(bool on) { no_sysref_ = on; }
    void set_no_sync(bool on) { no_sync_ = on; }
    void drop_sync_for(uint64_t ns) { sync_dropped_until_ = now() + ns; }
    void set_errors(uint32_t bits) { poke(0x1C, bits); }
    void set_lane_value(unsigned lane, uint32_t v) { lanes_.at(lane) = v; }
    void set_lane_stuck(unsigned lane, bool on) { stuck_.at(lane) = on; }
    void set_version(uint32_t v) { poke(0x00, v); }
    // As a previous bring-up left it: out of reset, SYSREF captured.
    void preset_up();

    bool in_reset() const;
    bool synced() const;
    bool sysref_captured() const { return captured_; }

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;

private:
    uint64_t now() const { return clock_ ? clock_->now_ns() : 0; }
    uint64_t out_of_reset_at() const;
    void refresh();

    VirtualClock *clock_;
    const JesdPhy *phy_;
    bool receive_;
    bool pending_ = false;  // a reset was started and has not been seen to end
    uint64_t reset_started_ = 0, released_at_ = 0;
    bool held_ = false;
    bool captured_ = false;
    bool sysref_running_ = false;
    bool far_ready_ = true;
    uint64_t reset_ns_ = 0, sync_ns_ = 0;
    uint64_t up_at_ = 0;  // when the last reset ended
    bool reset_never_ = false, no_sysref_ = false, no_sync_ = false;
    uint64_t sync_dropped_until_ = 0;
    std::array<uint32_t, 4> lanes_{0x21, 0x22, 0x23, 0x24};
    std::array<bool, 4> stuck_{};
};

}  // namespace sim
