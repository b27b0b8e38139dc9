/*
 * Carries out the board-level work behind the transceiver driver: SPI transfers, the reset pulse
 * and the binding of board data to the device record.
 */
#include "firmware/hvl3900/adrv90xx_init.h"

#include "common/delay.h"
#include "common/log.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/hvl3900/adrv902x_ctx.h"

namespace {

void transfer(spi_desc *desc, uint8_t *tx, uint8_t *rx, uint32_t n) {
    // Mode and chip select are set again before each transfer, so none depends on what an earlier
    // one left behind.
    XSpi_SetOptions(&desc->instance, tamlo::fpga::spi_mode_options(desc->mode));
    XSpi_SetSlaveSelect(&desc->instance, desc->chip_select);
    XSpi_Transfer(&desc->instance, tx, rx, n);
}

}  // namespace

int32_t adrv9026_spi_write(spi_desc *desc, uint8_t *buf, uint32_t n) {
    transfer(desc, buf, buf, n);
    return 0;
}

int32_t adrv9026_spi_read(spi_desc *desc, const uint8_t *tx, uint8_t *rx, uint32_t n) {
    // The driver only reads from its send buffer.
    transfer(desc, const_cast<uint8_t *>(tx), rx, n);
    return 0;
}

int32_t adrv9026_gpio(uint32_t pin) {
    const XGpio_Config *gpio = get_hvl3900_gpio_config();
    TLOG(LOG_INFO, "adrv9026_gpio\r\n");
    mdelay(10);
    _gpio_set_value(gpio, pin, 1);
    mdelay(10);
    _gpio_set_value(gpio, pin, 0);
    mdelay(10);
    _gpio_set_value(gpio, pin, 1);
    mdelay(500);
    return 0;
}

int32_t adrv9026_init_spi(adrv9025_device *device, spi_desc *desc, void *jesd) {
    // The fmc_ hooks cast halHandle back to spi_desc, and adrv90xx_jesdBringup casts boardData to
    // jesd_array, so these exact types must be bound before either runs.
    device->halHandle = desc;
    device->boardData = jesd;
    return 0;
}

int32_t adrv90xx_cfg_9026() { return 0; }
