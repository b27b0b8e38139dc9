/*
 * Counts configuration loads and models the loss and return of lock, which is worked out when the
 * status is read rather than by a timer.
 */
#include "sim/fpga/clock_wizard_model.h"

#include <string>

namespace sim {

ClockWizard::ClockWizard(VirtualClock *clock)
    : RegisterBlock(0x1000, {{0x004, 0, 0xFFFFFFFF, 0, 0}, {0x200, 0, 0, 0, 0}, {0x208, 0, 0, 0, 0},
                             {0x25C, 0, 0, 0, 0xFFFFFFFF}}),
      clock_(clock) {}

void ClockWizard::on_write(uint64_t offset, uint32_t value) {
    if (offset != 0x25C) return;
    if (value != 3) {
        report("clocking wizard: load register written " + std::to_string(value));
        return;
    }
    ++loads_;
    loaded0_ = peek(0x200);
    loaded2_ = peek(0x208);
    locked_ = !never_ && relock_ns_ == 0;
    relock_at_ = (clock_ ? clock_->now_ns() : 0) + relock_ns_;
}

uint32_t ClockWizard::on_read(uint64_t offset, uint32_t value) {
    if (offset != 0x004) return value;
    // A load at 100 ns with a delay of 500 reads unlocked at 599 and locked from 600.
    if (!locked_ && !never_ && relock_ns_ != 0 && clock_ && clock_->now_ns() >= relock_at_) locked_ = true;
    return locked_ ? 1 : 0;
}

}  // namespace sim
