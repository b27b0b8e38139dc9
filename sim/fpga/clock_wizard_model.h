// Register-level model of the FPGA's clocking wizard: 0x004 status (1 locked, read-only), 0x200
// and 0x208 stored, 0x25C := 3 loads the stored values. Locked at power-on unless the test says
// otherwise; a load drops the lock for a settable time (0: at once locked again), or for ever.
// Faults: a load value other than 3, unlisted offsets, a write to the status.
// Shortcuts: no clock maths; the configuration words are only stored and counted.
#pragma once

#include <cstdint>

#include "sim/core/bus.h"

namespace sim {

class ClockWizard final : public RegisterBlock {
public:
    explicit ClockWizard(VirtualClock *clock);
    void set_locked(bool on) { locked_ = on; }
    void set_relock_delay(uint64_t ns) { relock_ns_ = ns; }
    void set_never_relock(bool on) { never_ = on; }
    unsigned loads() const { return loads_; }
    // The words the last load took.
    uint32_t loaded_config0() const { return loaded0_; }
    uint32_t loaded_config2() const { return loaded2_; }

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;

private:
    VirtualClock *clock_;
    bool locked_ = true;
    bool never_ = false;
    uint64_t relock_ns_ = 0;
    uint64_t relock_at_ = 0;
    unsigned loads_ = 0;
    uint32_t loaded0_ = 0, loaded2_ = 0;
};

}  // namespace sim
