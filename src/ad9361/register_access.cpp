// Register access of the chip over the board's SPI transfer: single, burst and masked.
#include "ad9361/ad9361.h"

#include "common/delay.h"

namespace tamlo::ad9361 {

namespace {

// While this is null, register access in this namespace ends in kNoDevice before anything is sent.
ad9361_spi_hook g_spi_hook = nullptr;

constexpr uint32_t kWrite = 0x8000;
constexpr int kNoDevice = -19;
constexpr int kInvalid = -22;
constexpr int kTimedOut = -110;

// Instruction word: write flag, byte count minus one in bits 14-12, a 10-bit register address.
uint16_t instruction(bool write, uint32_t count, uint32_t reg) {
    // The three count bits hold 1 to 8 as 0 to 7, so callers check the count first; zero would
    // wrap to 7. A five-byte write at 0x235 gives 0x8000 | 4 << 12 | 0x235 = 0xC235.
    return static_cast<uint16_t>((write ? kWrite : 0u) | ((count - 1u) & 7u) << 12 | (reg & 0x3FFu));
}

int transfer(ad9361_spi_dev *spi, const uint8_t *out, uint8_t out_count, uint8_t *in, uint8_t in_count) {
    if (g_spi_hook == nullptr) return kNoDevice;
    return g_spi_hook(spi, out, out_count, in, in_count);
}

}  // namespace

void ad9361_set_spi_hook(ad9361_spi_hook hook) { g_spi_hook = hook; }

int ad9361_spi_readm(ad9361_spi_dev *spi, uint32_t reg, uint8_t *rbuf, uint32_t num) {
    if (num < 1 || num > 8) return kInvalid;
    const uint16_t cmd = instruction(false, num, reg);
    // The instruction word goes out high byte first.
    const uint8_t out[2] = {static_cast<uint8_t>(cmd >> 8), static_cast<uint8_t>(cmd & 0xFF)};
    return transfer(spi, out, 2, rbuf, static_cast<uint8_t>(num));
}

int ad9361_spi_read(ad9361_spi_dev *spi, uint32_t reg) {
    uint8_t value = 0;
    const int ret = ad9361_spi_readm(spi, reg, &value, 1);
    // A register byte is 0 to 255, so a negative result can only be an error code.
    return ret < 0 ? ret : value;
}

int ad9361_spi_writem(ad9361_spi_dev *spi, uint32_t reg, const uint8_t *tbuf, uint32_t num) {
    if (num < 1 || num > 8) return kInvalid;
    const uint16_t cmd = instruction(true, num, reg);
    // Two instruction bytes plus the largest burst of eight fill this buffer exactly, which is why
    // the count is checked first.
    uint8_t out[10] = {static_cast<uint8_t>(cmd >> 8), static_cast<uint8_t>(cmd & 0xFF)};
    for (uint32_t i = 0; i < num; ++i) out[2 + i] = tbuf[i];
    return transfer(spi, out, static_cast<uint8_t>(2 + num), nullptr, 0);
}

int ad9361_spi_write(ad9361_spi_dev *spi, uint32_t reg, uint32_t val) {
    const uint8_t b = static_cast<uint8_t>(val);
    return ad9361_spi_writem(spi, reg, &b, 1);
}

int ad9361_spi_write_m1(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t offset, uint32_t val) {
    if (mask == 0) return kInvalid;
    const int old = ad9361_spi_read(spi, reg);
    // Stopping here keeps an error code from being written back as the bits outside the mask.
    if (old < 0) return old;
    // With old 0x5A, mask 0xF0, offset 4 and val 7 this gives 0x0A | 0x70 = 0x7A. Bits of val that
    // do not fit the mask are dropped.
    const uint32_t next = (static_cast<uint32_t>(old) & ~mask) | ((val << offset) & mask);
    return ad9361_spi_write(spi, reg, next);
}

int ad9361_spi_writef(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t val) {
    return ad9361_spi_write_m1(spi, reg, mask, _find_first_bit(mask), val);
}

int ad9361_spi_readf(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask) {
    if (mask == 0) return kInvalid;
    const int v = ad9361_spi_read(spi, reg);
    if (v < 0) return v;
    // The field comes back right-aligned: 0x7A under mask 0xF0 reads as 7.
    return static_cast<int>((static_cast<uint32_t>(v) & mask) >> _find_first_bit(mask));
}

namespace {

// A failed read counts as "not yet": its negative code never stands in for register bits.
int poll(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t want, uint32_t count, uint32_t interval_us) {
    for (uint32_t i = 0; i < count; ++i) {
        // The wait falls only between reads, so a condition that already holds returns without
        // delay.
        if (i > 0) udelay(interval_us);
        const int v = ad9361_spi_read(spi, reg);
        if (v < 0) continue;
        if ((static_cast<uint32_t>(v) & mask) == want) return 0;
    }
    // A zero count, or reads that all fail, also end here.
    return kTimedOut;
}

}  // namespace

int ad9361_poll_set(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t count, uint32_t interval_us) {
    return poll(spi, reg, mask, mask, count, interval_us);
}

int ad9361_poll_clear(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t count, uint32_t interval_us) {
    return poll(spi, reg, mask, 0, count, interval_us);
}

int ad9361_poll_value(ad9361_spi_dev *spi, uint32_t reg, uint32_t mask, uint32_t value, uint32_t count,
                      uint32_t interval_us) {
    // Bits of value outside the mask must go, because the masked register could never equal them
    // and the poll would run to its timeout.
    return poll(spi, reg, mask, value & mask, count, interval_us);
}

}  // namespace tamlo::ad9361
