/*
 * Brings up the JESD204B links between the FPGA and the transceiver and reports on their state.
 * jesb_init configures the PHY and both cores under reset, starts SYSREF, then checks the links
 * and reads each lane's buffer adjustment. The smaller functions serve a board that is already up:
 * they check the links, or read and set the receive buffer delay.
 */
#include "firmware/jesd/jesb_init.h"

#include "common/delay.h"
#include "common/log.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/clocks/lmk04828.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/jesd/jesd_phy.h"
#include "firmware/window.h"

using namespace tamlo::jesd;

namespace {

int check_tx(jesd_array *a) {
    // -1 is the only value treated as failure; any other status is passed on to the caller.
    const int st = jesd_status(&a->tx_jesd);
    if (st == -1) {
        TLOG(LOG_ERROR, "tx_jesd is error!\n");
        return -1;
    }
    TLOG(LOG_INFO, "tx_jesd is locking!\n");
    TLOG(LOG_INFO, "tx_jesd status : %d\n", st);
    return st;
}

int check_rx(jesd_array *a) {
    const int st = jesd_status(&a->rx_jesd);
    if (st == -1) {
        TLOG(LOG_ERROR, "rx_jesd is error!\n");
        return -1;
    }
    TLOG(LOG_INFO, "rx_jesd is locking!\n");
    TLOG(LOG_INFO, "rx_jesd status : %d\n", st);
    return st;
}

}  // namespace

// Returns the Rx status, or -1 when the clock hooks are missing, a link is in error or a lane
// gives no reading. Without hooks it leaves before any register access.
int jesb_init(jesd_array *array, jesd_lane_adjust *lanes) {
    const board_clock_hooks *hooks = tamlo::clocks::installed_hooks();
    if (hooks == nullptr) return -1;
    // lane[0] stays 0 until a bring-up has read it, so later calls with the same record keep the
    // delay already programmed.
    if (lanes->lane[0] == 0) jesd_write_rx_buffer_delay(&array->rx_jesd, 8);  // first bring-up

    const uint32_t board = hooks->get_axi_lite_addr();
    TLOG(LOG_INFO, "jesd_array.tx_jesd.base_address=%x\n", array->tx_jesd.base_address);
    TLOG(LOG_INFO, "jesd_array.rx_jesd.base_address=%x\n", array->rx_jesd.base_address);
    TLOG(LOG_INFO, "jesd_array.jesd_phy0_addr.base_address=%x\n", array->jesd_phy0_addr.base_address);
    uint32_t v = 0;
    jesd_read(&array->tx_jesd, core_reg::kVersion, &v);
    TLOG(LOG_INFO, "pjesd_array_rf->tx_jesd.base_address ver=%X\n", v);
    jesd_read(&array->rx_jesd, core_reg::kVersion, &v);
    TLOG(LOG_INFO, "pjesd_array_rf->rx_jesd.base_address ver=%X\n", v);
    TLOG(LOG_INFO, "ver=%X\n", callback_reg_recv(array->jesd_phy0_addr.base_address));
    TLOG(LOG_INFO, "axi_lite_addr=%X\n", board);

    // jesd_rst_addr counts 32-bit registers, hence the 4: index 5 would be byte offset 20.
    const uint32_t reset_reg = board + 4 * array->jesd_rst_addr;
    callback_reg_send(reset_reg, 1);  // the JESD logic held in reset
    TLOG(LOG_INFO, "read pjesd_array_rf->jesd_rst_addr is %X!\n", callback_reg_recv(reset_reg));
    mdelay(10);
    jesd_phy_settings_singlephy(array->jesd_phy0_addr.base_address);  // failures show in the status checks
    jesd_setup(&array->tx_jesd);
    jesd_setup(&array->rx_jesd);
    mdelay(10);
    callback_reg_send(reset_reg, 0);
    mdelay(1);
    TLOG(LOG_INFO, "read pjesd_array_rf->jesd_rst_addr is %X!\n", callback_reg_recv(reset_reg));

    // Continuous SYSREF while the request pin is high.
    lmk04828_set_sysref_sync_cont(hooks->get_spi_desc_lmkrf());
    mdelay(1);
    // Raised only after the cores have left reset, so they are running when SYSREF arrives. The
    // pin is still high on return, also after a failure.
    _gpio_set_value(hooks->get_hvl3900_gpio_config(), tamlo::lmk::kSysrefPin, 1);
    mdelay(100);

    if (check_tx(array) == -1) return -1;
    const int rx_status = check_rx(array);
    if (rx_status == -1) return -1;

    uint8_t delay = 0;
    jesd_read_rx_buffer_delay(&array->rx_jesd, &delay);
    TLOG(LOG_INFO, "jesd_read_rx_buffer_delay = %d\n", delay);
    for (uint32_t lane = 0; lane < 4; ++lane) {
        unsigned reads = 0;
        do {
            mdelay(1);
            // A reading of 0 means none yet. Each try waits 1 ms first, so a silent lane gives up
            // after kLaneAdjustReads tries, and lanes read before it keep their values.
            lanes->lane[lane] = jesd_read_buffer_adjust(&array->rx_jesd, lane);
        } while (lanes->lane[lane] == 0 && ++reads < kLaneAdjustReads);
        if (lanes->lane[lane] == 0) {
            TLOG(LOG_ERROR, "jesb_init lane%d buffer adjust timeout\n", static_cast<int>(lane));
            return -1;
        }
        TLOG(LOG_INFO, "\n");
    }
    return rx_status;
}

// Reduces the two statuses to 0 or -1; after a Tx error the Rx link is not looked at.
int jesd204b_check(jesd_array *array) {
    if (check_tx(array) == -1) return -1;
    return check_rx(array) == -1 ? -1 : 0;
}

uint8_t jesd204b_read_buffer_adj(jesd_array *array) {
    // Preset so that a read which stores nothing yields 0.
    uint8_t delay = 0;
    jesd_read_rx_buffer_delay(&array->rx_jesd, &delay);
    return delay;
}

uint32_t jesd204b_buffer_read(jesd_array *array, uint32_t lane) { return jesd_read_buffer_adjust(&array->rx_jesd, lane); }

// 0 is the only result; jesd204b_read_buffer_adj reads the setting back.
int jesd204b_buffer_adj(jesd_array *array, uint8_t delay) {
    jesd_write_rx_buffer_delay(&array->rx_jesd, delay);
    return 0;
}
