// The board's jitter-cleaning clock chip on the SPI controller: register list, SYSREF, holdover,
// reference divider and the reference oscillator's tuning DAC. Every operation returns 0 (SPI
// errors are not reported) unless it says otherwise.
#pragma once

#include <cstdint>

#include "firmware/fpga/platform_drivers.h"

namespace tamlo::lmk {
constexpr uint16_t kReset = 0x000;
constexpr uint16_t kChipId = 0x006;       // reads 0x20 once the list is in
constexpr uint16_t kSysrefSource = 0x139; // 2: from the pulser
constexpr uint16_t kSysrefPulses = 0x13E; // 2-bit code: 1, 2, 4, 8 pulses
constexpr uint16_t kSyncControl = 0x143;
constexpr uint16_t kSysrefDdly = 0x144;
constexpr uint16_t kHoldoverDac = 0x14B;  // bits 1:0 the manual DAC's bits 9:8, 0x1C above
constexpr uint16_t kManualDac = 0x14C;    // the manual DAC's bits 7:0
constexpr uint16_t kClkin1DivHigh = 0x155;
constexpr uint16_t kClkin1DivLow = 0x156;
constexpr uint16_t kSysrefRequest = 0x16A; // 0x40: the request pin runs SYSREF
constexpr uint16_t kPll1Lock = 0x182;      // bit 1
constexpr uint16_t kPll2Lock = 0x183;      // bit 1
constexpr uint8_t kLockBit = 0x02;
constexpr uint16_t kDacReadHigh = 0x184;   // bits 7:6
constexpr uint16_t kDacReadLow = 0x185;
constexpr unsigned kSysrefPin = 5;         // the request pin on the board's GPIO

// One register write word.
constexpr uint32_t word(uint16_t address, uint8_t value) { return (uint32_t{address} & 0x1FFF) << 8 | value; }
int write(spi_desc *desc, uint16_t address, uint8_t value);
}  // namespace tamlo::lmk

int _lmk04828_rf_init(spi_desc *desc);
int lmk04828_update_clkin1(spi_desc *desc, uint32_t frequency_hz);
int lmk04828_update_sysref_pulse(spi_desc *desc);
int lmk04828_set_sysref_shots(spi_desc *desc, uint8_t code);
int lmk04828_set_sysref_sync_shots(spi_desc *desc);
int lmk04828_set_sysref_sync_cont(spi_desc *desc);
int lmk04828_send_sync_pol(spi_desc *desc);
// `count` (low byte) SYSREF requests on the request pin; the pin is left low.
int lmk04828_sysref_ctl(spi_desc *desc, uint32_t count);
int lmk04828_holdover_en(spi_desc *desc, uint32_t on);
int lmk04828_update_man_dac(spi_desc *desc, uint16_t millivolts);
int lmk04828_get_dac_value(spi_desc *desc, uint16_t *millivolts);
// A frame for a 16-bit DAC on the descriptor: -1 above 3300 mV.
int auxdac_update_register(spi_desc *desc, uint32_t millivolts);
