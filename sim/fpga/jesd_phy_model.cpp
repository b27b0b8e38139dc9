/*
 * Models the PHY's register window, DRP word access and lane locking, driven by register accesses
 * and the JESD reset line. Register writes land in maps keyed by the selected common or channel,
 * so a select must be written before the access it steers. The per-channel reset steps gathered in
 * write32() while the reset is held decide, at its release in jesd_reset(), whether lanes_locked()
 * can turn true once the delay has passed.
 */
#include "sim/fpga/jesd_phy_model.h"

#include <string>

namespace sim {

JesdPhy::JesdPhy(VirtualClock *clock, uint32_t kind, uint32_t commons, uint32_t channels)
    : clock_(clock), kind_(kind), commons_(commons), channels_(channels), reset_steps_(channels) {}

void JesdPhy::set_counts(uint32_t commons, uint32_t channels) {
    commons_ = commons;
    channels_ = channels;
    // Progress is dropped along with the old counts, so a change made while the reset is held
    // means every channel must repeat its steps.
    reset_steps_.assign(channels, 0);
}

uint16_t JesdPhy::common_word(uint32_t common, uint16_t address) const {
    auto it = common_words_.find({common, address});
    return it == common_words_.end() ? seed_ : it->second;
}

uint16_t JesdPhy::channel_word(uint32_t channel, uint16_t address) const {
    auto it = channel_words_.find({channel, address});
    return it == channel_words_.end() ? seed_ : it->second;
}

uint32_t JesdPhy::channel_reg(uint32_t channel, uint32_t offset) const {
    auto it = channel_regs_.find({channel, offset});
    if (it != channel_regs_.end()) return it->second;
    return offset == 0x40C ? txpll_default_ : 0;
}

// Stands in for a finished bring-up: true locks the lanes at once, with no reset sequence or
// delay, until the next reset is asserted. Either value also cancels a lock that was being timed.
void JesdPhy::set_locked(bool on) {
    forced_ = on;
    armed_ = false;
}

// Acts on edges only; repeating the current level changes nothing.
void JesdPhy::jesd_reset(bool held) {
    if (held && !held_) {
        reset_steps_.assign(channels_, 0);
        armed_ = false;
        forced_ = false;
    } else if (!held && held_) {
        // With no channels the loop below would pass without checking anything, so zero channels
        // must start out as not ready.
        bool all = channels_ > 0;
        for (uint8_t s : reset_steps_) all = all && s == 0xF;
        armed_ = all;
        // The delay is fixed at release: released at 1000 ns with a delay of 500, the lanes lock
        // from 1500, even if the delay is changed meanwhile.
        lock_at_ = now() + lock_ns_;
    }
    held_ = held;
}

bool JesdPhy::lanes_locked() const {
    // The order matters: never-lock beats a forced lock, and a forced lock needs no timing.
    if (never_) return false;
    if (forced_) return true;
    return armed_ && !held_ && now() >= lock_at_;
}

uint32_t JesdPhy::drp_control(bool channel, uint32_t value) {
    const bool rd = value & 0x40000000, wr = value & 0x80000000;
    if (rd == wr) {
        if (fault) fault("PHY: DRP control 0x" + std::to_string(value) + " asks for both or neither");
        return 0;
    }
    const auto address = static_cast<uint16_t>(value & 0xFFFF);
    if (channel) {
        if (rd) channel_rdata_ = channel_word(channel_sel_, address);
        else channel_words_[{channel_sel_, address}] = static_cast<uint16_t>(channel_wdata_);
    } else {
        if (rd) common_rdata_ = common_word(common_sel_, address);
        else common_words_[{common_sel_, address}] = static_cast<uint16_t>(common_wdata_);
    }
    return 0;
}

uint32_t JesdPhy::read32(uint64_t offset) {
    switch (offset) {
    case 0x00: return version_;
    case 0x04: return kind_;
    case 0x08: return commons_;
    case 0x0C: return channels_;
    case 0x20: return common_sel_;
    case 0x24: return channel_sel_;
    case 0x108: return common_wdata_;
    case 0x10C: return common_rdata_;
    case 0x208: return channel_wdata_;
    case 0x20C: return channel_rdata_;
    case 0x304: case 0x308: {
        auto it = common_regs_.find({common_sel_, static_cast<uint32_t>(offset)});
        return it == common_regs_.end() ? 0 : it->second;
    }
    case 0x408: case 0x40C: case 0x410: case 0x420: case 0x424:
        return channel_reg(channel_sel_, static_cast<uint32_t>(offset));
    case 0x104: case 0x204: return 0;
    default:
        if (fault) fault("PHY: read of unmapped register 0x" + std::to_string(offset));
        return 0;
    }
}

void JesdPhy::write32(uint64_t offset, uint32_t value) {
    switch (offset) {
    case 0x20:
        if (value >= commons_ && fault) fault("PHY: common " + std::to_string(value) + " selected");
        common_sel_ = value;
        return;
    case 0x24:
        if (value >= channels_ && fault) fault("PHY: channel " + std::to_string(value) + " selected");
        channel_sel_ = value;
        return;
    case 0x104: drp_control(false, value); return;
    case 0x204: drp_control(true, value); return;
    case 0x108: common_wdata_ = value; return;
    case 0x208: channel_wdata_ = value; return;
    case 0x304: case 0x308: common_regs_[{common_sel_, static_cast<uint32_t>(offset)}] = value; return;
    case 0x408: case 0x40C: case 0x410: case 0x420: case 0x424:
        channel_regs_[{channel_sel_, static_cast<uint32_t>(offset)}] = value;
        // Steps count only while the reset is held, and the size check keeps a channel selected
        // beyond the count from indexing past the vector.
        if ((offset == 0x420 || offset == 0x424) && held_ && channel_sel_ < reset_steps_.size()) {
            uint8_t &s = reset_steps_[channel_sel_];
            const uint8_t one = offset == 0x420 ? 0x1 : 0x2;
            // A 0 counts only after a 1 on the same register. Writing 0x420 as 1, 0 and then 0x424
            // as 1, 0 takes s through 0x1, 0x5, 0x7 and 0xF, the value jesd_reset() requires.
            if (value == 1) s |= one;
            else if (value == 0 && (s & one)) s |= static_cast<uint8_t>(one << 2);
        }
        return;
    default:
        if (fault) fault("PHY: write of read-only or unmapped register 0x" + std::to_string(offset));
    }
}

}  // namespace sim
