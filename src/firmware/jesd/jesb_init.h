// Bring-up of both JESD204B links on the FPGA side, the warm-start link check and the receive
// buffer calls.
#pragma once

#include <cstdint>

#include "firmware/jesd/jesd_core.h"

namespace tamlo::jesd {
constexpr unsigned kLaneAdjustReads = 1000;
}

// The receive link's status (0), or -1: a link not up, a receive lane whose buffer adjust stays
// 0 for 1000 reads, or no board hooks.
int jesb_init(jesd_array *array, jesd_lane_adjust *lanes);
// 0 when both links pass their status check, else -1.
int jesd204b_check(jesd_array *array);
uint8_t jesd204b_read_buffer_adj(jesd_array *array);
uint32_t jesd204b_buffer_read(jesd_array *array, uint32_t lane);
int jesd204b_buffer_adj(jesd_array *array, uint8_t delay);
