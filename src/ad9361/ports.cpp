// The digital data port and the RF port selection.
#include "ad9361/ad9361.h"

namespace tamlo::ad9361 {

int ad9361_pp_port_setup(ad9361_rf_phy *phy, bool restore_c3) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    if (restore_c3) return ad9361_spi_write(spi, 0x012, pd->port_conf2);
    // LVDS has no single-rate, half-duplex or single-port modes; a full port no half-duplex ones.
    if (pd->port_conf2 & 0x10) pd->port_conf2 &= static_cast<uint8_t>(~0x2C);
    if (pd->port_conf2 & 0x02) pd->port_conf2 &= static_cast<uint8_t>(~0x0C);
    ad9361_spi_write(spi, 0x010, pd->port_conf0);
    ad9361_spi_write(spi, 0x011, pd->port_conf1);
    ad9361_spi_write(spi, 0x012, pd->port_conf2);
    ad9361_spi_write(spi, 0x006, pd->rx_clk_data_delay);
    ad9361_spi_write(spi, 0x007, pd->tx_clk_data_delay);
    ad9361_spi_write(spi, 0x03C, pd->lvds_bias_ctrl);
    ad9361_spi_write(spi, 0x03D, pd->lvds_invert1);
    ad9361_spi_write(spi, 0x03E, pd->lvds_invert2);
    if (pd->rx_phase_invert || (pd->port_conf1 & 0x20)) {
        ad9361_spi_writef(spi, 0x011, 0x20, 1);
        ad9361_spi_writef(spi, 0x189, 0x20, 0);
    }
    return 0;
}

int ad9361_rf_port_setup(ad9361_rf_phy *phy, bool is_out, uint32_t rx_inputs, uint32_t txb) {
    ad9361_spi_dev *spi = phy->spi;
    if (rx_inputs > 11) return -22;
    if (!is_out) {
        if (rx_inputs > 8) {
            ad9361_spi_writef(spi, 0x057, 0x0C, ~rx_inputs & 3);
            ad9361_spi_writef(spi, 0x06E, 0x20, rx_inputs & 1);
            return ad9361_spi_writef(spi, 0x06E, 0x80, (rx_inputs >> 1) & 1);
        }
        ad9361_spi_writef(spi, 0x057, 0x0C, 3);
        ad9361_spi_writef(spi, 0x06E, 0xA0, 0);
    } else if (rx_inputs > 8) {
        // Ports 9-11 exist only as inputs: their bit would land on the TX port's.
        return -22;
    }
    const uint32_t rx = rx_inputs < 3 ? 3u << (2 * rx_inputs) : 1u << (rx_inputs - 3);
    return ad9361_spi_write(spi, 0x004, rx | (txb ? 0x40u : 0u));
}

}  // namespace tamlo::ad9361
