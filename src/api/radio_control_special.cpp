// Configuration calls that are more than one plain command: the range getters and the switch
// delays (two commands, stopping at the first failure), transceiver register access, the raw
// extended commands and the per-channel event counters.
#include "api/radio_control.h"

namespace tamlo::radio {
namespace {

// Reads the upper bound first, then the lower; a failed first read skips the second.
template <class T>
int get_range(const char *name, tamlo_device *device, int chip, T *upper, T *lower, command upper_cmd,
              command lower_cmd) {
    // The commands arrive as run-time arguments, so T cannot be checked against their width here
    // as get_plain does. Each caller has to pair an output type with commands of matching width.
    static_assert(std::is_integral_v<T>);
    return barrier(name, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || upper == nullptr || lower == nullptr) return kInvalid;
        uint64_t v = 0;
        // The reply is cut to T's size as an unsigned value and then reinterpreted, so a 32-bit
        // reply of 0xFFFFFFF6 becomes -10 for an int32_t bound.
        int r = recv(link, low_byte(chip), upper_cmd, v);
        if (r < 0) return r;
        *upper = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
        // Cleared so that nothing of the upper bound's reply can carry over into the lower bound.
        v = 0;
        r = recv(link, low_byte(chip), lower_cmd, v);
        // At this point *upper already holds the new bound while *lower keeps its old value, so
        // after an error the pair must not be used as a range.
        if (r < 0) return r;
        *lower = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
        // A positive link result is folded to 0, unlike in the single-command getters, which pass
        // it through.
        return 0;
    });
}

}  // namespace
}  // namespace tamlo::radio

using namespace tamlo::radio;
using enum tamlo::commands::command;

extern "C" TAMLO_API int tamlo_get_sampling_freq_range(tamlo_device *device, int chip, uint32_t *upper,
                                                        uint32_t *lower) {
    return get_range(__func__, device, chip, upper, lower, sampling_freq_upper, sampling_freq_lower);
}
extern "C" TAMLO_API int tamlo_get_tx_freq_range(tamlo_device *device, int chip, uint64_t *upper, uint64_t *lower) {
    return get_range(__func__, device, chip, upper, lower, tx_freq_upper, tx_freq_lower);
}
extern "C" TAMLO_API int tamlo_get_rx_freq_range(tamlo_device *device, int chip, uint64_t *upper, uint64_t *lower) {
    return get_range(__func__, device, chip, upper, lower, rx_freq_upper, rx_freq_lower);
}
// Gains use signed outputs, so bounds below zero survive the conversion in get_range.
extern "C" TAMLO_API int tamlo_get_tx_gain_range(tamlo_device *device, int chip, int32_t *upper, int32_t *lower) {
    return get_range(__func__, device, chip, upper, lower, tx_gain_upper, tx_gain_lower);
}
extern "C" TAMLO_API int tamlo_get_rx_gain_range(tamlo_device *device, int chip, int32_t *upper, int32_t *lower) {
    return get_range(__func__, device, chip, upper, lower, rx_gain_upper, rx_gain_lower);
}

// The two delays are separate commands and nothing is rolled back: if the second one fails, the
// device has already been sent the new `before` value.
extern "C" TAMLO_API int fenrik_set_trxsw_delay(tamlo_device *device, int chip, uint32_t before, uint32_t after) {
    return barrier(__func__, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr) return kInvalid;
        int r = send(link, low_byte(chip), trxsw_delay_before, before);
        if (r < 0) return r;
        r = send(link, low_byte(chip), trxsw_delay_after, after);
        return r < 0 ? r : 0;
    });
}

// `data` is checked before the link, so that even a call without a usable device can leave the
// all-ones marker in *data.
extern "C" TAMLO_API int tamlo_get_rfchip_reg(tamlo_device *device, int chip, uint32_t address, uint32_t *data) {
    return barrier(__func__, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (data == nullptr) return kInvalid;
        // A caller that ignores the result still sees an impossible register value.
        *data = 0xFFFFFFFFu;
        if (link == nullptr) return kInvalid;
        // One variable serves both directions: it carries the register address out, which the
        // final argument 1 requests, and the register value back.
        uint64_t v = address;
        const int r = recv(link, low_byte(chip), rfchip_reg_read, v, 1);
        // After a failure `v` still holds the address, so storing it unconditionally would pass
        // the address off as register contents.
        if (r == 0) *data = static_cast<uint32_t>(v);
        return r;
    });
}

// The value travels in the high half and the address in the low half: data 0x12 at address 0x345
// is sent as 0x0000001200000345. `data` is widened before the shift because shifting a 32-bit
// value by 32 is undefined.
extern "C" TAMLO_API int tamlo_set_rfchip_reg(tamlo_device *device, int chip, uint32_t address, uint32_t data) {
    return barrier(__func__, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr) return kInvalid;
        return send(link, low_byte(chip), rfchip_reg_write, (uint64_t{data} << 32) | address);
    });
}

// *value is both input and output and is read even when send_value is 0, so the caller has to
// initialise it. Only the low bytes of `cmd` and `send_value` count: command 0x123 goes out as
// 0x23, and a send_value of 256 becomes 0 and sends nothing.
extern "C" TAMLO_API int tamlo_get_extend_cmd(tamlo_device *device, int chip, int cmd, uint64_t *value,
                                               int send_value) {
    return barrier(__func__, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || value == nullptr) return kInvalid;
        uint64_t v = *value;
        const int r = recv_raw(link, low_byte(chip), low_byte(cmd), tamlo::commands::kExtendCmdWidth, v,
                               low_byte(send_value));
        // On failure the caller's value stays as it was passed in.
        if (r >= 0) *value = v;
        return r;
    });
}

// Bypasses the command table: the number is the low byte of `cmd`, with no check that it is known
// or writable, and the width is the fixed one for extended commands.
extern "C" TAMLO_API int tamlo_set_extend_cmd(tamlo_device *device, int chip, int cmd, uint64_t value) {
    return barrier(__func__, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr) return kInvalid;
        return send_raw(link, low_byte(chip), low_byte(cmd), tamlo::commands::kExtendCmdWidth, value);
    });
}

// There is no chip parameter, because the channel takes its place in the command. `cmd` selects
// the counter, but the reply width is taken from channel_event whatever `cmd` is, so it suits only
// commands with replies of that width.
extern "C" TAMLO_API int tamlo_get_channel_event(tamlo_device *device, int cmd, int channel, uint32_t *count) {
    return barrier(__func__, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || count == nullptr) return kInvalid;
        uint64_t v = 0;
        // The chip byte carries the 1-based channel; the PCIe links turn it into a pair.
        const int r = recv_raw(link, low_byte(channel), low_byte(cmd), spec(channel_event).width, v, 0);
        if (r >= 0) *count = static_cast<uint32_t>(v);
        return r;
    });
}
