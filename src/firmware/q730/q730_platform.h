// The Q730 board platform beneath the AD9361 driver: the board's SPI transfer over the SPI
// controller, and the programming of the AD5683 (VCXO tuning DAC) and the ADF4002 (reference PLL).
#pragma once

#include <cstdint>

#include "firmware/q730/ad9361_para.h"

namespace tamlo::q730 {

constexpr uint32_t kSpiMaxBytes = 20;       // the longest transfer the board makes
constexpr uint32_t kAuxdacFullScaleMv = 3300;
constexpr uint32_t kVcxoHz = 25'000'000;    // the board's reference oscillator
constexpr uint32_t kPfdLimitHz = 2'999'999; // the ADF4002 phase detector runs at most this fast
constexpr uint32_t kAdf4002MaxN = 0x1FFF, kAdf4002MaxR = 0x3FFF;

// Slave-select pattern of a chip id (active-low lines: 0 AD9361, 1 AD5683, 2 ADF4002).
constexpr uint32_t spi_select_pattern(uint8_t chip) {
    return chip == kAd9361Chip ? 6 : chip == kAd5683Chip ? 5 : chip == kAdf4002Chip ? 3 : 7;
}

// (Re)initialises the board's SPI controller of `device_id` in clock phase 1 (the AD9361) or 0
// (the small chips). Always 0.
int _spi_init(uint16_t device_id, uint32_t clock_phase, uint32_t unused = 0);
// Full-duplex transfer of n bytes in place: 0, or -110 when the controller never reports a byte
// done (the transaction is abandoned, logged).
int _spi_read(const spi_record *spi, uint8_t *buf, uint32_t n);
// m bytes out, then q bytes clocked in (the last q received bytes): 0, -110, or -22 when m + q
// exceeds the board's 20-byte transfer.
int _spi_write_then_read(const spi_record *spi, const uint8_t *out, uint32_t m, uint8_t *in, uint32_t q);
// Three bytes, most significant first.
int _spi_write24(const spi_record *spi, uint32_t word);
// Sets the AD5683 output to `mv` millivolts: 0, or -1 above full scale (nothing sent).
int _auxdac_update_register(const spi_record *spi, uint32_t mv);
// Output three-stated (flag set) or driven.
int _auxdac_pd_register(const spi_record *spi, uint32_t three_state);
// Programs the ADF4002: charge pump off when the VCXO runs free (`internal` set), and the counters.
int _adf4002_config(const spi_record *spi, uint32_t internal, uint16_t ncount, uint16_t rcount);
// The counters that lock the 25 MHz VCXO to a reference of `ref_hz`: 0, or -1 (logged, outputs
// untouched) for a reference of 0 or of 2^31 Hz and more, or counters that do not fit the chip.
int _adf4002_calc_gcd(uint32_t ref_hz, uint16_t *ncount, uint16_t *rcount);
// Greatest common divisor, binary method; Stein(a, 0) = a.
uint32_t Stein(uint32_t a, uint32_t b);

// The AD9361 driver's board hooks: its SPI transfer and its reset pin.
int ad9361_board_spi(ad9361::ad9361_spi_dev *spi, const uint8_t *out, uint8_t m, uint8_t *in, uint8_t q);
void ad9361_board_reset_pin(int pin, int level);

}  // namespace tamlo::q730
