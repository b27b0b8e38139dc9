// Loading and validating the RX and TX FIR filters.
#include "ad9361/ad9361.h"

namespace tamlo::ad9361 {

// Loads FIR taps into the chip and checks whether the filters in use fit the clock rates. The load
// holds the chip in alert, takes the rate factor from phy, which must be set beforehand, and
// records the tap count there. ad9361_validate_enable_fir later weighs that count against a
// planned clock chain, and programs the chain once the checks pass.
int ad9361_load_fir_filter_coef(ad9361_rf_phy *phy, uint8_t dest, int32_t gain_db, uint32_t ntaps,
                                const int16_t *coef, uint32_t coef_len) {
    if (ntaps < 1 || ntaps > 128 || ntaps % 16 != 0 || coef == nullptr || coef_len < ntaps) return -22;
    ad9361_spi_dev *spi = phy->spi;
    const bool rx = dest & 0x80;
    ad9361_ensm_force_state(phy, ENSM_STATE_ALERT);
    // The tap count is stored in blocks of 16 less one, above the two channel bits: 128 taps for
    // both channels give 0xE0 | 0x18 = 0xF8.
    uint32_t conf = ((ntaps / 16 - 1) << 5) | ((dest & 3u) << 3);
    const uint32_t rate_reg = rx ? 0x003 : 0x002;
    const uint32_t base = rx ? 0x0F0 : 0x060;
    if (rx) {
        // Gains of -12, -6, 0 and 6 dB become codes 3, 2, 1 and 0.
        ad9361_spi_write(spi, 0x0F6, static_cast<uint32_t>(((gain_db + 12) / 6 & 3) ^ 3));
        phy->rx_fir_ntaps = static_cast<uint8_t>(ntaps);
    } else {
        phy->tx_fir_ntaps = static_cast<uint8_t>(ntaps);
        if (gain_db == -6) conf |= 0x01;
    }
    // The FIR runs only while its rate code says so; the old code comes back after the load.
    const int saved = ad9361_spi_readf(spi, rate_reg, 0x03);
    const uint8_t factor = rx ? phy->rx_fir_dec : phy->tx_fir_int;
    ad9361_spi_writef(spi, rate_reg, 0x03, factor == 4 ? 3u : factor);

    ad9361_spi_write(spi, base + 5, conf | 0x02);
    for (uint32_t i = 0; i < ntaps; ++i) {
        // The unsigned cast keeps a negative tap's bit pattern: -2 goes out as 0xFE, then 0xFF.
        const uint16_t tap = static_cast<uint16_t>(coef[i]);
        ad9361_spi_write(spi, base + 0, i);
        ad9361_spi_write(spi, base + 1, tap & 0xFF);
        ad9361_spi_write(spi, base + 2, tap >> 8);
        ad9361_spi_write(spi, base + 5, conf | 0x06);
        ad9361_spi_write(spi, base + 4, 0);
        ad9361_spi_write(spi, base + 4, 0);
    }
    ad9361_spi_write(spi, base + 5, conf | 0x02);
    ad9361_spi_write(spi, base + 5, conf);
    if (saved >= 0) ad9361_spi_writef(spi, rate_reg, 0x03, static_cast<uint32_t>(saved));
    ad9361_ensm_restore_prev_state(phy);
    return 0;
}

int ad9361_validate_enable_fir(ad9361_rf_phy *phy) {
    const bool tx_fir = !phy->bypass_tx_fir, rx_fir = !phy->bypass_rx_fir;
    auto factor_ok = [](uint8_t f) { return f == 1 || f == 2 || f == 4; };
    if (tx_fir && (!factor_ok(phy->tx_fir_int) || (phy->tx_fir_int == 1 && phy->tx_fir_ntaps > 64))) return -22;
    if (rx_fir && !factor_ok(phy->rx_fir_dec)) return -22;

    uint32_t rx[6] = {}, tx[6] = {};
    const uint32_t rate = clk_get_rate(phy, phy->ref_clk_scale[CLK_TX_SAMPLE]);
    int ret = ad9361_calculate_rf_clock_chain(phy, rate, static_cast<uint32_t>(phy->rate_governor), rx, tx);
    if (ret < 0) {
        // If the present rate has no chain with these filters, a low default rate is tried
        // instead.
        ret = ad9361_calculate_rf_clock_chain(phy, phy->rate_governor ? 1'500'000 : 1'000'000,
                                              static_cast<uint32_t>(phy->rate_governor), rx, tx);
        if (ret < 0) return ret;
    }
    if (tx_fir) {
        if (tx[TX_SAMPL_FREQ] == 0) return -22;
        // Sixteen taps are allowed per DAC cycle in a sample: 245.76 MHz over 30.72 MHz allows
        // 128.
        if (tx[DAC_FREQ] / tx[TX_SAMPL_FREQ] * 16 < phy->tx_fir_ntaps) return -22;
    }
    if (rx_fir) {
        if (rx[RX_SAMPL_FREQ] == 0) return -22;
        // RX counts half the ADC rate unless the first stage divides by one, so 245.76 MHz allows
        // 64 taps at 30.72 MHz.
        const uint32_t e = rx[ADC_FREQ] == rx[R2_FREQ] ? rx[ADC_FREQ] : rx[ADC_FREQ] / 2;
        if (e / rx[RX_SAMPL_FREQ] * 16 < phy->rx_fir_ntaps) return -22;
    }
    ret = ad9361_set_trx_clock_chain(phy, rx, tx);
    if (ret < 0) return ret;
    return ad9361_update_rf_bandwidth(phy, phy->current_rx_bw_hz, phy->current_tx_bw_hz);
}

}  // namespace tamlo::ad9361
