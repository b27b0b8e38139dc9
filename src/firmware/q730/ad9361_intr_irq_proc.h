// The Q730 board's command processor: one command on the current board context.
#pragma once

#include <cstdint>

namespace tamlo::q730 {

// Executes `cmd_num` with the value in cmd_buf (cmd_len 1, 2, 4 or 8 bytes, little-endian) and
// writes the reply over it. Always 0; another width leaves the buffer and the board untouched.
int ad9361_intr_irq_proc(int dev_index, uint8_t ad9361_id, uint8_t wr_rdn, uint8_t cmd_num, void *cmd_buf,
                         uint32_t cmd_len);

constexpr uint32_t kRxBufferMin = 30'000, kRxBufferMax = 131'072'000;
constexpr uint32_t kSoftwareVersion = 162;
constexpr uint32_t kTxCyclicRunning = 3;

}  // namespace tamlo::q730
