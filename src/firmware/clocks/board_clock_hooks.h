// What the clock and link drivers need from the HVL3900 board, which they may not include:
// process-wide hooks the board fills at bring-up (tests fill their own).
#pragma once

#include <cstdint>

#include "firmware/fpga/platform_drivers.h"
#include "firmware/fpga/xgpio.h"

struct lane_clocks_khz {
    uint32_t device_clock;  // the transceiver's device clock
    uint32_t tx_iq_rate;    // the first Tx profile's input rate
    uint32_t rx_iq_rate;    // the first Rx profile's output rate
};

struct board_clock_hooks {
    uint32_t (*get_axi_lite_addr)();
    const XGpio_Config *(*get_hvl3900_gpio_config)();
    spi_desc *(*get_spi_desc_lmkrf)();
    uint32_t (*get_headless_flag)();
    lane_clocks_khz (*lane_clocks)();
};

// Copies the hooks; nullptr removes them.
void set_board_clock_hooks(const board_clock_hooks *hooks);

namespace tamlo::clocks {
// The installed hooks with every slot filled, or nullptr after logging
// "board clock hooks not installed".
const board_clock_hooks *installed_hooks();
}  // namespace tamlo::clocks
