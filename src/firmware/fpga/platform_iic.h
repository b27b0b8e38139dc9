// The board platform's I2C access and the EEPROM's byte access with 16-bit addresses.
#pragma once

#include <cstdint>

#include "firmware/fpga/xiic.h"

namespace tamlo::fpga {
constexpr uint8_t kEepromAddress = 0x50;
constexpr unsigned kIicWriteTries = 2001;
}  // namespace tamlo::fpga

// 0, or 1 ("XIic_LookupConfig failed") when the device id has no row. The third argument has no
// use.
int iic_init(XIic *instance, uint16_t device_id, uint32_t unused);
// 0 when every byte arrived, else 1; no retry.
int i2c_polled_read(XIic *instance, uint8_t device_address, uint8_t *buffer, uint16_t count);
// 0 as soon as one try sent every byte; 1 after 2001 failed tries, the transmit FIFO reset after
// each.
int i2c_polled_write(XIic *instance, uint8_t device_address, uint8_t *data, uint16_t count);
int i2c_read(XIic *instance, uint32_t device_address, uint8_t *buffer, uint32_t count);
int i2c_write(XIic *instance, uint32_t device_address, uint8_t *data, uint32_t count);
// One byte at a 16-bit register address (high byte first on the wire): 0 or 1, logged.
int i2c_reg_read(XIic *instance, uint8_t device_address, uint16_t reg_address, uint8_t *out);
int i2c_reg_write(XIic *instance, uint8_t device_address, uint16_t reg_address, uint8_t value);
