/*
 * Sets direction and level of single GPIO pins by rewriting one bit of a 32-bit block register.
 * The configuration row from _gpio_init is the only state passed between calls; a null row is
 * logged and nothing is written.
 */
#include "firmware/fpga/platform_gpio.h"

#include "common/log.h"
#include "firmware/window.h"

using namespace tamlo::fpga;

namespace {
void update_bit(uint32_t address, uint32_t pin, bool set) {
    // The pin number picks the register in the caller and the bit here: pin 37 is bit 5 of the
    // second channel.
    const uint32_t bit = 1u << (pin % 32);
    const uint32_t reg = callback_reg_recv(address);
    callback_reg_send(address, set ? reg | bit : reg & ~bit);
}
}  // namespace

const XGpio_Config *_gpio_init(uint16_t device_id) { return XGpio_LookupConfig(device_id); }

void _gpio_direction(const XGpio_Config *gpio_config, uint32_t pin, uint32_t output) {
    if (gpio_config == nullptr) {
        TLOG(LOG_ERROR, "_gpio_direction gpio_config addr error\n");
        return;
    }
    const uint32_t reg = pin < 32 ? gpio_reg::kDirection : gpio_reg::kDirection2;
    // A set direction bit means input, so the output flag is inverted.
    update_bit(gpio_config->BaseAddress + reg, pin, output == 0);
}

void _gpio_set_value(const XGpio_Config *gpio_config, uint32_t pin, uint32_t value) {
    if (gpio_config == nullptr) {
        TLOG(LOG_ERROR, "_gpio_set_value gpio_config addr error\n");
        return;
    }
    const uint32_t reg = pin < 32 ? gpio_reg::kData : gpio_reg::kData2;
    update_bit(gpio_config->BaseAddress + reg, pin, value != 0);
}
