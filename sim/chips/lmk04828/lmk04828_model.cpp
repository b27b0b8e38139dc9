/*
 * Decodes three-byte SPI frames into register reads and writes and derives the chip's state from
 * them. A write goes through write_reg(), which tracks the reset and power-on list and then has
 * update_pll1() recheck the lock conditions. Lock bits are not stored: they are worked out from
 * start times and the clock at each read. The request pin is a separate input that reports SYSREF
 * events to the observers.
 */
#include "sim/chips/lmk04828/lmk04828_model.h"

namespace sim {

Lmk04828::Lmk04828(VirtualClock *clock) : clock_(clock) {}

void Lmk04828::set_cs(bool asserted) {
    SpiPeripheral::set_cs(asserted);
    if (asserted) {
        frame_.clear();
        frame_times_.push_back(now());
        return;
    }
    if (frame_.size() != 3) report("clock chip: frame of " + std::to_string(frame_.size()) + " bytes");
    frame_.clear();
}

uint8_t Lmk04828::transfer(uint8_t mosi) {
    SpiPeripheral::transfer(mosi);
    frame_.push_back(mosi);
    // The frame is acted on at its third byte, before chip select is released; further bytes only
    // count towards the length report.
    if (frame_.size() != 3) return 0;
    const bool read = frame_[0] & 0x80;
    const uint16_t address = static_cast<uint16_t>((frame_[0] & 0x1F) << 8 | frame_[1]);
    if (frame_[0] & 0x60) {
        report("clock chip: address bits 22:21 set");
        return 0;
    }
    if (read && (address == 0x182 || address == 0x183) && script_at_ < lock_script_.size()) {
        const auto [pll1, pll2] = lock_script_[script_at_];
        // Only the 0x183 read moves the script on, so repeated reads of 0x182 get the same answer.
        if (address == 0x183) ++script_at_;
        return (address == 0x182 ? pll1 : pll2) ? 0x02 : 0;
    }
    if (read) return read_reg(address);
    if (address >= 0x182 && address <= 0x185) {
        report("clock chip: write to read-only register " + std::to_string(address));
        return 0;
    }
    write_reg(address, mosi);
    return 0;
}

void Lmk04828::write_reg(uint16_t address, uint8_t value) {
    writes_.emplace_back(address, value);
    if (address == 0x000 && (value & 0x80)) {
        regs_.clear();
        reset_seen_ = true;
        list_in_ = false;
        update_pll1();
        return;
    }
    regs_[address] = value;
    // Needs a reset first, so writing the value again does not restart the PLL2 delay.
    if (address == 0x1FFF && value == 0x53 && reset_seen_) {
        reset_seen_ = false;
        list_in_ = true;
        list_at_ = now();
    }
    update_pll1();
}

void Lmk04828::preset_warm() {
    list_in_ = true;
    list_at_ = 0;
    // With both the list time and the delay at 0, PLL2 has no wait left; this replaces a delay set
    // earlier.
    pll2_delay_ = 0;
    update_pll1();
}

void Lmk04828::set_reference_hz(std::optional<uint32_t> hz) {
    reference_ = hz;
    update_pll1();
}

uint8_t Lmk04828::reg(uint16_t address) const {
    auto it = regs_.find(address);
    return it == regs_.end() ? 0 : it->second;
}

void Lmk04828::update_pll1() {
    // An R of 125 matches a reference of 10,000,000 Hz. The product is taken in 64 bits because a
    // large R would overflow 32.
    const uint32_t r = uint32_t{reg(0x155)} << 8 | reg(0x156);
    // Holdover (0x14B bit 3) keeps PLL1 off the reference.
    const bool holds = list_in_ && (reg(0x14B) & 0x08) == 0 && reference_ && uint64_t{r} * 80000 == *reference_;
    // The start time is kept while the conditions hold, so unrelated writes do not restart the
    // delay; any break does.
    if (!holds) pll1_since_.reset();
    else if (!pll1_since_) pll1_since_ = now();
}

bool Lmk04828::pll1_locked() const {
    return !pll1_never_ && pll1_since_ && now() >= *pll1_since_ + pll1_delay_ && now() >= pll1_dropped_until_;
}

bool Lmk04828::pll2_locked() const {
    return !pll2_never_ && list_in_ && now() >= list_at_ + pll2_delay_ && now() >= pll2_dropped_until_;
}

uint8_t Lmk04828::read_reg(uint16_t address) const {
    switch (address) {
    case 0x006:
        return list_in_ ? 0x20 : id_before_;
    case 0x182:
        return pll1_locked() ? 0x02 : 0;
    case 0x183:
        return pll2_locked() ? 0x02 : 0;
    case 0x184:
        return dac_override_ ? dac_override_->first : static_cast<uint8_t>((reg(0x14B) & 3) << 6);
    case 0x185:
        return dac_override_ ? dac_override_->second : reg(0x14C);
    default:
        return reg(address);
    }
}

void Lmk04828::tell(Sysref::Kind kind, unsigned pulses) {
    const Sysref e{kind, pulses, now()};
    for (auto &o : observers_) o(e);
}

void Lmk04828::request_pin(bool level) {
    const bool rising = level && !pin_;
    pin_ = level;
    const bool enabled = reg(0x16A) & 0x40;
    if (rising && enabled) {
        ++requests_;
        // A field value of 3 gives 1 << 3, or 8 pulses.
        tell(Sysref::kRequest, reg(0x139) == 2 ? 1u << (reg(0x13E) & 3) : 0u);
        running_ = true;
        tell(Sysref::kStart, 0);
    } else if (!level && running_) {
        running_ = false;
        tell(Sysref::kStop, 0);
    }
}

}  // namespace sim
