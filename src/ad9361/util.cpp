// Driver helpers (channel map, reset, channel enables, RF clock unit, limits) and integer utilities.
#include <cstdlib>

#include "ad9361/ad9361.h"
#include "common/delay.h"

namespace tamlo::ad9361 {

namespace {
ad9361_reset_pin_hook g_reset_pin_hook = nullptr;
// Zero means that no allocation failure is armed.
uint32_t g_zmalloc_fail_countdown = 0;
}  // namespace

void ad9361_set_reset_pin_hook(ad9361_reset_pin_hook hook) { g_reset_pin_hook = hook; }

uint32_t ad9361_1rx1tx_channel_map(ad9361_rf_phy *phy, bool is_tx, uint32_t channel) {
    if (phy->pdata->two_rx_two_tx) return channel;
    const uint8_t which = is_tx ? phy->pdata->tx_num_1r1t : phy->pdata->rx_num_1r1t;
    // With a single channel per direction, channel 1 becomes 2 when the second one is the one in
    // use.
    return which == 2 ? channel + 1 : channel;
}

int ad9361_reset(ad9361_rf_phy *phy) {
    const int32_t pin = phy->pdata->gpio_reset;
    // A negative pin number means no reset line, and the reset then goes through register 0x000.
    if (pin >= 0) {
        if (g_reset_pin_hook == nullptr) return -19;
        g_reset_pin_hook(pin, 0);
        // The line is held low for 1 ms, and the second wait gives the chip time before the
        // caller's first access.
        mdelay(1);
        g_reset_pin_hook(pin, 1);
        mdelay(1);
        return 0;
    }
    ad9361_spi_write(phy->spi, 0x000, 0x81);
    ad9361_spi_write(phy->spi, 0x000, 0x00);
    // The register reset still returns -19, so callers can tell that no pin was driven.
    return -19;
}

namespace {
int en_dis(ad9361_rf_phy *phy, uint32_t reg, uint32_t channels, uint32_t value) {
    if ((channels & 3u) == 0) return -22;
    // Channel bits 0 and 1 select register bits 6 and 7, and value is a field value rather than a
    // flag. Channel 2 with value 1 sets 0x80; for channels 3, value 3 sets both bits but value 1
    // sets only bit 6.
    return ad9361_spi_writef(phy->spi, reg, (channels << 6) & 0xC0u, value);
}
}  // namespace

int ad9361_en_dis_tx(ad9361_rf_phy *phy, uint32_t tx_if, uint32_t enable) { return en_dis(phy, 0x002, tx_if, enable); }
int ad9361_en_dis_rx(ad9361_rf_phy *phy, uint32_t rx_if, uint32_t enable) { return en_dis(phy, 0x003, rx_if, enable); }

// Halving lets 6 GHz fit in 32 bits, at the cost of the last hertz of an odd frequency.
uint32_t ad9361_to_clk(uint64_t freq) { return static_cast<uint32_t>(freq / 2); }
uint64_t ad9361_from_clk(uint32_t freq) { return uint64_t{freq} * 2; }

uint32_t ad9361_validate_rf_bw(ad9361_rf_phy *phy, uint32_t bw) {
    const uint32_t limit = phy->device_variant == 2 ? 20'000'000u : 56'000'000u;
    return bw > limit ? limit : bw;
}

int ad9361_validate_rfpll(ad9361_rf_phy *phy, uint64_t freq) {
    const bool narrow = phy->device_variant == 2;
    const uint64_t lo = narrow ? 325'000'000ull : 70'000'000ull;
    const uint64_t hi = narrow ? 3'800'000'000ull : 6'000'000'000ull;
    return (freq < lo || freq > hi) ? -22 : 0;
}

uint32_t int_sqrt(uint32_t x) {
    if (x < 2) return x;
    uint32_t result = 0;
    // Each step settles one bit of the root, rounded down. For 10, m = 4 leaves x = 6 and result =
    // 4, then m = 1 leaves result = 3.
    for (uint32_t m = 1u << 30; m > 0; m >>= 2) {
        if (x >= result + m) {
            x -= result + m;
            result = result / 2 + m;
        } else {
            result /= 2;
        }
    }
    return result;
}

int32_t ilog2(int32_t x) {
    const uint32_t v = static_cast<uint32_t>(x);
    // Zero is handled apart because __builtin_clz is undefined for it; a negative input gives 31.
    return v == 0 ? 0 : 31 - __builtin_clz(v);
}

uint64_t do_div(uint64_t *n, uint64_t base) {
    if (base == 0) return 0;  // dividend left as it is
    // The remainder must be taken before the quotient replaces the dividend.
    const uint64_t rem = *n % base;
    *n /= base;
    return rem;
}

// __builtin_ctz is undefined for zero, so an empty word gives 31.
uint32_t _find_first_bit(uint32_t word) { return word == 0 ? 31u : static_cast<uint32_t>(__builtin_ctz(word)); }

void *zmalloc(size_t size) {
    // An armed count of 3 lets two allocations through and fails the third; the counter is then
    // zero, so later calls allocate normally.
    if (g_zmalloc_fail_countdown != 0 && --g_zmalloc_fail_countdown == 0) return nullptr;
    return std::calloc(1, size);
}

void ad9361_zmalloc_fail_at(uint32_t n) { g_zmalloc_fail_countdown = n; }

}  // namespace tamlo::ad9361
