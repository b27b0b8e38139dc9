// Loads the FPGA's interpolation and decimation filters for a rate divider, tap by tap through
// the board registers.
#pragma once

#include <cstdint>

// `divider` in: the rate divider; out: the divider loaded (one without a tap set becomes 2).
void fir(uint32_t board_base, uint32_t *divider);
