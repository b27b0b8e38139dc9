/*
 * Ties one chip's SPI mode and slave mask to a controller instance. spi_init must succeed first,
 * since it brings the controller up and starts it; spi_write_and_read then sets mode and slave
 * again before every exchange.
 */
#include "firmware/fpga/platform_drivers.h"

#include "firmware/window.h"

namespace tamlo::fpga {
// Mode bit 1 is the clock polarity and bit 0 the phase: mode 2 gives 0x03, mode 3 gives 0x07.
uint32_t spi_mode_options(uint32_t mode) {
    uint32_t options = kSpiOptMaster;
    if (mode & 0x2) options |= kSpiOptClockActiveLow;
    if (mode & 0x1) options |= kSpiOptClockPhase;
    return options;
}
}  // namespace tamlo::fpga

using namespace tamlo::fpga;

int spi_init(spi_desc *desc, const spi_init_param *param) {
    desc->mode = param->mode;
    desc->chip_select = param->chip_select;
    desc->flags = param->flags;
    // Any status but success ends here as -1, a controller already started through this instance
    // included.
    if (XSpi_Initialize(&desc->instance, param->device_id) != kStSuccess) return -1;
    XSpi_SetOptions(&desc->instance, spi_mode_options(desc->mode));
    // Has to come before the write below, because XSpi_Start itself turns the global interrupt
    // enable on.
    XSpi_Start(&desc->instance);
    // Polled: no interrupt is ever serviced.
    callback_reg_send(desc->instance.BaseAddr + spi_reg::kGlobalIntrEnable, 0);
    return 0;
}

int spi_remove(spi_desc *desc) {
    (void)desc;
    return 0;
}

int spi_write_and_read(spi_desc *desc, uint8_t *data, uint16_t bytes_number) {
    // Descriptors of other chips may share the controller and leave their own clock mode in its
    // control register.
    XSpi_SetOptions(&desc->instance, spi_mode_options(desc->mode));
    XSpi_SetSlaveSelect(&desc->instance, desc->chip_select);
    XSpi_Transfer(&desc->instance, data, data, bytes_number);
    return 0;
}
