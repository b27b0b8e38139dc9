// GPS position, date and time, and status. These calls reduce every failure to -1.
#include "api/radio_control.h"

namespace tamlo::radio {
namespace {

constexpr unsigned kHoursEastOfUtc = 8;

constexpr bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr unsigned days_in_month(unsigned month, unsigned year) {
    constexpr uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// The reply holds the date in its low word (year bits 0-15, month 16-23, day 24-31) and the time
// in its high word (hour bits 0-7, minute 8-15, second 16-23).
tamlo_datetime datetime_from_reply(uint64_t reply) {
    const auto date = static_cast<uint32_t>(reply);
    const auto time = static_cast<uint32_t>(reply >> 32);
    unsigned year = date & 0xFFFFu;
    unsigned month = (date >> 16) & 0xFFu;
    unsigned day = (date >> 24) & 0xFFu;
    unsigned hour = time & 0xFFu;

    tamlo_datetime t{};
    t.second = static_cast<uint8_t>((time >> 16) & 0xFFu);
    t.minute = static_cast<uint8_t>((time >> 8) & 0xFFu);
    const bool valid = hour <= 23 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(month, year);
    hour += kHoursEastOfUtc;
    // Only a real date and time rolls over into the next day; anything else is passed on as it came.
    if (valid && hour >= 24) {
        hour -= 24;
        if (++day > days_in_month(month, year)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    t.hour = static_cast<uint8_t>(hour);
    t.day = static_cast<uint8_t>(day);
    t.month = static_cast<uint8_t>(month);
    t.year = year;
    return t;
}

}  // namespace
}  // namespace tamlo::radio

using namespace tamlo::radio;

extern "C" TAMLO_API int tamlo_get_xyz(tamlo_device *device, int chip, double *x, double *y, double *z) {
    return barrier(__func__, kFailed, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || x == nullptr || y == nullptr || z == nullptr) return kFailed;
        const struct {
            command c;
            double *out;
            double scale;
        } words[] = {{command::gps_x, x, 1e7}, {command::gps_y, y, 1e7}, {command::gps_z, z, 1e3}};
        for (const auto &w : words) {
            uint64_t v = 0;
            if (recv(link, low_byte(chip), w.c, v) < 0) return kFailed;
            // The board keeps each coordinate in a signed 32-bit word: west, south and below sea
            // level are negative.
            *w.out = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v))) / w.scale;
        }
        return 0;
    });
}

extern "C" TAMLO_API int tamlo_get_utc(tamlo_device *device, int chip, tamlo_datetime *utc) {
    return barrier(__func__, kFailed, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || utc == nullptr) return kFailed;
        uint64_t v = 0;
        if (recv(link, low_byte(chip), command::gps_utc, v) < 0) return kFailed;
        *utc = datetime_from_reply(v);
        return 0;
    });
}

extern "C" TAMLO_API int tamlo_get_gps_status(tamlo_device *device, int chip, uint64_t *status) {
    return barrier(__func__, kFailed, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || status == nullptr) return kFailed;
        uint64_t v = 0;
        const int r = recv(link, low_byte(chip), command::gps_status, v);
        if (r >= 0) *status = v;
        return reduce_to_failed(r);
    });
}
