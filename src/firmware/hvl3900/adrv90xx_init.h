// The board's side of the transceiver: SPI transfers over the SPI controller, the reset pulse,
// the binding of the SPI descriptor and the JESD array to the device record.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"
#include "firmware/fpga/platform_drivers.h"

// One full-duplex transfer of n bytes in the descriptor's mode on its chip select. The write
// receives into its buffer. Both return 0.
int32_t adrv9026_spi_write(spi_desc *desc, uint8_t *buf, uint32_t n);
int32_t adrv9026_spi_read(spi_desc *desc, const uint8_t *tx, uint8_t *rx, uint32_t n);
// Pulses a board GPIO pin high-low-high (the transceiver's reset line is pin 0): 530 ms. 0.
int32_t adrv9026_gpio(uint32_t pin);
// The device record's two head words: halHandle and the board data. 0.
int32_t adrv9026_init_spi(adrv9025_device *device, spi_desc *desc, void *jesd);
// Called by the firmware context after the board came up; nothing to do.
int32_t adrv90xx_cfg_9026();
