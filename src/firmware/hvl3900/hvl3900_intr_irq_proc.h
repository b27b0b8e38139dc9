// The HVL3900 board's command processor: one command on the current board context.
#pragma once

#include <cstdint>

namespace tamlo::hvl3900 {

// Executes `cmd_num` with the value in cmd_buf (cmd_len 1, 2, 4 or 8 bytes, little-endian) and
// writes the reply over it. Always 0; another width leaves the buffer and the board untouched.
int hvl3900_intr_irq_proc(int dev_index, uint8_t ad9361_id, uint8_t wr_rdn, uint8_t cmd_num, void *cmd_buf,
                          uint32_t cmd_len);

constexpr uint32_t kTxAttenChipMax = 41950;   // mdB the transceiver takes
constexpr uint32_t kTxAttenDigitalMax = 34050; // mdB the FPGA's scale adds on two-channel profiles
constexpr uint32_t kRxGainIndexZero = 195;     // gain index of 0 dB
constexpr uint32_t kRxBufferMin = 30'000;

// The digital Tx attenuation of the last command 5 or 6 (mdB) and its exponent; shared by all
// cards, as the process lock serialises their commands.
extern uint32_t txatt_d;
extern float txatt_f;

}  // namespace tamlo::hvl3900
