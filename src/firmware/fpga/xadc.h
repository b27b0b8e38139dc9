// The FPGA die temperature through the system monitor.
#pragma once

#include <cstdint>

#include "firmware/fpga/xsysmon.h"

// Sets the monitor up to convert the temperature channel continuously: 0, or 1 for an id
// without a row.
int xadc_initial(uint16_t device_id, XSysMon *instance);
// Degrees Celsius through `temperature`; always 0.
int xadc_read_temp(float *temperature, XSysMon *instance);
