/*
 * Unpacks six FPGA registers into the caller's record, reading them through the current context's
 * register window, so a context must be installed first. The record is filled even without a fix;
 * the return value tells the two cases apart.
 */
#include "firmware/fpga/board_regs.h"
#include "firmware/q730/main_init_ad9361.h"

namespace tamlo::q730 {

int gps_read_info_ubl(gps_info *info) {
    namespace reg = tamlo::board_reg;
    const uint32_t base = get_ad9361_axi_lite_addr();
    const uint32_t date = reg::read(base, reg::kGpsDate);
    const uint32_t time = reg::read(base, reg::kGpsTime);
    const auto lat = static_cast<int32_t>(reg::read(base, reg::kGpsLatitude));
    const auto lon = static_cast<int32_t>(reg::read(base, reg::kGpsLongitude));
    const auto alt = static_cast<int32_t>(reg::read(base, reg::kGpsAltitude));
    const uint32_t status = reg::read(base, reg::kGpsStatus);
    info->raw = uint64_t{time} << 32 | date;
    info->second = static_cast<uint8_t>(time >> 16);
    info->minute = static_cast<uint8_t>(time >> 8);
    info->hour = static_cast<uint8_t>(time);
    info->day = static_cast<uint8_t>(date >> 24);
    info->month = static_cast<uint8_t>(date >> 16);
    info->year = date & 0xFFFF;
    // Positions are signed counts of 1e-7 degree, and integer division truncates toward zero:
    // -125000000 gives lat_deg -12 and lat -12.5, while -5000000 gives lat_deg 0.
    info->lat_deg = lat / 10'000'000;
    info->lat = static_cast<float>(lat / 1e7);
    info->lon_deg = lon / 10'000'000;
    info->lon = static_cast<float>(lon / 1e7);
    info->alt_mm = alt;
    info->alt = static_cast<float>(alt / 1000.0);
    info->status = status;
    const uint32_t fix = status & 0xFF;
    return fix == 2 || fix == 3 ? 1 : 0;
}

}  // namespace tamlo::q730
