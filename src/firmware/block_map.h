// Absolute block map of the register window of the two firmware-driven boards (byte offsets from
// the window base), and the words every card carries.
#pragma once

#include <cstdint>

namespace tamlo::firmware {

constexpr uint32_t kWindowBytes = 0x100000;   // the 1 MiB user register space
constexpr uint32_t kModelCodeOffset = 0x0;    // u16 board model code, read once at start
constexpr uint32_t kDevTypeQ730 = 730;
constexpr uint32_t kDevTypeHvl3900 = 3900;
constexpr uint32_t kFirmContextMagic = 0xBEEFCAFE;
constexpr uint32_t kFirmwareSubsystemId = 6;  // PCI subsystem id of a firmware-driven card

namespace hvl3900_map {
constexpr uint32_t kSpi = 0x00000;          // 3 slave selects; controller registers from 0x1C up
constexpr uint32_t kJesdTx = 0x10000;       // JESD204 core of the transmit link
constexpr uint32_t kJesdPhy = 0x20000;      // transceiver PHY, DRP access
constexpr uint32_t kJesdRx = 0x30000;       // JESD204 core of the receive link
constexpr uint32_t kGpio = 0x40000;
constexpr uint32_t kBoardRegs = 0x50000;    // register 0 also answers the model
constexpr uint32_t kIic = 0x60000;
constexpr uint32_t kSysmon = 0x70000;       // system monitor, type 1
constexpr uint32_t kClockWizard = 0x80000;
}  // namespace hvl3900_map

namespace q730_map {
constexpr uint32_t kBoardRegs = 0x00000;    // register 0 is the model code
constexpr uint32_t kGpio = 0x10000;
constexpr uint32_t kSpi = 0x20000;          // 1 slave select
constexpr uint32_t kIic = 0x30000;
constexpr uint32_t kSysmon = 0x40000;       // system monitor, type 0
}  // namespace q730_map

constexpr uint32_t kHighestBlockEnd = 0x8FFFF;  // no block lies above
static_assert(kHighestBlockEnd < kWindowBytes);

}  // namespace tamlo::firmware
