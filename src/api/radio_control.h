// Shared shape of the configuration calls: one command through the device's link, the value packed
// little-endian at the command's width, and the exception barrier every exported call stands behind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "common/log.h"
#include "links/command_table.h"
#include "links/transport.h"
#include "tamlo/tamlo_api.h"

namespace tamlo::radio {

using commands::command;
using commands::command_spec;
using commands::spec;

constexpr int kInvalid = -22;
constexpr int kNoMemory = -12;
constexpr int kUnexpected = -5;
// The result of the calls that reduce every failure to one value.
constexpr int kFailed = -1;

// The one conversion from a link result to the reduced form: success stays 0, any failure -1.
constexpr int reduce_to_failed(int result) { return result >= 0 ? 0 : kFailed; }

// The device's transport, or nullptr for a handle that cannot carry a command.
inline transport_handle *link_of(tamlo_device *device) {
    if (device == nullptr || device->transport == nullptr) return nullptr;
    return device->transport;
}

constexpr uint8_t low_byte(int v) { return static_cast<uint8_t>(static_cast<unsigned>(v) & 0xFFu); }

// A raw set: `value`'s low `width` bytes, little-endian.
int send_raw(transport_handle *link, uint8_t chip, uint8_t number, uint32_t width, uint64_t value);
// A raw get: `value` goes out when send_value is non-zero; the reply's low `width` bytes come back
// in `value` (only on success; on failure `value` keeps what it held).
int recv_raw(transport_handle *link, uint8_t chip, uint8_t number, uint32_t width, uint64_t &value,
             uint8_t send_value);

inline int send(transport_handle *link, uint8_t chip, command c, uint64_t value) {
    const command_spec &s = spec(c);
    return send_raw(link, chip, s.number, s.width, value);
}

inline int recv(transport_handle *link, uint8_t chip, command c, uint64_t &value, uint8_t send_value = 0) {
    const command_spec &s = spec(c);
    return recv_raw(link, chip, s.number, s.width, value, send_value);
}

// Runs one exported call so that no exception crosses the C ABI. `failure` is the call's own
// failure result (-1 for the reducing calls), used for everything but allocation failure in the
// calls that keep errno-style results.
template <class F>
int barrier(const char *name, int failure, F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "%s: out of memory\n", name);
        return failure == kFailed ? kFailed : kNoMemory;
    } catch (...) {
        TLOG(LOG_ERROR, "%s: unexpected failure\n", name);
        return failure;
    }
}

// A one-command getter: the reply, at the command's width, into *out.
template <command C, class T>
int get_plain(const char *name, tamlo_device *device, int chip, T *out) {
    constexpr command_spec s = spec(C);
    static_assert(commands::can_get(s.dir), "not a readable command");
    static_assert(sizeof(T) == s.width, "output type does not match the command's width");
    static_assert(std::is_integral_v<T>);
    return barrier(name, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || out == nullptr) return kInvalid;
        uint64_t v = 0;
        const int r = recv(link, low_byte(chip), C, v);
        if (r >= 0) *out = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
        return r;
    });
}

// A one-command setter: the value's low bytes at the command's width.
template <command C, class T>
int set_plain(const char *name, tamlo_device *device, int chip, T value) {
    constexpr command_spec s = spec(C);
    static_assert(commands::can_set(s.dir), "not a writable command");
    static_assert(std::is_integral_v<T> && sizeof(T) >= s.width);
    return barrier(name, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr) return kInvalid;
        return send(link, low_byte(chip), C, static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value)));
    });
}

}  // namespace tamlo::radio

static_assert(std::is_standard_layout_v<tamlo_datetime> && sizeof(tamlo_datetime) == 12);
static_assert(offsetof(tamlo_datetime, second) == 0 && offsetof(tamlo_datetime, minute) == 1 &&
              offsetof(tamlo_datetime, hour) == 2 && offsetof(tamlo_datetime, day) == 3 &&
              offsetof(tamlo_datetime, month) == 4 && offsetof(tamlo_datetime, year) == 8);
static_assert(std::is_standard_layout_v<tamlo_device> && sizeof(tamlo_device) == 16 + sizeof(void *));
static_assert(offsetof(tamlo_device, reserved) == 0 && offsetof(tamlo_device, nchips) == 8 &&
              offsetof(tamlo_device, nsubdev) == 10 && offsetof(tamlo_device, transport) == 16);
