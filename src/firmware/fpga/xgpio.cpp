/*
 * Finds a GPIO block's row by device id for the pin helpers.
 */
#include "firmware/fpga/xgpio.h"

const XGpio_Config *XGpio_LookupConfig(uint16_t device_id) {
    return tamlo::fpga::lookup_row(tamlo::fpga::XGpio_ConfigTable, device_id);
}
