/*
 * Models the reset, SYSREF capture and sync of one JESD204 core. Writing bit 0 of 0x04 sets
 * pending_, which lasts until the reset time has passed and the board's reset line is released. No
 * timer runs, so refresh settles a finished reset on a read or a SYSREF event, before that state
 * is used.
 */
#include "sim/fpga/jesd_core_model.h"

#include <algorithm>
#include <vector>

namespace sim {

namespace {
std::vector<RegisterSpec> core_registers() {
    std::vector<RegisterSpec> r{{0x00, 0x00070100, 0xFFFFFFFF, 0, 0}, {0x04, 0, 0, 0, 0}, {0x08, 0, 0, 0, 0},
                                {0x0C, 0, 0, 0, 0},  {0x10, 0, 0, 0, 0},  {0x1C, 0, 0xFFFFFFFF, 0, 0},
                                {0x20, 0, 0, 0, 0},  {0x24, 0, 0, 0, 0},  {0x2C, 0, 0, 0, 0},
                                {0x30, 0, 0, 0, 0},  {0x38, 0, 0xFFFFFFFF, 0, 0}};
    for (uint32_t lane = 0; lane < 4; ++lane) r.push_back({0x830 + 64 * lane, 0, 0xFFFFFFFF, 0, 0});
    return r;
}
}  // namespace

JesdCore::JesdCore(VirtualClock *clock, const JesdPhy *phy, bool receive)
    : RegisterBlock(0x1000, core_registers()), clock_(clock), phy_(phy), receive_(receive) {}

// The later of the two wins: a reset begun at 100 lasting 50, with the line released at 400, ends
// at 400.
uint64_t JesdCore::out_of_reset_at() const { return std::max(reset_started_ + reset_ns_, released_at_); }

bool JesdCore::in_reset() const {
    if (!pending_) return false;
    return reset_never_ || held_ || now() < out_of_reset_at();
}

void JesdCore::refresh() {
    if (pending_ && !in_reset()) {
        pending_ = false;
        // Takes the computed end, not the current time, so the sync delay does not depend on when
        // software polls.
        up_at_ = out_of_reset_at();
    }
    // A SYSREF that is still running is captured on leaving reset; a single request during the
    // reset is missed.
    if (!pending_ && sysref_running_ && !no_sysref_) captured_ = true;
}

bool JesdCore::synced() const {
    if (pending_ || no_sync_ || !far_ready_ || now() < sync_dropped_until_) return false;
    return phy_ && phy_->lanes_locked() && now() >= up_at_ + sync_ns_;
}

void JesdCore::jesd_reset(bool held) {
    // Only a real release moves the time; repeated calls with false do not.
    if (held_ && !held) released_at_ = now();
    held_ = held;
}

void JesdCore::sysref(const Lmk04828::Sysref &event) {
    refresh();
    if (event.kind == Lmk04828::Sysref::kStart) sysref_running_ = true;
    if (event.kind == Lmk04828::Sysref::kStop) sysref_running_ = false;
    if (!pending_ && !no_sysref_ && (event.kind == Lmk04828::Sysref::kRequest || event.kind == Lmk04828::Sysref::kStart))
        captured_ = true;
}

void JesdCore::preset_up() {
    pending_ = false;
    captured_ = true;
    up_at_ = 0;
}

uint32_t JesdCore::read32(uint64_t offset) {
    refresh();
    return RegisterBlock::read32(offset);
}

void JesdCore::on_write(uint64_t offset, uint32_t value) {
    if (offset == 0x04 && (value & 1)) {
        pending_ = true;
        reset_started_ = now();
        captured_ = false;
    }
}

uint32_t JesdCore::on_read(uint64_t offset, uint32_t value) {
    if (offset == 0x04) return (value & ~1u) | (in_reset() ? 1u : 0u);
    if (offset == 0x38) return (captured_ ? 0x10000u : 0u) | (synced() ? 1u : 0u);
    // Lane registers lie 64 bytes apart, so 0x8B0 is lane 2.
    if (offset >= 0x830 && offset <= 0x8F0 && (offset - 0x830) % 64 == 0) {
        const auto lane = static_cast<unsigned>((offset - 0x830) / 64);
        return receive_ && synced() && !stuck_[lane] ? lanes_[lane] : 0;
    }
    return value;
}

}  // namespace sim
