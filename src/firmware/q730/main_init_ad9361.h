// The Q730 board's bring-up, its release, and the GPS report the FPGA keeps.
#pragma once

#include <cstdint>

#include "firmware/q730/ad9361_para.h"

namespace tamlo::q730 {

struct gps_info {
    uint64_t raw;  // register 408 in the high half, 404 in the low half
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint32_t year;
    int32_t lat_deg;
    float lat;
    int32_t lon_deg;
    float lon;
    int32_t alt_mm;
    float alt;  // metres
    uint32_t status;
};

// Brings the board and its AD9361 up: the board context (the current one from then on), or
// nullptr on failure (logged; nothing of it left allocated).
ad9361_para *main_init_ad9361();
// Releases the AD9361 driver records the context holds (not the context).
void ad9361_free(ad9361_para *ctx);
// The VCXO tuning voltage stored in the EEPROM (bytes 0 and 1), 0 when a byte did not arrive.
uint16_t eeprom_read_mv(XIic *iic);
// A stored voltage outside 1200..2000 mV is not trusted: 1482 instead (logged).
uint32_t trusted_mv(uint32_t mv);
// 1 when the receiver has a 2D or 3D fix, else 0.
int gps_read_info_ubl(gps_info *info);

}  // namespace tamlo::q730
