// The HVL3900 board context's life (allocation and release) and the warm start: the tests
// that tell a running board, and the device record of a transceiver that is already running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/hvl3900/adrv902x_ctx.h"

// The warm start: only the device record, the rates and the divider are filled.
adrv902x_ctx *myAdrv9025Device_set();
// The clock chip's register 0x006 (0x20 once its list is in).
uint32_t check_headless();
// 0 when both JESD links are up.
int check_jesd204b();
// Board register 116: the IQ rate a previous bring-up left.
uint32_t check_base_sampling_freq();

// Frees a board context: clears the current pointer when it is this one, and the clock hooks
// with the last context.
void free_adrv902x_ctx(adrv902x_ctx *ctx);

namespace tamlo::hvl3900 {
// A zeroed board context, or nullptr; counted until free_adrv902x_ctx.
void *allocate_context();
// For tests: the allocation of the board context (nullptr restores calloc).
void set_context_allocator(void *(*alloc)(size_t count, size_t size));
// Board contexts alive.
int live_contexts();
}  // namespace tamlo::hvl3900
