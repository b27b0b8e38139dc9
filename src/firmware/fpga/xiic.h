// Driver of the FPGA's I2C master, polled master transfers only, through the register window.
#pragma once

#include <cstdint>

#include "firmware/fpga/ip_config.h"

namespace tamlo::fpga {

namespace iic_reg {
constexpr uint32_t kIntrStatus = 0x020;
constexpr uint32_t kControl = 0x100;
constexpr uint32_t kStatus = 0x104;
constexpr uint32_t kTxFifo = 0x108;
constexpr uint32_t kRxFifo = 0x10C;
constexpr uint32_t kRxFifoDepth = 0x120;
}  // namespace iic_reg

namespace iic_intr {
constexpr uint32_t kArbitrationLost = 0x01;
constexpr uint32_t kTxError = 0x02;  // no acknowledge
constexpr uint32_t kTxEmpty = 0x04;
constexpr uint32_t kRxFull = 0x08;
constexpr uint32_t kBusNotBusy = 0x10;
}  // namespace iic_intr

namespace iic_ctl {
constexpr uint32_t kEnable = 0x01;
constexpr uint32_t kTxFifoReset = 0x02;
constexpr uint32_t kMaster = 0x04;  // start while set, stop when cleared
constexpr uint32_t kTransmit = 0x08;
constexpr uint32_t kNoAck = 0x10;
constexpr uint32_t kRepeatedStart = 0x20;
}  // namespace iic_ctl

namespace iic_sts {
constexpr uint32_t kAddressedAsSlave = 0x02;
constexpr uint32_t kBusBusy = 0x04;
}  // namespace iic_sts

constexpr uint8_t kIicStop = 0;          // option: stop condition at the end
constexpr unsigned kIicBusFreeLooks = 10001;
constexpr uint32_t kIicBusFreePauseUs = 100;

}  // namespace tamlo::fpga

// What the boards keep of an I2C controller: its block offset.
struct XIic {
    uint32_t BaseAddress;
    uint32_t IsReady;
};

const XIic_Config *XIic_LookupConfig(uint16_t device_id);
bool XIic_CheckIsBusBusy(uint32_t base);
// 0 once the bus is free, 1 after 10 001 pauses of 100 us with the bus still busy.
int XIic_WaitBusFree(uint32_t base);
// Polled master write / read of `count` bytes to / from 7-bit `address`; the number of bytes
// transferred. A flag that never comes ends the transfer after a bounded wait, counting every
// byte not confirmed as not transferred.
unsigned XIic_Send(uint32_t base, uint8_t address, uint8_t *data, unsigned count, uint8_t option);
unsigned XIic_Recv(uint32_t base, uint8_t address, uint8_t *data, unsigned count, uint8_t option);
