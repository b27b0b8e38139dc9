// The HVL3900 board's bring-up: the board context, the choice of profile, the transceiver's
// open, the reference tuning voltage from the EEPROM, and then a warm start of a board that is
// already running or a full start from power-up defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/warm_start.h"

// The new board context (made current), or nullptr: then nothing is left allocated and the
// current context is cleared.
adrv902x_ctx *main_headless(uint32_t base_clk);
// The full start on the current context: 0, or -1 when the clock chip never locks or the DDR3
// never reports ready.
int _main_adrv9026();
// Bring-up steps 0-4 (binding, phase 1, sync start, sync done, phase 2); others log and give 0.
int32_t adrv9026_config_setup(adrv9025_device *device, uint32_t step, uint32_t index);

namespace tamlo::hvl3900 {
constexpr unsigned kLockReads = 1000;  // about 10 s
constexpr unsigned kDdr3Reads = 10;
constexpr uint32_t kDefaultAuxdac = 1503;  // mV
}  // namespace tamlo::hvl3900
