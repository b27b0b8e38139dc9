// The one table of command numbers, value widths and directions, shared by the configuration
// calls and by the links. A number can carry two meanings (the API's 45/46 are amplitude
// coefficients, the USB link's own 45/46 are reset and burst length), so entries are looked up by
// meaning, never by number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "links/link_commands.h"

namespace tamlo::commands {

enum class direction : uint8_t {
    set = 1,   // cmd_send
    get = 2,   // cmd_send_then_recv
    both = 3,  // the same number and width either way
};

constexpr bool can_set(direction d) { return (static_cast<uint8_t>(d) & 1) != 0; }
constexpr bool can_get(direction d) { return (static_cast<uint8_t>(d) & 2) != 0; }

enum class command : uint8_t {
    // Sent by the configuration calls.
    rfchip_reg_read,
    rfchip_reg_write,
    tx_lo_freq,
    sampling_freq,
    tx_rf_bandwidth,
    tx1_attenuation,
    tx2_attenuation,
    tx_fir_enable,
    rx_lo_freq,
    rx_rf_bandwidth,
    rx1_gain_control_mode,
    rx2_gain_control_mode,
    rx1_rf_gain,
    rx2_rf_gain,
    rx_fir_enable,
    tx_lo_int_ext,
    rx_lo_int_ext,
    ext_lo_freq,
    mcs,
    rx_ant_enable,
    ref_clock,
    vco_select,
    pps_select,
    timestamp_enable,
    tx_cyclic_enable,
    auxdac1,
    duplex_select,
    timestamp,
    channel_event,  // the first of 29-34; the caller names the number
    rx_channel_coef,
    tx_channel_coef,
    channel_corr_enable,
    gps_utc,
    gps_x,
    gps_y,
    gps_z,
    gps_status,
    tx_amp_coef,
    rx_amp_coef,
    trxsw_fpga_enable,
    trxsw_delay_before,
    trxsw_delay_after,
    hwbuf_depth,
    sampling_freq_lower,
    sampling_freq_upper,
    tx_freq_lower,
    tx_freq_upper,
    rx_freq_lower,
    rx_freq_upper,
    tx_gain_lower,
    tx_gain_upper,
    rx_gain_lower,
    rx_gain_upper,
    firmware_version_low,
    firmware_version_high,
    model_version,
    channel_count,  // also read by the links at open
    fpga_temperature,
    tx1_abs_power,
    tx2_abs_power,
    rx1_rssi,
    rx2_rssi,
    subdev_mask,  // also read by the links at open
    tx_cyclic_size,
    // Sent by the links on their own.
    link_rx_start_stop,
    link_rx_arm_readback,
    link_rx_channel_mask,
    link_rx_frame_length,
    link_usb_reset,
    link_fx3_burst_length,
    link_wire_8bit,
    link_card_model,
    link_pcie_link_state,
    link_card_fw_version,
    count_
};

struct command_spec {
    command id;
    uint8_t number;
    uint8_t width;  // value bytes: 1, 2, 4 or 8
    direction dir;
};

// In the order of `command`.
inline constexpr std::array<command_spec, static_cast<size_t>(command::count_)> kCommandTable = [] {
    using enum command;
    using enum direction;
    namespace lc = tamlo::link_cmd;
    return std::array<command_spec, static_cast<size_t>(command::count_)>{{
        {rfchip_reg_read, 1, 4, get},
        {rfchip_reg_write, 1, 8, set},
        {tx_lo_freq, 2, 8, both},
        {sampling_freq, 3, 4, both},
        {tx_rf_bandwidth, 4, 4, both},
        {tx1_attenuation, 5, 4, both},
        {tx2_attenuation, 6, 4, both},
        {tx_fir_enable, 7, 1, set},
        {rx_lo_freq, 8, 8, both},
        {rx_rf_bandwidth, 9, 4, both},
        {rx1_gain_control_mode, 10, 1, both},
        {rx2_gain_control_mode, 11, 1, both},
        {rx1_rf_gain, 12, 4, both},
        {rx2_rf_gain, 13, 4, both},
        {rx_fir_enable, 14, 1, set},
        {tx_lo_int_ext, 15, 1, set},
        {rx_lo_int_ext, 16, 1, set},
        {ext_lo_freq, 17, 8, set},
        {mcs, 18, 1, set},
        {rx_ant_enable, 19, 1, set},
        {ref_clock, 20, 1, set},
        {vco_select, 21, 1, set},
        {pps_select, 22, 1, set},
        {timestamp_enable, 23, 1, set},
        {tx_cyclic_enable, 24, 1, set},
        {auxdac1, 25, 4, set},
        {duplex_select, 27, 1, set},
        {timestamp, lc::kTimestampNow, 8, get},
        {channel_event, 29, 4, get},
        {rx_channel_coef, 35, 8, set},
        {tx_channel_coef, 36, 8, set},
        {channel_corr_enable, 37, 4, both},
        {gps_utc, 38, 8, get},
        {gps_x, 39, 8, get},
        {gps_y, 40, 8, get},
        {gps_z, 41, 8, get},
        {gps_status, 42, 8, get},
        {tx_amp_coef, 45, 8, set},
        {rx_amp_coef, 46, 8, set},
        {trxsw_fpga_enable, 64, 1, set},
        {trxsw_delay_before, 65, 4, set},
        {trxsw_delay_after, 66, 4, set},
        {hwbuf_depth, 70, 4, both},
        {sampling_freq_lower, 71, 4, get},
        {sampling_freq_upper, 72, 4, get},
        {tx_freq_lower, 73, 8, get},
        {tx_freq_upper, 74, 8, get},
        {rx_freq_lower, 75, 8, get},
        {rx_freq_upper, 76, 8, get},
        {tx_gain_lower, 77, 4, get},
        {tx_gain_upper, 78, 4, get},
        {rx_gain_lower, 79, 4, get},
        {rx_gain_upper, 80, 4, get},
        {firmware_version_low, 100, 4, get},
        {firmware_version_high, 101, 4, get},
        {model_version, 102, 4, get},
        {channel_count, lc::kChannelCount, 4, get},
        {fpga_temperature, 104, 4, get},
        {tx1_abs_power, 104, 4, set},
        {tx2_abs_power, 105, 4, set},
        {rx1_rssi, 106, 4, get},
        {rx2_rssi, 107, 4, get},
        {subdev_mask, lc::kSubdevMask, 4, get},
        {tx_cyclic_size, 199, 8, set},
        {link_rx_start_stop, lc::kRxStartStop, 4, set},
        {link_rx_arm_readback, lc::kRxArmReadback, 4, get},
        {link_rx_channel_mask, lc::kRxChannelMask, 4, set},
        {link_rx_frame_length, lc::kRxFrameLength, 4, set},
        {link_usb_reset, lc::kUsbLinkReset, 4, set},
        {link_fx3_burst_length, lc::kFx3BurstLength, 4, set},
        {link_wire_8bit, lc::kWire8Bit, 4, set},
        {link_card_model, lc::kCardModel, 4, get},
        {link_pcie_link_state, lc::kPcieLinkState, 4, get},
        {link_card_fw_version, lc::kCardFwVersion, 4, get},
    }};
}();

constexpr const command_spec &spec(command c) { return kCommandTable[static_cast<size_t>(c)]; }

// The channel-event counters: the caller names one number of this range.
constexpr uint8_t kChannelEventFirst = 29;
constexpr uint8_t kChannelEventLast = 34;
// The raw calls always carry 8 bytes.
constexpr uint32_t kExtendCmdWidth = 8;

namespace detail {
constexpr bool table_is_sound() {
    for (size_t i = 0; i < kCommandTable.size(); ++i) {
        const auto &e = kCommandTable[i];
        if (static_cast<size_t>(e.id) != i) return false;
        if (e.width != 1 && e.width != 2 && e.width != 4 && e.width != 8) return false;
        if (!can_set(e.dir) && !can_get(e.dir)) return false;
    }
    return true;
}
static_assert(table_is_sound(), "command table: entries out of order, or a width other than 1, 2, 4, 8");
static_assert(spec(command::channel_event).number == kChannelEventFirst);
}  // namespace detail

}  // namespace tamlo::commands
