/*
 * Models the system monitor as a table of registers plus two hooks: a write to offset 0 resets the
 * block, and a read of the temperature register depends on the sequencer and enable registers.
 */
#include "sim/fpga/sysmon.h"

#include <string>
#include <vector>

namespace sim {

namespace {
std::vector<RegisterSpec> sysmon_registers(uint32_t t) {
    std::vector<RegisterSpec> r{{0x00, 0, 0, 0, 0xFFFFFFFF}};
    for (uint32_t ch = 0; ch < 32; ++ch) r.push_back({t + 0x200 + 4 * ch, 0, 0xFFFFFFFF, 0, 0});
    r.push_back({t + 0x300, 0, 0, 0, 0});                        // configuration 0
    r.push_back({t + 0x304, 0x1000, 0, 0, 0});                   // configuration 1: mode 1
    r.push_back({t + 0x308, 0, 0, 0, 0});                        // configuration 2
    r.push_back({t + 0x318, 0, 0xFFFFFFF0, 0, 0});               // enables 35:32
    r.push_back({t + 0x320, 0, ~uint32_t{0x7FE1}, 0, 0});        // enables 15:0
    r.push_back({t + 0x324, 0, 0xFFFF0000, 0, 0});               // enables 31:16
    return r;
}
}  // namespace

// Any type other than 1 gets the unshifted layout.
SysMon::SysMon(unsigned type)
    : RegisterBlock(0x1000, sysmon_registers(type == 1 ? 0x200 : 0)), type_offset_(type == 1 ? 0x200 : 0) {}

// The mode sits in bits 15:12, so the power-on value 0x1000 gives 1 and 0x2000 gives 2.
unsigned SysMon::sequencer_mode() const { return (peek(type_offset_ + 0x304) >> 12) & 0xF; }

void SysMon::on_write(uint64_t offset, uint32_t value) {
    if (offset != 0x00) return;
    if (value != 0x0A) {
        report("system monitor: software reset with 0x" + std::to_string(value));
        return;
    }
    // The test's temperature code must outlive a software reset.
    const uint16_t raw = raw_;
    reset();
    raw_ = raw;
}

uint32_t SysMon::on_read(uint64_t offset, uint32_t value) {
    if (offset != type_offset_ + 0x200) return value;
    const bool running = sequencer_mode() == 2 && (peek(type_offset_ + 0x320) & 0x100);
    return running ? raw_ : 0;
}

}  // namespace sim
