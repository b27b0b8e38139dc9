/*
 * Drives the logger through its process-wide format word and level threshold and compares the
 * captured standard output with exact text or a pattern. The cases cover prefixes, filtering,
 * truncation, hex dumps and the separate debug call. The fixture restores both settings after each
 * logger test, because a changed value would otherwise carry over into the next one. The version
 * tests at the end need no fixture.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/log.h"
#include "common/version.h"
#include "support/capture.h"

using tamlo::test::StdoutCapture;

namespace {

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        log_set_fmt(0);
        log_set_level(LOG_INFO);
    }
};

// Sets the format but leaves the threshold alone, so a test that cares about filtering must set
// the level first. A filtered message comes back as an empty string.
std::string emit(int fmt, uint8_t level, const char *file, const char *msg) {
    log_set_fmt(fmt);
    StdoutCapture cap;
    log_output(level, "NO_TAG", file, "some_function", 42, "%s", msg);
    return cap.text();
}

TEST_F(LogTest, PrefixesFollowTheFormatWord) {
    // The format word is a sum of bits: 1 level, 2 tag, 4 time, 8 file, 16 function, 32 line. 59
    // is 32+16+8+2+1, every prefix except the time. The file prefix keeps only what follows the
    // last separator.
    struct Case {
        int fmt;
        uint8_t level;
        const char *file;
        const char *expected;
    } cases[] = {
        {0, LOG_INFO, "src/a/b.cpp", "hello\n"},
        {1, LOG_ERROR, "b.cpp", "[ERROR] hello\n"},
        {2, LOG_INFO, "b.cpp", "[NO_TAG] hello\n"},
        {32, LOG_INFO, "b.cpp", ":42 hello\n"},
        {59, LOG_INFO, "src/links/sfp/sfp_link.cpp", "[INFO] [NO_TAG] [sfp_link.cpp] [some_function] :42 hello\n"},
        {59, LOG_ASSERT, "C:\\work\\x.c", "[ASSERT] [NO_TAG] [x.c] [some_function] :42 hello\n"},
        {8, LOG_INFO, "plain.c", "[plain.c] hello\n"},
        {8, LOG_INFO, "dir/sub\\name.c", "[sub\\name.c] hello\n"},  // '/' wins over '\\'
    };
    for (const auto &c : cases) EXPECT_EQ(emit(c.fmt, c.level, c.file, "hello\n"), c.expected) << c.fmt;
}

TEST_F(LogTest, FullPrefixStartsWithTheLocalTime) {
    const std::string out = emit(63, LOG_WARN, "/x/y/z.cpp", "msg\n");
    EXPECT_TRUE(std::regex_match(
        out, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[WARN\] \[NO_TAG\] \[z\.cpp\] \[some_function\] :42 msg\n)")))
        << out;
}

TEST_F(LogTest, ThresholdUsesTheLowByte) {
    // A message prints when its level is not above the threshold. 259 is 0x103, so its low byte
    // makes it act as 3.
    struct Case {
        int set;
        uint8_t level;
        bool printed;
    } cases[] = {
        {3, LOG_INFO, true}, {3, LOG_DEBUG, false}, {5, LOG_VERBOSE, true},
        {259, LOG_INFO, true}, {259, LOG_DEBUG, false}, {0, LOG_ERROR, false}, {0, LOG_ASSERT, true},
    };
    for (const auto &c : cases) {
        tamlo_set_log_level(c.set);
        EXPECT_EQ(log_get_level(), static_cast<uint8_t>(c.set & 0xFF));
        EXPECT_EQ(!emit(0, c.level, "f.c", "x").empty(), c.printed) << c.set << " " << int{c.level};
    }
}

TEST_F(LogTest, LevelAboveTheNamesPrintsUnknown) {
    // The threshold is raised to 255 so that level 9 gets past the filter and reaches the name
    // lookup.
    tamlo_set_log_level(255);
    EXPECT_EQ(emit(1, 9, "f.c", "x\n"), "[UNKNOWN] x\n");
}

TEST_F(LogTest, LongMessagesAreCut) {
    const std::string big(5000, 'a');
    // Format 0 adds no prefix, so the size counts message characters alone.
    EXPECT_EQ(emit(0, LOG_INFO, "f.c", big.c_str()).size(), 4095u);
}

TEST_F(LogTest, HexDump) {
    const uint8_t bytes[] = {0x01, 0xAB, 0x00};
    // Bytes print as two uppercase digits without separators. A zero length still yields the
    // prefix and the newline.
    log_set_fmt(1);
    {
        StdoutCapture cap;
        log_output_hex(LOG_INFO, "NO_TAG", "f.c", "fn", 1, bytes, 3);
        EXPECT_EQ(cap.text(), "[INFO] 01AB00\n");
    }
    {
        StdoutCapture cap;
        log_output_hex(LOG_INFO, "NO_TAG", "f.c", "fn", 1, bytes, 0);
        EXPECT_EQ(cap.text(), "[INFO] \n");
    }
    {
        StdoutCapture cap;
        log_output_hex(LOG_DEBUG, "NO_TAG", "f.c", "fn", 1, bytes, 3);
        EXPECT_EQ(cap.text(), "");
    }
}

TEST_F(LogTest, DebugPrintsBareUpToLevelTwo) {
    tamlo_set_log_level(0);  // plays no part
    StdoutCapture cap;
    // Nothing is added to the text, neither prefix nor newline, and negative levels print too.
    debug(2, "a%d", 1);
    debug(3, "b%d", 2);
    debug(-5, "c");
    EXPECT_EQ(cap.text(), "a1c");
}

TEST(Version, CallsAndCheck) {
    EXPECT_STREQ(fenrik_get_version(), "26.01.00.0");
    EXPECT_EQ(fenrik_get_version_major(), 26);
    EXPECT_EQ(fenrik_get_version_minor(), 1);
    EXPECT_EQ(fenrik_get_version_patch(), 0);
    EXPECT_STREQ(fenrik_get_build_info(), "commit  on branch ");
    EXPECT_STREQ(fenrik_get_build_mode(), "Release");
    EXPECT_STREQ(get_build_info(), "commit  on branch ");
    // The result is 1 when the running version is at least the one asked for: 25.99.99 passes,
    // 26.1.1 does not.
    struct Case {
        int major, minor, patch, expected;
    } cases[] = {
        {26, 1, 0, 1}, {26, 1, 1, 0}, {25, 99, 99, 1}, {27, 0, 0, 0},
        {0, 0, 0, 1}, {-1, 0, 0, 1},
        {214748, 3647, 0, 0},           // the 32-bit sum would overflow
        {INT32_MAX, INT32_MAX, INT32_MAX, 0},
        {INT32_MIN, 0, 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fenrik_check_version(c.major, c.minor, c.patch), c.expected) << c.major << "." << c.minor << "." << c.patch;
}

TEST(Version, BuildStringShape) {
    // The build moment changes, so only its shape is matched. A one-digit day may be padded with a
    // space.
    const std::string s = get_build_string();
    EXPECT_TRUE(std::regex_match(
        s, std::regex(R"(LibTAMLO Built in Release mode using commit  on branch  \[[A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d\]\.)")))
        << s;
}

}  // namespace
