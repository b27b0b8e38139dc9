// Every configuration call against the recording link: the exact commands it hands over (slot,
// chip, number, value bytes, width, send_value) and what it returns for a given reply. The numbers
// and widths are written out here from the documented command set, independent of the library.
#include <cstring>
#include <functional>

#include "radio_fixture.h"

namespace radio_test {
namespace {

constexpr int kChip = 0x105;  // only the low byte, 5, may reach the link
// Must stay the low byte of kChip: 0x105 & 0xFF is 5. If kChip changes, this has to change with
// it, or each row that expects C fails.
constexpr uint8_t C = 5;
constexpr int kByteArg = 0x1A7;  // 1-byte settings send its low byte, 0xA7

using Outputs = std::vector<uint64_t>;

// One row of the table. The replies are handed out in order, one for each command that asks for
// one. Setter rows script none and still expect a result of 0, so they rely on the fake link
// reporting success when its queue is empty.
struct Case {
    const char *name;
    // Hides the different signatures of the public calls behind one type, so a single loop can run
    // them all. Calls without outputs leave the vector empty.
    std::function<int(tamlo_device *, Outputs &)> call;
    std::vector<Reply> replies;
    std::vector<Cmd> expected;
    Outputs outputs;  // what the call reports, in the order its lambda stores them
};

// Widens with the sign kept, so a negative result has one 64-bit form on both sides of the
// comparison: -10 becomes 0xFFFFFFFFFFFFFFF6. The table needs it too, because a bare negative
// constant cannot be placed in a braced list of uint64_t.
uint64_t sext(int32_t v) { return static_cast<uint64_t>(int64_t{v}); }

// Wraps a call with one output. T has to be named by the row, since the generic lambda passed as F
// gives nothing to deduce it from, and it must match the pointer type the API call takes, or the
// row does not compile.
template <class T, class F>
std::function<int(tamlo_device *, Outputs &)> getter(F f) {
    // f is captured by value because the returned function outlives this call. A reference would
    // dangle by the time the test loop runs it.
    return [f](tamlo_device *d, Outputs &out) {
        // Starts at zero, so a call that reports success without storing anything yields 0 and not
        // an indeterminate value.
        T v{};
        const int r = f(d, &v);
        // sext takes an int32_t, so a signed T must not be wider than 32 bits or its upper half
        // would be lost here. Unsigned types simply widen: a uint8_t 2 is stored as 2.
        if constexpr (std::is_signed_v<T>)
            out.push_back(sext(v));
        else
            out.push_back(v);
        // The value is recorded whatever the result is; the test loop checks the result and the
        // outputs separately.
        return r;
    };
}

// The two-output counterpart of getter. Both bounds share the type T, and the lambda in the row
// receives the upper pointer before the lower one, as the API calls take them.
template <class T, class F>
std::function<int(tamlo_device *, Outputs &)> range(F f) {
    return [f](tamlo_device *d, Outputs &out) {
        T upper{}, lower{};
        const int r = f(d, &upper, &lower);
        if constexpr (std::is_signed_v<T>) {
            // Upper is stored before lower, so a row lists its outputs in the same order as its
            // replies. For the TX gain range the replies 0 and 0xFFFFFFB5 become 0 and sext(-75).
            out.push_back(sext(upper));
            out.push_back(sext(lower));
        } else {
            out.push_back(upper);
            out.push_back(lower);
        }
        return r;
    };
}

// Adapts a call without outputs. The Outputs argument is ignored, so the vector stays empty and
// matches the empty list at the end of each setter row. The parameter is a std::function, which is
// what gives the generic lambda in a row its concrete tamlo_device pointer.
std::function<int(tamlo_device *, Outputs &)> setter(std::function<int(tamlo_device *)> f) {
    return [f](tamlo_device *d, Outputs &) { return f(d); };
}

// Builds the table anew on each call. A row reads: name, call, scripted replies, expected
// commands, expected outputs. A number alone does not identify a command: 104 reads the FPGA
// temperature but writes the TX1 absolute power, so the slot is part of each expectation. Both
// sampling rate setters write command 3. The calls that take no chip argument, such as the model
// version, are expected on chip 0.
std::vector<Case> all_calls() {
    // Values are compared as bytes, least significant first: a gain of -3 goes out as FD FF FF FF.
    // A register write packs the register number into the low four bytes and the value into the
    // high four. In the firmware version the second reply supplies bits 16 and up and only the low
    // 16 bits of the first are kept: 0x00012345 and 2 give 0x00022345, so bit 16 of the first
    // reply is dropped.
    return {
        // Plain getters.
        {"get_tx_lo_freq", getter<uint64_t>([](auto d, auto p) { return tamlo_get_tx_lo_freq(d, kChip, p); }),
         {ok(0x0000000123456789, 8)}, {get_cmd(C, 2, 8)}, {0x123456789}},
        {"get_tx_sampling_freq",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_tx_sampling_freq(d, kChip, p); }),
         {ok(61440000, 4)}, {get_cmd(C, 3, 4)}, {61440000}},
        {"get_tx_rf_bandwidth",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_tx_rf_bandwidth(d, kChip, p); }),
         {ok(18000000, 4)}, {get_cmd(C, 4, 4)}, {18000000}},
        {"get_tx1_attenuation",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_tx1_attenuation(d, kChip, p); }),
         {ok(10000, 4)}, {get_cmd(C, 5, 4)}, {10000}},
        {"get_tx2_attenuation",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_tx2_attenuation(d, kChip, p); }),
         {ok(20000, 4)}, {get_cmd(C, 6, 4)}, {20000}},
        {"get_rx_lo_freq", getter<uint64_t>([](auto d, auto p) { return tamlo_get_rx_lo_freq(d, kChip, p); }),
         {ok(5800000000, 8)}, {get_cmd(C, 8, 8)}, {5800000000}},
        {"get_rx_rf_bandwidth",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_rx_rf_bandwidth(d, kChip, p); }),
         {ok(56000000, 4)}, {get_cmd(C, 9, 4)}, {56000000}},
        {"get_rx1_gain_control_mode",
         getter<uint8_t>([](auto d, auto p) { return tamlo_get_rx1_gain_control_mode(d, kChip, p); }),
         {ok(2, 1)}, {get_cmd(C, 10, 1)}, {2}},
        {"get_rx2_gain_control_mode",
         getter<uint8_t>([](auto d, auto p) { return tamlo_get_rx2_gain_control_mode(d, kChip, p); }),
         {ok(3, 1)}, {get_cmd(C, 11, 1)}, {3}},
        {"get_rx1_rf_gain", getter<int32_t>([](auto d, auto p) { return tamlo_get_rx1_rf_gain(d, kChip, p); }),
         {ok(0xFFFFFFF6, 4)}, {get_cmd(C, 12, 4)}, {sext(-10)}},
        {"get_rx2_rf_gain", getter<int32_t>([](auto d, auto p) { return tamlo_get_rx2_rf_gain(d, kChip, p); }),
         {ok(71, 4)}, {get_cmd(C, 13, 4)}, {71}},
        {"get_fpga_temperature",
         getter<int32_t>([](auto d, auto p) { return tamlo_get_fpga_temperature(d, kChip, p); }),
         {ok(47, 4)}, {get_cmd(C, 104, 4)}, {47}},
        {"get_rx1_rssi", getter<uint32_t>([](auto d, auto p) { return tamlo_get_rx1_rssi(d, kChip, p); }),
         {ok(0x1111, 4)}, {get_cmd(C, 106, 4)}, {0x1111}},
        {"get_rx2_rssi", getter<uint32_t>([](auto d, auto p) { return tamlo_get_rx2_rssi(d, kChip, p); }),
         {ok(0x2222, 4)}, {get_cmd(C, 107, 4)}, {0x2222}},
        {"get_hwbuf_depth", getter<uint32_t>([](auto d, auto p) { return tamlo_get_hwbuf_depth(d, kChip, p); }),
         {ok(65536, 4)}, {get_cmd(C, 70, 4)}, {65536}},
        {"read_timestamp", getter<uint64_t>([](auto d, auto p) { return tamlo_read_timestamp(d, kChip, p); }),
         {ok(0x8877665544332211, 8)}, {get_cmd(C, 28, 8)}, {0x8877665544332211}},
        {"get_model_version", getter<uint32_t>([](auto d, auto p) { return tamlo_get_model_version(d, p); }),
         {ok(3900, 4)}, {get_cmd(0, 102, 4)}, {3900}},

        // Plain setters.
        {"set_rx_lo_freq", setter([](auto d) { return tamlo_set_rx_lo_freq(d, kChip, 2400000000); }), {},
         {set_cmd(C, 8, 8, 2400000000)}, {}},
        {"set_rx_rf_bandwidth", setter([](auto d) { return tamlo_set_rx_rf_bandwidth(d, kChip, 20000000); }), {},
         {set_cmd(C, 9, 4, 20000000)}, {}},
        {"set_rx_sampling_freq", setter([](auto d) { return tamlo_set_rx_sampling_freq(d, kChip, 30720000); }), {},
         {set_cmd(C, 3, 4, 30720000)}, {}},
        {"set_rx1_gain_control_mode",
         setter([](auto d) { return tamlo_set_rx1_gain_control_mode(d, kChip, kByteArg); }), {},
         {set_cmd(C, 10, 1, 0xA7)}, {}},
        {"set_rx2_gain_control_mode",
         setter([](auto d) { return tamlo_set_rx2_gain_control_mode(d, kChip, kByteArg); }), {},
         {set_cmd(C, 11, 1, 0xA7)}, {}},
        {"set_rx1_rf_gain", setter([](auto d) { return tamlo_set_rx1_rf_gain(d, kChip, -3); }), {},
         {set_bytes(C, 12, {0xFD, 0xFF, 0xFF, 0xFF})}, {}},
        {"set_rx2_rf_gain", setter([](auto d) { return tamlo_set_rx2_rf_gain(d, kChip, 40); }), {},
         {set_cmd(C, 13, 4, 40)}, {}},
        {"set_rx_fir_en_dis", setter([](auto d) { return tamlo_set_rx_fir_en_dis(d, kChip, kByteArg); }), {},
         {set_cmd(C, 14, 1, 0xA7)}, {}},
        {"set_tx_lo_freq", setter([](auto d) { return tamlo_set_tx_lo_freq(d, kChip, 0x0102030405060708); }), {},
         {set_bytes(C, 2, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01})}, {}},
        {"set_tx_rf_bandwidth", setter([](auto d) { return tamlo_set_tx_rf_bandwidth(d, kChip, 18000000); }), {},
         {set_cmd(C, 4, 4, 18000000)}, {}},
        {"set_tx_sampling_freq", setter([](auto d) { return tamlo_set_tx_sampling_freq(d, kChip, 61440000); }), {},
         {set_cmd(C, 3, 4, 61440000)}, {}},
        {"set_tx1_attenuation", setter([](auto d) { return tamlo_set_tx1_attenuation(d, kChip, 10000); }), {},
         {set_cmd(C, 5, 4, 10000)}, {}},
        {"set_tx2_attenuation", setter([](auto d) { return tamlo_set_tx2_attenuation(d, kChip, 89750); }), {},
         {set_cmd(C, 6, 4, 89750)}, {}},
        {"set_tx1_abs_power", setter([](auto d) { return tamlo_set_tx1_abs_power(d, kChip, -20); }), {},
         {set_cmd(C, 104, 4, 0xFFFFFFEC)}, {}},
        {"set_tx2_abs_power", setter([](auto d) { return tamlo_set_tx2_abs_power(d, kChip, 7); }), {},
         {set_cmd(C, 105, 4, 7)}, {}},
        {"set_tx_fir_en_dis", setter([](auto d) { return tamlo_set_tx_fir_en_dis(d, kChip, kByteArg); }), {},
         {set_cmd(C, 7, 1, 0xA7)}, {}},
        {"set_tx_lo_int_ext", setter([](auto d) { return tamlo_set_tx_lo_int_ext(d, kChip, kByteArg); }), {},
         {set_cmd(C, 15, 1, 0xA7)}, {}},
        {"set_rx_lo_int_ext", setter([](auto d) { return tamlo_set_rx_lo_int_ext(d, kChip, kByteArg); }), {},
         {set_cmd(C, 16, 1, 0xA7)}, {}},
        {"set_ext_lo_freq", setter([](auto d) { return tamlo_set_ext_lo_freq(d, kChip, 6000000000); }), {},
         {set_cmd(C, 17, 8, 6000000000)}, {}},
        {"do_mcs", setter([](auto d) { return tamlo_do_mcs(d, kChip, kByteArg); }), {}, {set_cmd(C, 18, 1, 0xA7)},
         {}},
        {"set_rx_ant_enable", setter([](auto d) { return tamlo_set_rx_ant_enable(d, kChip, kByteArg); }), {},
         {set_cmd(C, 19, 1, 0xA7)}, {}},
        {"set_ref_clock", setter([](auto d) { return tamlo_set_ref_clock(d, kChip, kByteArg); }), {},
         {set_cmd(C, 20, 1, 0xA7)}, {}},
        {"set_vco_select", setter([](auto d) { return tamlo_set_vco_select(d, kChip, kByteArg); }), {},
         {set_cmd(C, 21, 1, 0xA7)}, {}},
        {"tx_cyclic_enable", setter([](auto d) { return tamlo_tx_cyclic_enable(d, kChip, kByteArg); }), {},
         {set_cmd(C, 24, 1, 0xA7)}, {}},
        {"set_auxdac1", setter([](auto d) { return tamlo_set_auxdac1(d, kChip, 1800); }), {},
         {set_cmd(C, 25, 4, 1800)}, {}},
        {"set_duplex_select", setter([](auto d) { return tamlo_set_duplex_select(d, kChip, kByteArg); }), {},
         {set_cmd(C, 27, 1, 0xA7)}, {}},
        {"set_trxsw_fpga_enable", setter([](auto d) { return tamlo_set_trxsw_fpga_enable(d, kChip, kByteArg); }),
         {}, {set_cmd(C, 64, 1, 0xA7)}, {}},
        {"set_hwbuf_depth", setter([](auto d) { return tamlo_set_hwbuf_depth(d, kChip, 32768); }), {},
         {set_cmd(C, 70, 4, 32768)}, {}},
        {"set_tx_cyclic_size", setter([](auto d) { return tamlo_set_tx_cyclic_size(d, kChip, 0x100000000); }), {},
         {set_cmd(C, 199, 8, 0x100000000)}, {}},
        {"enable_timestamp", setter([](auto d) { return tamlo_enable_timestamp(d, kChip, kByteArg); }), {},
         {set_cmd(C, 23, 1, 0xA7)}, {}},
        {"set_pps_select", setter([](auto d) { return tamlo_set_pps_select(d, kChip, kByteArg); }), {},
         {set_cmd(C, 22, 1, 0xA7)}, {}},

        // Range getters: upper bound first.
        {"get_sampling_freq_range",
         range<uint32_t>([](auto d, auto u, auto l) { return tamlo_get_sampling_freq_range(d, kChip, u, l); }),
         {ok(61440000, 4), ok(520834, 4)}, {get_cmd(C, 72, 4), get_cmd(C, 71, 4)}, {61440000, 520834}},
        {"get_tx_freq_range",
         range<uint64_t>([](auto d, auto u, auto l) { return tamlo_get_tx_freq_range(d, kChip, u, l); }),
         {ok(6000000000, 8), ok(47000000, 8)}, {get_cmd(C, 74, 8), get_cmd(C, 73, 8)}, {6000000000, 47000000}},
        {"get_rx_freq_range",
         range<uint64_t>([](auto d, auto u, auto l) { return tamlo_get_rx_freq_range(d, kChip, u, l); }),
         {ok(6000000000, 8), ok(70000000, 8)}, {get_cmd(C, 76, 8), get_cmd(C, 75, 8)}, {6000000000, 70000000}},
        {"get_tx_gain_range",
         range<int32_t>([](auto d, auto u, auto l) { return tamlo_get_tx_gain_range(d, kChip, u, l); }),
         {ok(0, 4), ok(0xFFFFFFB5, 4)}, {get_cmd(C, 78, 4), get_cmd(C, 77, 4)}, {0, sext(-75)}},
        {"get_rx_gain_range",
         range<int32_t>([](auto d, auto u, auto l) { return tamlo_get_rx_gain_range(d, kChip, u, l); }),
         {ok(71, 4), ok(0, 4)}, {get_cmd(C, 80, 4), get_cmd(C, 79, 4)}, {71, 0}},

        // Switch delays: 65 with the first value, then 66 with the second.
        {"set_trxsw_delay", setter([](auto d) { return fenrik_set_trxsw_delay(d, kChip, 100, 70000); }), {},
         {set_cmd(C, 65, 4, 100), set_cmd(C, 66, 4, 70000)}, {}},

        // Registers and raw commands.
        {"get_rfchip_reg",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_rfchip_reg(d, kChip, 0x037, p); }),
         {ok(0xA5, 4)}, {get_cmd(C, 1, 4, 0x037, 1)}, {0xA5}},
        {"set_rfchip_reg", setter([](auto d) { return tamlo_set_rfchip_reg(d, kChip, 0x037, 0xA5); }), {},
         {set_bytes(C, 1, {0x37, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00})}, {}},
        {"get_extend_cmd",
         [](tamlo_device *d, Outputs &out) {
             // Used in both directions: this value must appear in the command sent, and the reply
             // 0xCAFE must then replace it. A distinct byte in each position would expose a wrong
             // byte order.
             uint64_t v = 0x1122334455667788;
             // Two arguments are wider than a byte on purpose. Command 0x1C3 must reach the link
             // as 0xC3, and the last argument 0x101 as a send_value of 1.
             const int r = tamlo_get_extend_cmd(d, kChip, 0x1C3, &v, 0x101);
             out.push_back(v);
             return r;
         },
         {ok(0xCAFE, 8)}, {get_cmd(C, 0xC3, 8, 0x1122334455667788, 1)}, {0xCAFE}},
        {"set_extend_cmd", setter([](auto d) { return tamlo_set_extend_cmd(d, kChip, 0x181, 0x0102030405060708); }),
         {}, {set_cmd(C, 0x81, 8, 0x0102030405060708)}, {}},
        // The chip byte carries the 1-based channel.
        {"get_channel_event",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_channel_event(d, 31, 3, p); }), {ok(17, 4)},
         {get_cmd(3, 31, 4)}, {17}},

        // Correction coefficients: odd channels in the low word, even channels in the high word.
        {"set_rxchannel_coef", setter([](auto d) { return tamlo_set_rxchannel_coef(d, kChip, 3, 0x1234, 0x5678); }),
         {}, {set_bytes(C, 35, {0x34, 0x12, 0x78, 0x56, 0x00, 0x00, 0x00, 0x00})}, {}},
        {"set_txchannel_coef", setter([](auto d) { return tamlo_set_txchannel_coef(d, kChip, 4, 0x1234, 0x5678); }),
         {}, {set_bytes(C, 36, {0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0x78, 0x56})}, {}},
        // Enables: read 37, change one bit, write it back (RX channel 3 is bit 2; TX channel 2 on a
        // 2-chip device is bit 5).
        {"enable_rxchannel_corr", setter([](auto d) { return tamlo_enable_rxchannel_corr(d, kChip, 3, 1); }),
         {ok(0x00000100, 4)}, {get_cmd(C, 37, 4), set_cmd(C, 37, 4, 0x00000104)}, {}},
        {"enable_txchannel_corr", setter([](auto d) { return tamlo_enable_txchannel_corr(d, kChip, 2, 0); }),
         {ok(0xFFFFFFFF, 4)}, {get_cmd(C, 37, 4), set_cmd(C, 37, 4, 0xFFFFFFDF)}, {}},
        {"set_txchannel_ampcoef", setter([](auto d) { return tamlo_set_txchannel_ampcoef(d, kChip, 1, -2); }), {},
         {set_bytes(C, 45, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, {}},
        {"set_rxchannel_ampcoef",
         setter([](auto d) { return tamlo_set_rxchannel_ampcoef(d, kChip, 3, 0x1234); }), {},
         {set_bytes(C, 46, {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, {}},

        // GPS.
        {"get_xyz",
         [](tamlo_device *d, Outputs &out) {
             // A hand-written lambda, because getter handles one output only and the outputs here
             // are doubles, which have to be turned into integers for the table.
             double x = 0, y = 0, z = 0;
             // Longitude-style words are scaled by ten million and the third by a thousand:
             // 1215000000 gives 121.5, 310000000 gives 31.0 and 52500 gives 52.5.
             const int r = tamlo_get_xyz(d, kChip, &x, &y, &z);
             // Times 1000 makes whole numbers, 121.5 becoming 121500. The cast truncates, so the
             // row uses positions that a double holds exactly; a value such as 121.473772 could
             // land one lower. Positions must also be non-negative here, since converting a
             // negative double to an unsigned type is undefined. Signed positions are covered by
             // the RadioGps tests.
             for (double v : {x, y, z}) out.push_back(static_cast<uint64_t>(v * 1000));
             return r;
         },
         {ok(1215000000, 8), ok(310000000, 8), ok(52500, 8)},
         {get_cmd(C, 39, 8), get_cmd(C, 40, 8), get_cmd(C, 41, 8)},
         {121500, 31000, 52500}},
        {"get_utc",
         [](tamlo_device *d, Outputs &out) {
             // Zeroed first, so a field the call failed to fill would show up as 0 against the
             // non-zero values expected.
             tamlo_datetime t{};
             const int r = tamlo_get_utc(d, kChip, &t);
             // Seconds first, year last. The reply 0x00173B0C1F0C07E9 holds year 0x07E9, month
             // 0x0C and day 0x1F in its low word, and hour 0x0C, minute 0x3B and second 0x17 in
             // its high word. The call adds eight hours, so 12 becomes 20 and the date stays 31
             // December 2025.
             out = {t.second, t.minute, t.hour, t.day, t.month, t.year};
             return r;
         },
         {ok(0x00173B0C1F0C07E9, 8)}, {get_cmd(C, 38, 8)}, {23, 59, 20, 31, 12, 2025}},
        {"get_gps_status", getter<uint64_t>([](auto d, auto p) { return tamlo_get_gps_status(d, kChip, p); }),
         {ok(0x0000000000000A03, 8)}, {get_cmd(C, 42, 8)}, {0xA03}},

        // What the device is.
        {"get_firmware_version",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_firmware_version(d, p); }),
         {ok(0x00012345, 4), ok(0x00000002, 4)}, {get_cmd(0, 100, 4), get_cmd(0, 101, 4)}, {0x00022345}},
        {"get_device_configuration",
         getter<uint32_t>([](auto d, auto p) { return tamlo_get_device_configuration(d, p); }), {ok(4, 4)},
         {get_cmd(0, 103, 4)}, {0x1020}},
    };
}

// Runs each row on its own freshly opened device: script the replies, make the call, then compare
// result, commands and outputs. The row's name goes into each message, because all rows share this
// one test.
TEST(RadioCommands, EveryCallSendsItsCommands) {
    const auto cases = all_calls();
    // A new row needs this count raised as well. The check does not stop the test, so the rows
    // still run when the number is off.
    EXPECT_EQ(cases.size(), 70u);  // every configuration call of the public header
    for (const Case &c : cases) {
        // Opening per row keeps commands and unused replies of one call from reaching the next.
        // The constructor also drops the commands that opening itself sent, so the comparison
        // starts from an empty record.
        FakeDevice dev;
        // Fatal, because the following lines would hand a null device to the call. It ends the
        // whole test, not just this row.
        ASSERT_NE(dev.device, nullptr);
        // Must come after the device is open; replies queued earlier could be used up by the
        // exchanges of opening.
        dev.link.replies.assign(c.replies.begin(), c.replies.end());
        Outputs out;
        const int r = c.call(dev.device, out);
        EXPECT_EQ(r, 0) << c.name;
        // A wrong number of commands ends only this helper, so the output and leftover checks
        // below still run for the row.
        expect_calls(dev.link.calls, c.expected, c.name);
        // Compares length as well as contents, so a setter row fails if anything was stored at
        // all.
        EXPECT_EQ(out, c.outputs) << c.name;
        // A leftover reply means the call stopped early or skipped a read, for example taking only
        // the upper bound of a range.
        EXPECT_TRUE(dev.link.replies.empty()) << c.name << ": not every scripted reply was asked for";
    }
}

}  // namespace
}  // namespace radio_test
