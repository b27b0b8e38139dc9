// The board platform's SPI descriptor: one per chip on a SPI controller.
#pragma once

#include <cstdint>

#include "firmware/fpga/xspi.h"

struct spi_init_param {
    uint16_t device_id;     // the controller's configuration row
    uint32_t max_speed_hz;  // not programmable through this controller; kept for the record
    uint32_t mode;          // SPI mode 0-3
    uint8_t chip_select;    // one-hot slave mask: 1 = slave 0, 2 = slave 1, 4 = slave 2
    uint32_t flags;
};

struct spi_desc {
    uint32_t mode;
    uint8_t chip_select;
    uint32_t flags;
    XSpi instance;
};

// 0, or -1 when the device id has no configuration row.
int spi_init(spi_desc *desc, const spi_init_param *param);
int spi_remove(spi_desc *desc);
// In place: the received bytes replace the sent ones. Always 0 (the driver's status is not
// passed on).
int spi_write_and_read(spi_desc *desc, uint8_t *data, uint16_t bytes_number);

namespace tamlo::fpga {
// The options a descriptor's mode asks for: master, plus clock polarity / phase from mode bits.
uint32_t spi_mode_options(uint32_t mode);
}  // namespace tamlo::fpga
