// Failed exchanges, refused arguments and missing outputs: what each call returns, what it still
// sends, and what it leaves in the caller's outputs.
#include <functional>

#include "radio_fixture.h"

namespace radio_test {
namespace {

constexpr int kChip = 1;
// Fills all 64 bits, so a partial write of the output would show too. Setter rows expect it as
// well, because their lambdas never touch the output.
constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5A;

// One scripted failure. The number of commands shows where the call stopped, and the output shows
// what it had stored by then.
struct FailureCase {
    const char *name;
    std::function<int(tamlo_device *, uint64_t &)> call;  // stores its first output (or the one that matters)
    std::vector<Reply> replies;
    int result;
    size_t commands;  // how many commands reached the link
    uint64_t output;
};

// Positive link results are treated differently from call to call. A range read accepts 3 and
// returns 0, a coefficient write turns 8 into 0, but a register read passes 1 through and discards
// the value. Negative results come back unchanged from the plain, range, delay and register calls,
// and as -1 from the correction and GPS calls and the firmware version.
TEST(RadioFailures, LinkFailuresAndWhatTheCallsReport) {
    const FailureCase cases[] = {
        // Plain calls pass the link's result through, and leave the output alone on failure.
        {"getter fails",
         [](tamlo_device *d, uint64_t &o) { return tamlo_get_tx_lo_freq(d, kChip, &o); },
         {fail(-110)}, -110, 1, kUntouched},
        {"setter fails", [](tamlo_device *d, uint64_t &) { return tamlo_set_rx_lo_freq(d, kChip, 1); },
         {fail(-5)}, -5, 1, kUntouched},
        {"raw get fails",
         [](tamlo_device *d, uint64_t &o) { return tamlo_get_extend_cmd(d, kChip, 90, &o, 0); },
         {fail(-19)}, -19, 1, kUntouched},
        // Ranges: the first failure ends the call with its result.
        {"range upper read fails",
         [](tamlo_device *d, uint64_t &o) {
             // Two different non-zero markers, so that a write to either bound, or a swap of the
             // two, can be seen.
             uint32_t upper = 7, lower = 9;
             const int r = tamlo_get_sampling_freq_range(d, kChip, &upper, &lower);
             // Packs both bounds into the single output. upper is widened before the shift,
             // because shifting a 32-bit value by 32 is undefined. The expected 7 << 32 | 9 says
             // that neither bound was written.
             o = uint64_t{upper} << 32 | lower;
             return r;
         },
         {fail(-110)}, -110, 1, uint64_t{7} << 32 | 9},
        {"range lower read fails",
         [](tamlo_device *d, uint64_t &o) {
             uint64_t lower = 9;
             // The upper bound goes straight to the row's output. It is read first and stored
             // before the second read fails, so the caller is left with 6000000000 there despite
             // the -5.
             const int r = tamlo_get_tx_freq_range(d, kChip, &o, &lower);
             // Checked inside the lambda, since the row has room for one output only.
             EXPECT_EQ(lower, 9u);
             return r;
         },
         {ok(6000000000, 8), fail(-5)}, -5, 2, 6000000000},
        {"range second read positive", [](tamlo_device *d, uint64_t &o) {
             int32_t upper = 0, lower = 0;
             // The second read returns 3 with the value 4. Only a negative result counts as a
             // failure, so the bound is stored and the call returns 0, not 3.
             const int r = tamlo_get_rx_gain_range(d, kChip, &upper, &lower);
             o = static_cast<uint64_t>(lower);
             return r;
         },
         {ok(71, 4), Reply{3, le(4, 4)}}, 0, 2, 4},
        {"switch delay first fails",
         [](tamlo_device *d, uint64_t &) { return fenrik_set_trxsw_delay(d, kChip, 1, 2); }, {fail(-32)}, -32, 1,
         kUntouched},
        {"switch delay second fails",
         [](tamlo_device *d, uint64_t &) { return fenrik_set_trxsw_delay(d, kChip, 1, 2); }, {ok(0, 4), fail(-32)},
         -32, 2, kUntouched},
        // A register read that does not return exactly 0 leaves an impossible register value.
        {"register read fails",
         [](tamlo_device *d, uint64_t &o) {
             // The output of the call is 32 bits wide, so it goes through a local variable.
             // Starting from 0 makes the 0xFFFFFFFF left by a failed read visible.
             uint32_t v = 0;
             const int r = tamlo_get_rfchip_reg(d, kChip, 0x10, &v);
             o = v;
             return r;
         },
         {fail(-110)}, -110, 1, 0xFFFFFFFF},
        {"register read positive",
         [](tamlo_device *d, uint64_t &o) {
             uint32_t v = 0;
             // The link answers 1 and delivers 0x42. The result 1 is returned, but the value is
             // replaced by 0xFFFFFFFF, so callers must compare the result with 0 and not just test
             // for negative.
             const int r = tamlo_get_rfchip_reg(d, kChip, 0x10, &v);
             o = v;
             return r;
         },
         {Reply{1, le(0x42, 4)}}, 1, 1, 0xFFFFFFFF},
        // The reducing calls turn any failure into -1.
        {"coefficient fails",
         [](tamlo_device *d, uint64_t &) { return tamlo_set_rxchannel_coef(d, kChip, 1, 1, 2); }, {fail(-110)}, -1,
         1, kUntouched},
        {"coefficient positive",
         [](tamlo_device *d, uint64_t &) { return tamlo_set_txchannel_coef(d, kChip, 1, 1, 2); }, {Reply{8, {}}}, 0,
         1, kUntouched},
        {"enable read fails",
         [](tamlo_device *d, uint64_t &) { return tamlo_enable_rxchannel_corr(d, kChip, 1, 1); }, {fail(-110)}, -1,
         1, kUntouched},
        {"enable write fails",
         [](tamlo_device *d, uint64_t &) { return tamlo_enable_txchannel_corr(d, kChip, 1, 1); },
         {ok(0, 4), fail(-5)}, -1, 2, kUntouched},
        {"amplitude fails",
         [](tamlo_device *d, uint64_t &) { return tamlo_set_rxchannel_ampcoef(d, kChip, 2, 5); }, {fail(-5)}, -1, 1,
         kUntouched},
        {"position second word fails",
         [](tamlo_device *d, uint64_t &o) {
             // The -1 markers can only survive if y and z are never written.
             double x = 0, y = -1, z = -1;
             // The first word, 100000000, is scaled to 10.0 and stored before the second read
             // fails. A failed call can therefore leave a new x beside an old y and z.
             const int r = tamlo_get_xyz(d, kChip, &x, &y, &z);
             EXPECT_EQ(y, -1.0);
             EXPECT_EQ(z, -1.0);
             o = static_cast<uint64_t>(x);
             return r;
         },
         {ok(100000000, 8), fail(-110)}, -1, 2, 10},
        {"date read fails",
         [](tamlo_device *d, uint64_t &o) {
             tamlo_datetime t{};
             // A marker in one field stands for the whole structure: the year is still 77 after
             // the failed read.
             t.year = 77;
             const int r = tamlo_get_utc(d, kChip, &t);
             o = t.year;
             return r;
         },
         {fail(-110)}, -1, 1, 77},
        {"gps status fails",
         [](tamlo_device *d, uint64_t &o) { return tamlo_get_gps_status(d, kChip, &o); }, {fail(-110)}, -1, 1,
         kUntouched},
        {"firmware first read fails",
         [](tamlo_device *d, uint64_t &o) {
             uint32_t v = 0x77;
             // No second command may follow the failed first read, so the row expects one command
             // and the old 0x77.
             const int r = tamlo_get_firmware_version(d, &v);
             o = v;
             return r;
         },
         {fail(-110)}, -1, 1, 0x77},
        {"firmware second read fails",
         [](tamlo_device *d, uint64_t &o) {
             uint32_t v = 0x77;
             // The version needs both words. The 5 from the first read is dropped and the output
             // keeps 0x77, so no half-built version reaches the caller.
             const int r = tamlo_get_firmware_version(d, &v);
             o = v;
             return r;
         },
         {ok(5, 4), fail(-110)}, -1, 2, 0x77},
    };
    for (const auto &c : cases) {
        FakeDevice dev;
        ASSERT_NE(dev.device, nullptr);
        dev.link.replies.assign(c.replies.begin(), c.replies.end());
        // Set again for each row, so a value stored by one call cannot be taken for an untouched
        // output in the next.
        uint64_t out = kUntouched;
        EXPECT_EQ(c.call(dev.device, out), c.result) << c.name;
        // Only the number of commands is compared here; their contents are checked in
        // radio_commands_test.cpp.
        EXPECT_EQ(dev.link.calls.size(), c.commands) << c.name;
        EXPECT_EQ(out, c.output) << c.name;
    }
}

// One refused argument, with the chip count to refuse it under. The count matters only to the TX
// enables, whose bit position depends on it.
struct RefusalCase {
    const char *name;
    std::function<int(tamlo_device *)> call;
    uint16_t nchips;
    size_t commands;  // the enables still read the word before refusing
};

// The limits differ by call. Coefficients already refuse channel 16, while TX enables accept 16
// and refuse 17. Amplitude types run from 1 to 4. A TX enable on more than 8 chips is refused
// whatever the channel: with 8 chips, channel 16 already takes bit 31, the last one in the word.
TEST(RadioRefusals, OutOfRangeArgumentsSendNothingOrReadOnly) {
    const RefusalCase cases[] = {
        {"rx coefficient channel 0", [](tamlo_device *d) { return tamlo_set_rxchannel_coef(d, 0, 0, 1, 2); }, 2, 0},
        {"rx coefficient channel 16", [](tamlo_device *d) { return tamlo_set_rxchannel_coef(d, 0, 16, 1, 2); }, 2, 0},
        {"tx coefficient channel 0", [](tamlo_device *d) { return tamlo_set_txchannel_coef(d, 0, 0, 1, 2); }, 2, 0},
        {"tx coefficient channel 16", [](tamlo_device *d) { return tamlo_set_txchannel_coef(d, 0, 16, 1, 2); }, 2, 0},
        {"rx enable channel 0", [](tamlo_device *d) { return tamlo_enable_rxchannel_corr(d, 0, 0, 1); }, 2, 1},
        {"rx enable channel 17", [](tamlo_device *d) { return tamlo_enable_rxchannel_corr(d, 0, 17, 1); }, 2, 1},
        {"tx enable channel 0", [](tamlo_device *d) { return tamlo_enable_txchannel_corr(d, 0, 0, 1); }, 2, 1},
        {"tx enable channel 17", [](tamlo_device *d) { return tamlo_enable_txchannel_corr(d, 0, 17, 1); }, 8, 1},
        {"tx enable on 16 chips", [](tamlo_device *d) { return tamlo_enable_txchannel_corr(d, 0, 1, 1); }, 16, 1},
        {"tx enable on 9 chips", [](tamlo_device *d) { return tamlo_enable_txchannel_corr(d, 0, 1, 0); }, 9, 1},
        {"tx amplitude type 0", [](tamlo_device *d) { return tamlo_set_txchannel_ampcoef(d, 0, 0, 1); }, 2, 0},
        {"tx amplitude type 5", [](tamlo_device *d) { return tamlo_set_txchannel_ampcoef(d, 0, 5, 1); }, 2, 0},
        {"rx amplitude type 0", [](tamlo_device *d) { return tamlo_set_rxchannel_ampcoef(d, 0, 0, 1); }, 2, 0},
        {"rx amplitude type 5", [](tamlo_device *d) { return tamlo_set_rxchannel_ampcoef(d, 0, 5, 1); }, 2, 0},
    };
    for (const auto &c : cases) {
        FakeDevice dev;
        ASSERT_NE(dev.device, nullptr);
        // Overwrites the count found on opening, so one fake device can stand for boards of
        // different sizes. It has to be set before the call, which reads it to place the TX bits.
        dev.device->nchips = c.nchips;
        EXPECT_EQ(c.call(dev.device), -1) << c.name;
        ASSERT_EQ(dev.link.calls.size(), c.commands) << c.name;
        // Where a command is allowed, it must be the read. A write would mean the correction word
        // had changed although the call returned -1.
        for (const auto &call : dev.link.calls) EXPECT_EQ(call.slot, kGet) << c.name << ": refused, yet written";
    }
}

// The TX enable bits sit above the RX bits of every channel the device has.
TEST(RadioRefusals, TxEnableBitFollowsTheChipCount) {
    // The TX bits start at 4 for up to 2 chips, at 8 for 3 or 4, and at 16 for 5 to 8. The bit is
    // that start plus channel minus 1: with 2 chips, channel 16 is 4 + 15 = 19, and with 8 chips
    // it is 31.
    const struct {
        uint16_t nchips;
        uint32_t channel;
        int bit;
    } cases[] = {
        {0, 1, 4}, {1, 1, 4}, {2, 2, 5}, {2, 16, 19}, {3, 1, 8}, {4, 2, 9}, {5, 1, 16}, {8, 16, 31},
    };
    for (const auto &c : cases) {
        for (int enable : {1, 0}) {
            FakeDevice dev;
            ASSERT_NE(dev.device, nullptr);
            dev.device->nchips = c.nchips;
            // Enabling starts from a word with bit 0 set and disabling from all ones, so a call
            // that rebuilt the word and lost the other bits would fail either way.
            const uint32_t before = enable ? 0x00000001u : 0xFFFFFFFFu;
            dev.link.replies = {ok(before, 4)};
            EXPECT_EQ(tamlo_enable_txchannel_corr(dev.device, 0, c.channel, enable), 0);
            // The constant is unsigned because the table goes up to bit 31. For 2 chips and
            // channel 2 the mask is 0x20: enabling turns 0x00000001 into 0x00000021, and disabling
            // turns 0xFFFFFFFF into 0xFFFFFFDF.
            const uint32_t after = enable ? before | (1u << c.bit) : before & ~(1u << c.bit);
            // The order counts: the word must be read before the changed copy is written back with
            // the same command number.
            expect_calls(dev.link.calls, {get_cmd(0, 37, 4), set_cmd(0, 37, 4, after)},
                         "nchips " + std::to_string(c.nchips) + " channel " + std::to_string(c.channel));
        }
    }
}

// Types 2 and 4 carry the value in bits 32-47 with bits 48-63 set, as types 1 and 3 do in bits 0-15.
TEST(RadioRefusals, AmplitudeCoefficientTypesCarryTheValue) {
    // The two halves are padded differently. Types 2 and 4 leave the low 32 bits zero, whereas
    // types 1 and 3 set all bits above the value. The row with value 0 shows that the set bits do
    // not come from the sign of the value.
    const struct {
        bool tx;
        uint32_t type;
        int16_t value;
        Bytes sent;
    } cases[] = {
        {true, 2, 0x1234, {0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0xFF, 0xFF}},
        {false, 4, -2, {0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
        {false, 2, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
        {true, 3, 0x0001, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto &c : cases) {
        FakeDevice dev;
        ASSERT_NE(dev.device, nullptr);
        // TX and RX share the layout and differ in the command number, 45 for TX and 46 for RX.
        const int r = c.tx ? tamlo_set_txchannel_ampcoef(dev.device, 2, c.type, c.value)
                           : tamlo_set_rxchannel_ampcoef(dev.device, 2, c.type, c.value);
        EXPECT_EQ(r, 0);
        expect_calls(dev.link.calls, {set_bytes(2, c.tx ? 45 : 46, c.sent)}, "type " + std::to_string(c.type));
    }
}

// The result shows which family a call belongs to: the plain, range, register and configuration
// calls return -22, while the GPS calls and the firmware version return -1. With two or three
// outputs, one missing pointer is enough to refuse the call.
TEST(RadioRefusals, MissingOutputsAreRefusedBeforeAnyCommand) {
    const struct {
        const char *name;
        std::function<int(tamlo_device *)> call;
        int result;
    } cases[] = {
        {"plain getter", [](tamlo_device *d) { return tamlo_get_rx_lo_freq(d, 0, nullptr); }, -22},
        {"model version", [](tamlo_device *d) { return tamlo_get_model_version(d, nullptr); }, -22},
        {"range upper", [](tamlo_device *d) { uint32_t l; return tamlo_get_sampling_freq_range(d, 0, nullptr, &l); },
         -22},
        {"range lower", [](tamlo_device *d) { uint64_t u; return tamlo_get_rx_freq_range(d, 0, &u, nullptr); }, -22},
        {"register", [](tamlo_device *d) { return tamlo_get_rfchip_reg(d, 0, 1, nullptr); }, -22},
        {"raw get", [](tamlo_device *d) { return tamlo_get_extend_cmd(d, 0, 1, nullptr, 1); }, -22},
        {"channel event", [](tamlo_device *d) { return tamlo_get_channel_event(d, 29, 1, nullptr); }, -22},
        {"device configuration", [](tamlo_device *d) { return tamlo_get_device_configuration(d, nullptr); }, -22},
        {"position z", [](tamlo_device *d) { double x, y; return tamlo_get_xyz(d, 0, &x, &y, nullptr); }, -1},
        {"position x", [](tamlo_device *d) { double y, z; return tamlo_get_xyz(d, 0, nullptr, &y, &z); }, -1},
        {"date", [](tamlo_device *d) { return tamlo_get_utc(d, 0, nullptr); }, -1},
        {"gps status", [](tamlo_device *d) { return tamlo_get_gps_status(d, 0, nullptr); }, -1},
        {"firmware version", [](tamlo_device *d) { return tamlo_get_firmware_version(d, nullptr); }, -1},
    };
    for (const auto &c : cases) {
        FakeDevice dev;
        ASSERT_NE(dev.device, nullptr);
        EXPECT_EQ(c.call(dev.device), c.result) << c.name;
        // No replies are scripted, so the empty record is what proves that the pointer is checked
        // before the first exchange.
        EXPECT_TRUE(dev.link.calls.empty()) << c.name;
    }
}

TEST(RadioRefusals, NoDeviceIsRefused) {
    // Valid outputs are passed throughout, so the missing device is the only reason for a refusal.
    uint64_t v = 0;
    uint32_t w = 0;
    EXPECT_EQ(tamlo_get_tx_lo_freq(nullptr, 0, &v), -22);
    EXPECT_EQ(tamlo_set_tx_lo_freq(nullptr, 0, 1), -22);
    EXPECT_EQ(tamlo_set_extend_cmd(nullptr, 0, 1, 1), -22);
    EXPECT_EQ(tamlo_get_rfchip_reg(nullptr, 0, 1, &w), -22);
    // The register read stores its failure value even without a device, just as after a failed
    // exchange.
    EXPECT_EQ(w, 0xFFFFFFFFu);
    EXPECT_EQ(tamlo_set_rxchannel_coef(nullptr, 0, 1, 1, 1), -1);
    EXPECT_EQ(tamlo_get_gps_status(nullptr, 0, &v), -1);
    // A device whose members are all zero, so it exists but has no transport handle. It is refused
    // in the same way as a null device, with the result of each call's own family: -22 or -1.
    tamlo_device empty{};
    EXPECT_EQ(tamlo_get_device_configuration(&empty, &w), -22);
    EXPECT_EQ(tamlo_enable_rxchannel_corr(&empty, 0, 1, 1), -1);
}

}  // namespace
}  // namespace radio_test
