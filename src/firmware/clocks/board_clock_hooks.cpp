/*
 * Keeps one process-wide copy of the board's hooks and hands it out only when all five slots are
 * filled, so a driver that gets a non-null pointer can call them without testing each.
 */
#include "firmware/clocks/board_clock_hooks.h"

#include "common/log.h"

namespace {
board_clock_hooks g_hooks{};
bool g_installed = false;
}  // namespace

void set_board_clock_hooks(const board_clock_hooks *hooks) {
    g_installed = hooks != nullptr;
    g_hooks = hooks ? *hooks : board_clock_hooks{};
}

namespace tamlo::clocks {
const board_clock_hooks *installed_hooks() {
    const board_clock_hooks &h = g_hooks;
    if (!g_installed || !h.get_axi_lite_addr || !h.get_hvl3900_gpio_config || !h.get_spi_desc_lmkrf ||
        !h.get_headless_flag || !h.lane_clocks) {
        TLOG(LOG_ERROR, "board clock hooks not installed\n");
        return nullptr;
    }
    return &h;
}
}  // namespace tamlo::clocks
