// Configuration rows of the four FPGA controller kinds, looked up by device id: row 0 is the
// HVL3900 board's, row 1 the Q730 board's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "firmware/block_map.h"

// The table rows below fill this struct by position, so a field added or moved here shifts the
// values in both rows. XSpi_CfgInitialize copies the fields from HasFifos to SpiMode into the
// instance and takes the base as a separate argument.
struct XSpi_Config {
    uint16_t DeviceId;
    uint32_t BaseAddress;
    int HasFifos;
    uint32_t SlaveOnly;
    // Becomes the slave mask in XSpi_CfgInitialize: 3 gives 0x7, 1 gives 0x1.
    uint8_t NumSlaveBits;
    // Bits per word; XSpi_CfgInitialize takes 0 as 8.
    uint8_t DataWidth;
    uint8_t SpiMode;
    uint8_t AxiInterface;
    uint32_t AxiFullBaseAddress;
    uint8_t XipMode;
    uint8_t Use_Startup;
};

struct XGpio_Config {
    uint16_t DeviceId;
    uint32_t BaseAddress;
    int InterruptPresent;
    int IsDual;
};

struct XIic_Config {
    uint16_t DeviceId;
    uint32_t BaseAddress;
    int Has10BitAddr;
    uint8_t GpOutWidth;
};

struct XSysMon_Config {
    uint16_t DeviceId;
    uint32_t BaseAddress;
    int IncludeInterrupt;
    uint8_t IpType;
};

namespace tamlo::fpga {

// Status numbers of the block drivers.
constexpr int kStSuccess = 0;
constexpr int kStFailure = 1;
constexpr int kStDeviceNotFound = 2;
constexpr int kStDeviceStarted = 5;
constexpr int kStDeviceStopped = 6;
constexpr int kStDeviceBusy = 21;
constexpr int kStSpiNoSlave = 1155;
constexpr int kStSpiTooManySlaves = 1156;
constexpr int kStSpiSlaveOnly = 1158;

// Whole-word markers: the SPI driver compares IsStarted with the full started value, so any other
// content counts as not started.
constexpr uint32_t kComponentReady = 0x11111111;
constexpr uint32_t kComponentStarted = 0x22222222;

constexpr uint8_t kSpiModeStandard = 0;
constexpr uint8_t kSpiRegisterInterface = 0;

inline constexpr std::array<XSpi_Config, 2> XSpi_ConfigTable{{
    {0, firmware::hvl3900_map::kSpi, 1, 0, 3, 8, kSpiModeStandard, kSpiRegisterInterface, 0, 0, 0},
    {1, firmware::q730_map::kSpi, 1, 0, 1, 8, kSpiModeStandard, kSpiRegisterInterface, 0, 0, 0},
}};

inline constexpr std::array<XGpio_Config, 2> XGpio_ConfigTable{{
    {0, firmware::hvl3900_map::kGpio, 0, 0},
    {1, firmware::q730_map::kGpio, 0, 0},
}};

inline constexpr std::array<XIic_Config, 2> XIic_ConfigTable{{
    {0, firmware::hvl3900_map::kIic, 0, 1},
    {1, firmware::q730_map::kIic, 0, 1},
}};

// The last column differs between the boards: xadc_read_temp picks its temperature scaling by
// IpType, 1 against anything else.
inline constexpr std::array<XSysMon_Config, 2> XSysMon_ConfigTable{{
    {0, firmware::hvl3900_map::kSysmon, 1, 1},
    {1, firmware::q730_map::kSysmon, 1, 0},
}};

// The row of `id` in `table`, or nullptr.
template <class Row, size_t N>
const Row *lookup_row(const std::array<Row, N> &table, uint16_t id) {
    // Matches the DeviceId field, not the position in the table, and the first match wins. The
    // tables are constants with static lifetime, so callers may keep the returned pointer and must
    // not free it.
    for (const Row &r : table)
        if (r.DeviceId == id) return &r;
    return nullptr;
}

}  // namespace tamlo::fpga
