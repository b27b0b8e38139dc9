// Register-level model of the FPGA's system monitor, type 0 (registers from the block base) or
// type 1 (registers 0x200 higher; the software reset stays at 0).
// Channel 0 (die temperature) reads the test's raw code once the sequencer runs continuously
// (mode 2) with the temperature channel (enable bit 0x100) on, and 0 before. Power-on sequencer
// mode is 1 (not the safe mode 0). Only bits 0x7FE1 of the low channel enables are writable.
// Faults: a write to a data register or to a read-only enable bit, a software reset other than
// 0x0A, unlisted offsets.
// Shortcuts: only channel 0 converts; the other data registers read 0; no alarms, no averaging.
#pragma once

#include <cstdint>

#include "sim/core/bus.h"

namespace sim {

class SysMon final : public RegisterBlock {
public:
    explicit SysMon(unsigned type);
    void set_temperature_code(uint16_t raw) { raw_ = raw; }
    unsigned sequencer_mode() const;
    uint32_t offset() const { return type_offset_; }

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;

private:
    uint32_t type_offset_;
    uint16_t raw_ = 0;
};

}  // namespace sim
