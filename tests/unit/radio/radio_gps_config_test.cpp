// GPS date and time with its eight-hour shift, GPS position scaling, and the device connection
// code on each kind of link.
#include <string>

#include "radio_fixture.h"
#include "support/capture.h"

namespace radio_test {
namespace {

// The reply as the board lays it out: date word low (year 0-15, month 16-23, day 24-31), time word
// high (hour 0-7, minute 8-15, second 16-23).
uint64_t gps_reply(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
    // Shifts bind tighter than |, so no parentheses are needed. Nothing is masked: a field too big
    // for its place would spill into the next one. 31 December 2025 gives 0x1F0C07E9.
    const uint64_t date = year | month << 16 | day << 24;
    // The hour has a full byte, which is what lets the cases pass impossible hours such as 24 and
    // 250.
    const uint64_t time = hour | minute << 8 | second << 16;
    // time has to be 64 bits wide already, since shifting a 32-bit value by 32 is undefined.
    // 12:59:23 on 31 December 2025 gives 0x00173B0C1F0C07E9.
    return time << 32 | date;
}

// Only the fields that the shift can change. Minutes and seconds pass through unchanged, so the
// test takes them from the reply itself.
struct Date {
    unsigned year, month, day, hour;
};

// Adding eight carries into the day from hour 16 on: 16 + 8 is 24, which becomes hour 0 of the
// next day, while 15 gives 23 and no carry. The February rows cover the leap rules, where 1900 has
// no 29th and 2000 does. Invalid dates must keep their fields with no carry, so month 13 at hour
// 20 reports hour 28. The reported hour is cut to a byte: 250 + 8 is 258, which reads as 2.
TEST(RadioGps, DateAndTimeEightHoursEastCarryIntoTheDate) {
    const struct {
        const char *name;
        uint64_t reply;
        Date want;
    } cases[] = {
        {"same day", 0x00173B0C1F0C07E9, {2025, 12, 31, 20}},
        {"midnight", gps_reply(2025, 6, 10, 16, 0, 0), {2025, 6, 11, 0}},
        {"new year", gps_reply(2025, 12, 31, 16, 30, 1), {2026, 1, 1, 0}},
        {"end of april", gps_reply(2025, 4, 30, 22, 0, 0), {2025, 5, 1, 6}},
        {"leap day next", gps_reply(2024, 2, 28, 23, 0, 0), {2024, 2, 29, 7}},
        {"after leap day", gps_reply(2024, 2, 29, 20, 0, 0), {2024, 3, 1, 4}},
        {"no leap day", gps_reply(2023, 2, 28, 18, 0, 0), {2023, 3, 1, 2}},
        {"century no leap day", gps_reply(1900, 2, 28, 18, 0, 0), {1900, 3, 1, 2}},
        {"fourth century leap day", gps_reply(2000, 2, 28, 18, 0, 0), {2000, 2, 29, 2}},
        {"last hour without carry", gps_reply(2025, 1, 31, 15, 0, 0), {2025, 1, 31, 23}},
        // Anything that is not a real date and time is passed on as it came, hour plus 8.
        {"hour 24", gps_reply(2025, 1, 31, 24, 0, 0), {2025, 1, 31, 32}},
        {"month 13", gps_reply(2025, 13, 31, 20, 0, 0), {2025, 13, 31, 28}},
        {"month 0", gps_reply(2025, 0, 10, 20, 0, 0), {2025, 0, 10, 28}},
        {"day 0", gps_reply(2025, 3, 0, 20, 0, 0), {2025, 3, 0, 28}},
        {"april 31", gps_reply(2025, 4, 31, 20, 0, 0), {2025, 4, 31, 28}},
        {"february 29 of a common year", gps_reply(2023, 2, 29, 20, 0, 0), {2023, 2, 29, 28}},
        {"hour 250", gps_reply(2025, 1, 1, 250, 0, 0), {2025, 1, 1, 2}},
        {"all zero", 0, {0, 0, 0, 8}},
    };
    for (const auto &c : cases) {
        FakeDevice dev;
        ASSERT_NE(dev.device, nullptr);
        // One 8-byte reply holds both date and time, so a single exchange serves the whole call.
        dev.link.replies = {ok(c.reply, 8)};
        tamlo_datetime t{};
        ASSERT_EQ(tamlo_get_utc(dev.device, 0, &t), 0) << c.name;
        EXPECT_EQ(t.year, c.want.year) << c.name;
        EXPECT_EQ(t.month, c.want.month) << c.name;
        EXPECT_EQ(t.day, c.want.day) << c.name;
        EXPECT_EQ(t.hour, c.want.hour) << c.name;
        // Bits 40-47 of the reply are bits 8-15 of its high word, where the minute sits. The
        // second follows in bits 48-55.
        EXPECT_EQ(t.minute, (c.reply >> 40) & 0xFF) << c.name;
        EXPECT_EQ(t.second, (c.reply >> 48) & 0xFF) << c.name;
    }
}

// Each coordinate is the low 32 bits of its reply, read as signed. The first two are divided by
// ten million, the third by a thousand. In the last row the high words are zero, so reading
// 0xB7989540 as a 64-bit number would give 3080230208 in place of -1214737088.
TEST(RadioGps, PositionWordsAreSigned32BitAndScaled) {
    const struct {
        uint64_t x, y, z;
        double want_x, want_y, want_z;
    } cases[] = {
        {1214737720, 310000000, 52317, 121.473772, 31.0, 52.317},
        // All ones is -1 in the low word; the high word is not part of the value.
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, -1e-7, -1e-7, -0.001},
        // West, south, below sea level.
        {0xB7989540 /* -1214737088 */, 0xED85C680 /* -310000000 */, 0xFFFFFF38 /* -200 */, -121.4737088, -31.0, -0.2},
    };
    for (const auto &c : cases) {
        FakeDevice dev;
        ASSERT_NE(dev.device, nullptr);
        // The replies are used in the order x, y, z, the order in which the call reads its three
        // words.
        dev.link.replies = {ok(c.x, 8), ok(c.y, 8), ok(c.z, 8)};
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(tamlo_get_xyz(dev.device, 0, &x, &y, &z), 0);
        // Allows a few units in the last place, since quotients such as 121.473772 have no exact
        // binary form.
        EXPECT_DOUBLE_EQ(x, c.want_x);
        EXPECT_DOUBLE_EQ(y, c.want_y);
        EXPECT_DOUBLE_EQ(z, c.want_z);
    }
}

// One scripted exchange. The result and the code are separate expectations, because an unanswered
// count still returns 0 and reports a code of 0.
struct ConfigCase {
    const char *name;
    uint32_t kind;
    const char *open_string;
    std::vector<Reply> replies;
    std::vector<Cmd> expected;
    int result;
    // Equals kCallerCode in the rows where the call must not write the output.
    uint32_t code;
    const char *log;  // the line the call prints
};

// Differs from each code the table expects, including 0, so an untouched output can be told from a
// written one.
constexpr uint32_t kCallerCode = 0xDEAD;
const char *const kCodeLine = "[tamlo_get_device_configuration]Device connection code: 0x";

// The top digit of the code is the number of sub-devices that answered; the next fields hold half
// of each channel count, rounded down. Counts of 8 and 4 give 0x2000 + 0x40 + 0x2 = 0x2042, and 9
// and 4 give the same. One sub-device with 8 gives 0x1040. If the second stays silent, the code
// falls back to the one-device form.
TEST(RadioDeviceConfiguration, ConnectionCodeOnEveryLink) {
    // Asked first on the PCIe and USB3 links, but not on SFP. Bit 0 of the reply stands for the
    // first port and bit 1 for the second: 3 means both, and 2 alone counts as nothing connected.
    const Cmd mask = get_cmd(8, 129, 4);
    // Reads the channel count of the first sub-device. The second is asked with the same command
    // at chip 4 after a count of 8, at chip 8 after 16, and at chip 2 otherwise.
    const Cmd first = get_cmd(0, 103, 4);
    const ConfigCase cases[] = {
        {"sfp", INTERFACE_SFP, "sfp:1.2.3.4", {ok(4, 4)}, {first}, 0, 0x1020,
         "[tamlo_get_device_configuration]Device connection code: 0x1020\n"},
        {"sfp without answer", INTERFACE_SFP, "sfp:1.2.3.4", {fail(-110)}, {first}, 0, 0,
         "[tamlo_get_device_configuration]Please check the connection of device.\n"},
        {"two sub-devices of 8 and 4", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), ok(8, 4), ok(4, 4)},
         {mask, first, get_cmd(4, 103, 4)}, 0, 0x2042,
         "[tamlo_get_device_configuration]Device connection code: 0x2042\n"},
        {"two sub-devices of 16", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), ok(16, 4), ok(16, 4)},
         {mask, first, get_cmd(8, 103, 4)}, 0, 0x2088, "Device connection code: 0x2088\n"},
        {"two sub-devices of 4", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), ok(4, 4), ok(2, 4)},
         {mask, first, get_cmd(2, 103, 4)}, 0, 0x2021, "Device connection code: 0x2021\n"},
        {"two sub-devices of 2", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), ok(2, 4), ok(2, 4)},
         {mask, first, get_cmd(2, 103, 4)}, 0, 0x2011, "Device connection code: 0x2011\n"},
        // Only a first sub-device of exactly 8 or 16 channels moves the second one's first chip.
        {"first sub-device of 9", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), ok(9, 4), ok(4, 4)},
         {mask, first, get_cmd(2, 103, 4)}, 0, 0x2042, "Device connection code: 0x2042\n"},
        {"first sub-device of 17", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), ok(17, 4), ok(2, 4)},
         {mask, first, get_cmd(2, 103, 4)}, 0, 0x2081, "Device connection code: 0x2081\n"},
        {"second sub-device silent", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), ok(8, 4), fail(-110)},
         {mask, first, get_cmd(4, 103, 4)}, 0, 0x1040,
         "[tamlo_get_device_configuration]Please check the connection of subdevice 2.\n"},
        {"first of two silent", INTERFACE_PCIEX, "pciex:0", {ok(3, 4), fail(-110)}, {mask, first}, 0, 0,
         "[tamlo_get_device_configuration]Please check the connection of subdevice 1.\n"},
        {"one sub-device", INTERFACE_PCIEX, "pciex:0", {ok(1, 4), ok(8, 4)}, {mask, first}, 0, 0x1040,
         "Device connection code: 0x1040\n"},
        {"one sub-device silent", INTERFACE_PCIEX, "pciex:0", {ok(1, 4), fail(-5)}, {mask, first}, 0, 0,
         "Please check the connection of subdevice 1.\n"},
        {"nothing connected", INTERFACE_PCIEX, "pciex:0", {ok(0, 4)}, {mask}, 0, 0,
         "[tamlo_get_device_configuration]No device is connected to the accelerator card.\nIf there is only one "
         "sub-device, please connect to the No. 1 interface of the accelerator card;\nif there are two "
         "sub-devices, please connect to the No. 1 and No. 2 interfaces of the accelerator card respectively.\n"},
        {"only the second port", INTERFACE_PCIEX, "pciex:0", {ok(2, 4)}, {mask}, 0, 0, "No device is connected"},
        {"mask unreadable", INTERFACE_PCIEX, "pciex:0", {fail(-110)}, {mask}, -110, kCallerCode, nullptr},
        {"pcies two sub-devices of 8", INTERFACE_PCIES, "pcies:0", {ok(3, 4), ok(8, 4), ok(8, 4)},
         {mask, first, get_cmd(4, 103, 4)}, 0, 0x2044, "Device connection code: 0x2044\n"},
        {"pcies mask unreadable", INTERFACE_PCIES, "pcies:0", {fail(-5)}, {mask}, -5, kCallerCode, nullptr},
        {"usb3", INTERFACE_USB3, "usb3:0", {ok(1, 4), ok(2, 4)}, {mask, first}, 0, 0x1010,
         "Device connection code: 0x1010\n"},
    };
    for (const auto &c : cases) {
        FakeDevice dev(c.kind, c.open_string);
        ASSERT_NE(dev.device, nullptr) << c.name;
        dev.link.replies.assign(c.replies.begin(), c.replies.end());
        // Reset for each row, so a code left by an earlier row cannot pass for an untouched
        // output.
        uint32_t code = kCallerCode;
        // Created after the device is open, so that only output from here on is examined.
        tamlo::test::StdoutCapture capture;
        const int r = tamlo_get_device_configuration(dev.device, &code);
        // Copied before the expectations run, so the messages they print are not part of the
        // searched text.
        const std::string text = capture.text();
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        expect_calls(dev.link.calls, c.expected, c.name);
        if (c.log != nullptr) {
            // A substring search, which is why some rows give only the end of the line.
            EXPECT_NE(text.find(c.log), std::string::npos) << c.name << " printed: " << text;
        } else {
            // A null log means that the call must print no line with its own tag. This holds where
            // the mask could not be read and the error is returned.
            EXPECT_EQ(text.find("[tamlo_get_device_configuration]"), std::string::npos) << c.name;
        }
        // Only the paths that read every count they need report the code.
        if (c.result == 0 && c.log != nullptr && std::string(c.log).find("code") == std::string::npos) {
            // Reached when the expected line is a connection message. With a silent second
            // sub-device the code 0x1040 is still stored, but it must not be printed.
            EXPECT_EQ(text.find(kCodeLine), std::string::npos) << c.name;
        }
    }
}

// A link kind without sub-device reporting keeps the caller's code and sends nothing.
TEST(RadioDeviceConfiguration, OtherKindsKeepTheCallersCode) {
    // Built by hand on the stack and never opened or closed. It must outlive the device below,
    // which holds its address.
    transport_handle th{};
    th.interface = INTERFACE_GIGABIT;
    th.ops = unsupported_ops();
    tamlo_device device{0, 1, 1, &th};
    uint32_t code = kCallerCode;
    tamlo::test::StdoutCapture capture;
    EXPECT_EQ(tamlo_get_device_configuration(&device, &code), 0);
    EXPECT_EQ(code, kCallerCode);
    // The code line is printed even though nothing was read, and it shows the caller's own value,
    // in lower-case hex.
    EXPECT_NE(capture.text().find("[tamlo_get_device_configuration]Device connection code: 0xdead\n"),
              std::string::npos);
}

}  // namespace
}  // namespace radio_test
