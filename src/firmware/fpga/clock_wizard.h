// The FPGA's clocking wizard (an MMCM with dynamic reconfiguration), set for the sample rate.
#pragma once

#include <cstdint>

namespace tamlo::fpga::clkwiz_reg {
constexpr uint32_t kStatus = 0x004;   // non-zero: locked
constexpr uint32_t kConfig0 = 0x200;  // divider 7:0, multiplier 15:8, its thousandths 25:16
constexpr uint32_t kConfig2 = 0x208;  // output 0 divider 7:0, its thousandths 17:8
constexpr uint32_t kLoad = 0x25C;     // 3 loads the values
}  // namespace tamlo::fpga::clkwiz_reg

// Reprograms the wizard at window offset `base` for `rate_hz`; `reload` non-zero rewrites the
// input stage too. Waits for the lock around the load, at most 201 pauses of 100 ms in all; a
// lock that never comes shows only in the log.
void clkwiz(uint32_t base, uint32_t rate_hz, uint32_t reload);
