// The one-command configuration calls: each hands its number, the caller's chip and the value at
// the command's width to the device's link, and returns the link's result unchanged.
#include "api/radio_control.h"

namespace tamlo::radio {

namespace {

// Shifting fixes the byte order whatever the host's own order is: 0x1234 becomes 34 12 followed by
// six zero bytes. All eight bytes are filled, so a shorter width simply uses the front of the
// array.
std::array<uint8_t, 8> pack_le(uint64_t value) {
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Rebuilds the number from the first width bytes and stops at eight even for a larger width. The
// upper bits stay zero, so a signed reply needs narrowing to its own width: -5 in four bytes comes
// back as 4294967291 and is -5 again only as an int32_t.
uint64_t unpack_le(const std::array<uint8_t, 8> &bytes, uint32_t width) {
    uint64_t v = 0;
    // The byte is widened before the shift; as a promoted int it could not be shifted by 32 or
    // more.
    for (uint32_t i = 0; i < width && i < bytes.size(); ++i) v |= uint64_t{bytes[i]} << (8 * i);
    return v;
}

}  // namespace

// The low bytes come first, so a width below 8 drops the high part of the value: 0x100000005 at
// width 4 sends 5. The width must not exceed 8, the size of the local array, and the link must not
// keep the pointer after the call returns.
int send_raw(transport_handle *link, uint8_t chip, uint8_t number, uint32_t width, uint64_t value) {
    std::array<uint8_t, 8> bytes = pack_le(value);
    return link->ops.cmd_send(link, chip, number, bytes.data(), width);
}

// value works in both directions: its bytes fill the buffer before the call, and the same buffer
// is then read for the reply. The width must not exceed 8 here either.
int recv_raw(transport_handle *link, uint8_t chip, uint8_t number, uint32_t width, uint64_t &value,
             uint8_t send_value) {
    std::array<uint8_t, 8> bytes = pack_le(value);
    const int r = link->ops.cmd_send_then_recv(link, chip, number, bytes.data(), width, send_value);
    // Zero and positive results count as success. On a negative one the caller's value keeps what
    // it held before the call.
    if (r >= 0) value = unpack_le(bytes, width);
    return r;
}

}  // namespace tamlo::radio

using tamlo::radio::get_plain;
using tamlo::radio::set_plain;
using enum tamlo::commands::command;

// ---- Getters ----

extern "C" TAMLO_API int tamlo_get_tx_lo_freq(tamlo_device *device, int chip, uint64_t *freq) {
    // The template argument alone picks the command, and __func__ has to be written here to carry
    // this function's name instead of the template's.
    return get_plain<tx_lo_freq>(__func__, device, chip, freq);
}
// Uses the same command as both sampling rate setters, so it reads the one rate that either of
// them sets; there is no separate tx rate.
extern "C" TAMLO_API int tamlo_get_tx_sampling_freq(tamlo_device *device, int chip, uint32_t *freq) {
    return get_plain<sampling_freq>(__func__, device, chip, freq);
}
extern "C" TAMLO_API int tamlo_get_tx_rf_bandwidth(tamlo_device *device, int chip, uint32_t *bandwidth) {
    return get_plain<tx_rf_bandwidth>(__func__, device, chip, bandwidth);
}
// Attenuation is unsigned and has one command per transmit channel, so reading both channels of a
// chip takes two calls.
extern "C" TAMLO_API int tamlo_get_tx1_attenuation(tamlo_device *device, int chip, uint32_t *attenuation) {
    return get_plain<tx1_attenuation>(__func__, device, chip, attenuation);
}
extern "C" TAMLO_API int tamlo_get_tx2_attenuation(tamlo_device *device, int chip, uint32_t *attenuation) {
    return get_plain<tx2_attenuation>(__func__, device, chip, attenuation);
}
extern "C" TAMLO_API int tamlo_get_rx_lo_freq(tamlo_device *device, int chip, uint64_t *freq) {
    return get_plain<rx_lo_freq>(__func__, device, chip, freq);
}
extern "C" TAMLO_API int tamlo_get_rx_rf_bandwidth(tamlo_device *device, int chip, uint32_t *bandwidth) {
    return get_plain<rx_rf_bandwidth>(__func__, device, chip, bandwidth);
}
// The mode comes back through a one-byte pointer although the matching setter takes an int; a
// caller must not pass the address of an int and expect all of it to be written.
extern "C" TAMLO_API int tamlo_get_rx1_gain_control_mode(tamlo_device *device, int chip, uint8_t *mode) {
    return get_plain<rx1_gain_control_mode>(__func__, device, chip, mode);
}
extern "C" TAMLO_API int tamlo_get_rx2_gain_control_mode(tamlo_device *device, int chip, uint8_t *mode) {
    return get_plain<rx2_gain_control_mode>(__func__, device, chip, mode);
}
// Gain is signed, unlike attenuation, so negative values are possible and must not be read into an
// unsigned variable.
extern "C" TAMLO_API int tamlo_get_rx1_rf_gain(tamlo_device *device, int chip, int32_t *gain) {
    return get_plain<rx1_rf_gain>(__func__, device, chip, gain);
}
extern "C" TAMLO_API int tamlo_get_rx2_rf_gain(tamlo_device *device, int chip, int32_t *gain) {
    return get_plain<rx2_rf_gain>(__func__, device, chip, gain);
}
extern "C" TAMLO_API int tamlo_get_fpga_temperature(tamlo_device *device, int chip, int32_t *temperature) {
    return get_plain<fpga_temperature>(__func__, device, chip, temperature);
}
extern "C" TAMLO_API int tamlo_get_rx1_rssi(tamlo_device *device, int chip, uint32_t *rssi) {
    return get_plain<rx1_rssi>(__func__, device, chip, rssi);
}
extern "C" TAMLO_API int tamlo_get_rx2_rssi(tamlo_device *device, int chip, uint32_t *rssi) {
    return get_plain<rx2_rssi>(__func__, device, chip, rssi);
}
extern "C" TAMLO_API int tamlo_get_hwbuf_depth(tamlo_device *device, int chip, uint32_t *depth) {
    return get_plain<hwbuf_depth>(__func__, device, chip, depth);
}
// The clock is read as a full 64-bit number. This call does not switch timestamps on;
// tamlo_enable_timestamp does that with a command of its own.
extern "C" TAMLO_API int tamlo_read_timestamp(tamlo_device *device, int chip, uint64_t *now) {
    return get_plain<timestamp>(__func__, device, chip, now);
}
// The caller has no chip to choose here: the question goes to chip 0.
extern "C" TAMLO_API int tamlo_get_model_version(tamlo_device *device, uint32_t *model) {
    return get_plain<model_version>(__func__, device, 0, model);
}

// ---- Setters ----

extern "C" TAMLO_API int tamlo_set_rx_lo_freq(tamlo_device *device, int chip, uint64_t freq) {
    // LO frequencies are 64 bits wide here, while bandwidths and sampling rates are 32, so a
    // variable shared between these calls needs the wider type.
    return set_plain<rx_lo_freq>(__func__, device, chip, freq);
}
extern "C" TAMLO_API int tamlo_set_rx_rf_bandwidth(tamlo_device *device, int chip, uint32_t bandwidth) {
    return set_plain<rx_rf_bandwidth>(__func__, device, chip, bandwidth);
}
// Sends the same command as tamlo_set_tx_sampling_freq. Setting different rx and tx rates is
// therefore not possible with these two calls: the later one decides for both.
extern "C" TAMLO_API int tamlo_set_rx_sampling_freq(tamlo_device *device, int chip, uint32_t freq) {
    return set_plain<sampling_freq>(__func__, device, chip, freq);
}
// The int is handed on as given, with no check of the mode in this wrapper.
extern "C" TAMLO_API int tamlo_set_rx1_gain_control_mode(tamlo_device *device, int chip, int mode) {
    return set_plain<rx1_gain_control_mode>(__func__, device, chip, mode);
}
extern "C" TAMLO_API int tamlo_set_rx2_gain_control_mode(tamlo_device *device, int chip, int mode) {
    return set_plain<rx2_gain_control_mode>(__func__, device, chip, mode);
}
extern "C" TAMLO_API int tamlo_set_rx1_rf_gain(tamlo_device *device, int chip, int32_t gain) {
    return set_plain<rx1_rf_gain>(__func__, device, chip, gain);
}
extern "C" TAMLO_API int tamlo_set_rx2_rf_gain(tamlo_device *device, int chip, int32_t gain) {
    return set_plain<rx2_rf_gain>(__func__, device, chip, gain);
}
// The flag is not reduced to 0 or 1 in this wrapper. The receive and transmit filters have
// separate commands, so switching one does not send anything for the other.
extern "C" TAMLO_API int tamlo_set_rx_fir_en_dis(tamlo_device *device, int chip, int enable) {
    return set_plain<rx_fir_enable>(__func__, device, chip, enable);
}
extern "C" TAMLO_API int tamlo_set_tx_lo_freq(tamlo_device *device, int chip, uint64_t freq) {
    return set_plain<tx_lo_freq>(__func__, device, chip, freq);
}
extern "C" TAMLO_API int tamlo_set_tx_rf_bandwidth(tamlo_device *device, int chip, uint32_t bandwidth) {
    return set_plain<tx_rf_bandwidth>(__func__, device, chip, bandwidth);
}
extern "C" TAMLO_API int tamlo_set_tx_sampling_freq(tamlo_device *device, int chip, uint32_t freq) {
    return set_plain<sampling_freq>(__func__, device, chip, freq);
}
// Addresses the first channel alone. Code that sets both makes two calls and has to check both
// results, since the second can fail after the first has taken effect.
extern "C" TAMLO_API int tamlo_set_tx1_attenuation(tamlo_device *device, int chip, uint32_t attenuation) {
    return set_plain<tx1_attenuation>(__func__, device, chip, attenuation);
}
extern "C" TAMLO_API int tamlo_set_tx2_attenuation(tamlo_device *device, int chip, uint32_t attenuation) {
    return set_plain<tx2_attenuation>(__func__, device, chip, attenuation);
}
// Power is signed, whereas attenuation is unsigned. The calls here offer no getter for it, so a
// caller that needs the value later must keep it.
extern "C" TAMLO_API int tamlo_set_tx1_abs_power(tamlo_device *device, int chip, int32_t power) {
    return set_plain<tx1_abs_power>(__func__, device, chip, power);
}
extern "C" TAMLO_API int tamlo_set_tx2_abs_power(tamlo_device *device, int chip, int32_t power) {
    return set_plain<tx2_abs_power>(__func__, device, chip, power);
}
extern "C" TAMLO_API int tamlo_set_tx_fir_en_dis(tamlo_device *device, int chip, int enable) {
    return set_plain<tx_fir_enable>(__func__, device, chip, enable);
}
// The transmit and receive LO sources are switched by separate commands; a chip that is to use the
// same source for both needs both calls.
extern "C" TAMLO_API int tamlo_set_tx_lo_int_ext(tamlo_device *device, int chip, int external) {
    return set_plain<tx_lo_int_ext>(__func__, device, chip, external);
}
extern "C" TAMLO_API int tamlo_set_rx_lo_int_ext(tamlo_device *device, int chip, int external) {
    return set_plain<rx_lo_int_ext>(__func__, device, chip, external);
}
// One frequency per chip, with no distinction between transmit and receive, unlike the two source
// switches above.
extern "C" TAMLO_API int tamlo_set_ext_lo_freq(tamlo_device *device, int chip, uint64_t freq) {
    return set_plain<ext_lo_freq>(__func__, device, chip, freq);
}
// Sends one step per call and remembers nothing between calls, so running the steps in order, on
// each chip concerned, is up to the caller.
extern "C" TAMLO_API int tamlo_do_mcs(tamlo_device *device, int chip, int step) {
    return set_plain<mcs>(__func__, device, chip, step);
}
extern "C" TAMLO_API int tamlo_set_rx_ant_enable(tamlo_device *device, int chip, int enable) {
    return set_plain<rx_ant_enable>(__func__, device, chip, enable);
}
extern "C" TAMLO_API int tamlo_set_ref_clock(tamlo_device *device, int chip, int source) {
    return set_plain<ref_clock>(__func__, device, chip, source);
}
extern "C" TAMLO_API int tamlo_set_vco_select(tamlo_device *device, int chip, int vco) {
    return set_plain<vco_select>(__func__, device, chip, vco);
}
// Sends the flag alone. The size travels in a separate command through tamlo_set_tx_cyclic_size,
// and neither call checks that the other was made.
extern "C" TAMLO_API int tamlo_tx_cyclic_enable(tamlo_device *device, int chip, int enable) {
    return set_plain<tx_cyclic_enable>(__func__, device, chip, enable);
}
// The number goes to the command without any conversion in this wrapper.
extern "C" TAMLO_API int tamlo_set_auxdac1(tamlo_device *device, int chip, uint32_t millivolts) {
    return set_plain<auxdac1>(__func__, device, chip, millivolts);
}
extern "C" TAMLO_API int tamlo_set_duplex_select(tamlo_device *device, int chip, int duplex) {
    return set_plain<duplex_select>(__func__, device, chip, duplex);
}
extern "C" TAMLO_API int tamlo_set_trxsw_fpga_enable(tamlo_device *device, int chip, int enable) {
    return set_plain<trxsw_fpga_enable>(__func__, device, chip, enable);
}
// Shares its command name with tamlo_get_hwbuf_depth, which can be used to read the depth back.
extern "C" TAMLO_API int tamlo_set_hwbuf_depth(tamlo_device *device, int chip, uint32_t depth) {
    return set_plain<hwbuf_depth>(__func__, device, chip, depth);
}
// The size is 64 bits wide, unlike the 32-bit buffer depth above.
extern "C" TAMLO_API int tamlo_set_tx_cyclic_size(tamlo_device *device, int chip, uint64_t size) {
    return set_plain<tx_cyclic_size>(__func__, device, chip, size);
}
// Concerns one chip, as the other setters do, so several chips need one call apiece.
extern "C" TAMLO_API int tamlo_enable_timestamp(tamlo_device *device, int chip, int enable) {
    return set_plain<timestamp_enable>(__func__, device, chip, enable);
}
extern "C" TAMLO_API int tamlo_set_pps_select(tamlo_device *device, int chip, int source) {
    return set_plain<pps_select>(__func__, device, chip, source);
}
