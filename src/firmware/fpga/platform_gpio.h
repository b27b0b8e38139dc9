// The board platform's GPIO pins: 0-31 on the first channel, 32 and up on the second (bit pin
// mod 32).
#pragma once

#include <cstdint>

#include "firmware/fpga/xgpio.h"

// The block's configuration row (the handle the boards keep), or nullptr.
const XGpio_Config *_gpio_init(uint16_t device_id);
// Output flag non-zero makes the pin an output. Read-modify-write of the whole register.
void _gpio_direction(const XGpio_Config *gpio_config, uint32_t pin, uint32_t output);
void _gpio_set_value(const XGpio_Config *gpio_config, uint32_t pin, uint32_t value);
