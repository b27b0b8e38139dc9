// The FPGA's GPIO block: its configuration rows and registers. The pin helpers drive it.
#pragma once

#include <cstdint>

#include "firmware/fpga/ip_config.h"

namespace tamlo::fpga::gpio_reg {
constexpr uint32_t kData = 0x00;
constexpr uint32_t kDirection = 0x04;  // a set bit is an input
constexpr uint32_t kData2 = 0x08;
constexpr uint32_t kDirection2 = 0x0C;
}  // namespace tamlo::fpga::gpio_reg

const XGpio_Config *XGpio_LookupConfig(uint16_t device_id);
