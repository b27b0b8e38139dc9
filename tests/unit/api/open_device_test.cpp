// The open string, the dispatch to the link and the clean-up of a failed open, through a
// recording fake link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/open_string.h"
#include "common/log.h"
#include "links/transport.h"
#include "support/capture.h"
#include "support/fake_link.h"

using tamlo::test::FakeLink;
using tamlo::test::StdoutCapture;

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A name before a colon may be cut to a prefix, while a text without a colon needs the full name:
// pc:0 and pci:0 select PCIE, yet pci alone matches nothing, and pciex or gigabit alone do match.
// Where several names share a prefix the table fixes the winner, so pc and even the empty prefix
// of :0 give PCIE, although pciex and pcies begin the same way. A longer word such as pciexyz is
// no match.
TEST(OpenString, InterfaceSelection) {
    struct Case {
        const char *text;
        int kind;  // -1: no match
    } cases[] = {
        {"pciex:0", INTERFACE_PCIEX}, {"pcies:0", INTERFACE_PCIES}, {"pcie:0", INTERFACE_PCIE},
        {"pci:0", INTERFACE_PCIE},    {"pc:0", INTERFACE_PCIE},     {":0", INTERFACE_PCIE},
        {"u:0", INTERFACE_USB3},      {"usb3:1", INTERFACE_USB3},   {"s:1", INTERFACE_SFP},
        {"sfp:1.2.3.4", INTERFACE_SFP}, {"g:0", INTERFACE_GIGABIT}, {"gigabit", INTERFACE_GIGABIT},
        {"pciex", INTERFACE_PCIEX},   {"pci", -1},                  {"pciexyz:0", -1},
        {"abc:0", -1},                {"usb", -1},                  {"", -1},
    };
    for (const auto &c : cases) {
        // An empty result means no match and is folded to -1, so that one integer column covers
        // both outcomes.
        const auto kind = tamlo::open_string::select_interface(c.text);
        EXPECT_EQ(kind ? static_cast<int>(*kind) : -1, c.kind) << c.text;
    }
}

TEST(OpenString, Numbers) {
    using tamlo::open_string::parse_number;
    EXPECT_EQ(parse_number("1024"), 1024);
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit, so the x here and the comma in the next text end the number without an error. A text
    // without digits gives 0, which a caller cannot tell from a written 0.
    EXPECT_EQ(parse_number("  -7x"), -7);
    EXPECT_EQ(parse_number("+12,3"), 12);
    EXPECT_EQ(parse_number(""), 0);
    EXPECT_EQ(parse_number("abc"), 0);
    // 4294967297 is 2^32 + 1, so its low 32 bits hold 1.
    EXPECT_EQ(static_cast<uint32_t>(parse_number("4294967297")), 1u);  // the field keeps its low bits
}

class OpenDevice : public ::testing::Test {
protected:
    // The log format and level are global, and gtest runs TearDown even after a fatal assertion,
    // so a test that stops early cannot pass its prefix or level on to the next one.
    void TearDown() override {
        log_set_fmt(0);
        tamlo_set_log_level(LOG_INFO);
    }
};

struct PciexCase {
    const char *text;
    // split follows the dot and not the number behind it: 3. has sub_id 0 but split 1, while a
    // plain 255 has split 0.
    uint8_t id, sub_id, split;
    uint32_t format, frame;
};

// The rows fix the rules for the keys. A missing frame length gives 30720, the first of two equal
// keys wins (100, not 200), and the keys may come in either order. The format is F32 for exactly
// float; Float, f32, floatx or an empty value fall back to S16 without a refusal.
TEST_F(OpenDevice, PciexFields) {
    const PciexCase cases[] = {
        {"pciex:0", 0, 0, 0, FORMAT_S16, 30720},
        {"pciex:1.1", 1, 1, 1, FORMAT_S16, 30720},
        {"pciex:4.1", 4, 1, 1, FORMAT_S16, 30720},
        {"pciex:0.1,format:float,nsamples_recv_frame:7680", 0, 1, 1, FORMAT_F32, 7680},
        {"pciex:0,format:float", 0, 0, 0, FORMAT_F32, 30720},
        {"pciex:0,format:Float", 0, 0, 0, FORMAT_S16, 30720},
        {"pciex:0,format:f32", 0, 0, 0, FORMAT_S16, 30720},
        {"pciex:0,format:floatx", 0, 0, 0, FORMAT_S16, 30720},
        {"pciex:0,format:,nsamples_recv_frame:1024", 0, 0, 0, FORMAT_S16, 1024},
        {"pciex:255", 255, 0, 0, FORMAT_S16, 30720},
        {"pciex:3.", 3, 0, 1, FORMAT_S16, 30720},
        {"pciex", 0, 0, 0, FORMAT_S16, 30720},
        {"pciex:2,clock:491p52", 2, 0, 0, FORMAT_S16, 30720},
        {"pciex:0,nsamples_recv_frame:", 0, 0, 0, FORMAT_S16, 0},  // present but empty: no digits read 0
        {"pciex:0,nsamples_recv_frame:100,nsamples_recv_frame:200", 0, 0, 0, FORMAT_S16, 100},
        {"pciex:5,nsamples_recv_frame:7680,format:float", 5, 0, 0, FORMAT_F32, 7680},
    };
    for (const auto &c : cases) {
        // A new fake for each row starts with fresh counters, so the checks at the end of the loop
        // body can ask for exactly one start and one end.
        FakeLink link(INTERFACE_PCIEX);
        StdoutCapture cap;
        tamlo_device *d = tamlo_open_device(c.text);
        const std::string out = cap.text();
        ASSERT_NE(d, nullptr) << c.text;
        const std::string id_lines = "id: " + std::to_string(c.id) + ", sub_id: " + std::to_string(c.sub_id) +
                                     "\nsplit_mode: " + (c.split ? "true" : "false") + "\n";
        EXPECT_TRUE(contains(out, id_lines)) << c.text << "\n" << out;
        // static_cast checks nothing at run time, so the type must match the kind of link that was
        // opened. Everything read through p has to come before the close.
        const auto *p = static_cast<const pciex_open_param *>(d->transport->open_param);
        EXPECT_EQ(p->id, c.id) << c.text;
        EXPECT_EQ(p->sub_id, c.sub_id) << c.text;
        EXPECT_EQ(p->split_mode, c.split) << c.text;
        EXPECT_EQ(p->format, c.format) << c.text;
        EXPECT_EQ(p->nsamples_recv_frame, c.frame) << c.text;
        // The field stays 0 even for the row with clock:491p52. That key shows up in the log, as
        // PciexLogLines checks, but not in the parameter.
        EXPECT_EQ(p->clock, 0u) << c.text;
        EXPECT_EQ(d->transport->interface, uint32_t{INTERFACE_PCIEX});
        EXPECT_EQ(tamlo_close_device(d), 0);
        EXPECT_EQ(link.starts, 1);
        EXPECT_EQ(link.ends, 1);
    }
}

TEST_F(OpenDevice, PciexLogLines) {
    FakeLink link(INTERFACE_PCIEX);
    link.nchips = 4;
    link.nsubdev = 2;
    StdoutCapture cap;
    tamlo_device *d = tamlo_open_device("pciex:1.1,format:float,clock:491p52");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nchips, 4);
    EXPECT_EQ(d->nsubdev, 2);
    tamlo_close_device(d);
    const std::string out = cap.text();
    EXPECT_TRUE(contains(out, "\nLibTAMLO Version: 26.01.00.0\n")) << out;
    EXPECT_TRUE(contains(out, "LibTAMLO Built in Release mode using commit  on branch  [")) << out;
    // Searched as one piece, so the order of the lines is fixed and nothing may be logged between
    // them.
    EXPECT_TRUE(contains(out, "Using pcie xdma interface.\nUsing args: 1.1\nid: 1, sub_id: 1\nsplit_mode: true\n"
                              "Using args: float\nclock args: 491p52\nnsubdev: 2, nchips: 4\n"))
        << out;
}

TEST_F(OpenDevice, SfpAndUsb3Fields) {
    {
        FakeLink link(INTERFACE_SFP);
        link.nchips = 2;
        StdoutCapture cap;
        tamlo_device *d = tamlo_open_device("sfp:192.168.1.10,nsamples_recv_frame:30720,rx_cyclic:5");
        ASSERT_NE(d, nullptr);
        const auto *p = static_cast<const sfp_open_param *>(d->transport->open_param);
        EXPECT_STREQ(p->address, "192.168.1.10");
        // The 5 in the text is reduced to a flag of 1; the next block shows that 0 stays 0.
        EXPECT_EQ(p->rx_cyclic, 1);
        EXPECT_EQ(p->nsamples_recv_frame, 30720u);
        EXPECT_EQ(d->nchips, 2);
        EXPECT_EQ(d->nsubdev, 1);
        tamlo_close_device(d);
        EXPECT_TRUE(contains(cap.text(), "Using sfp interface.\n"));
        EXPECT_TRUE(contains(cap.text(), "nsubdev: 1, nchips: 2\n"));
    }
    {
        FakeLink link(INTERFACE_SFP);
        tamlo_device *d = tamlo_open_device("sfp:1.2.3.4,rx_cyclic:0");
        ASSERT_NE(d, nullptr);
        const auto *p = static_cast<const sfp_open_param *>(d->transport->open_param);
        EXPECT_EQ(p->rx_cyclic, 0);
        EXPECT_EQ(p->nsamples_recv_frame, 30720u);
        tamlo_close_device(d);
    }
    {
        FakeLink link(INTERFACE_SFP);
        // 15 characters fit the address field exactly; 16 are refused.
        EXPECT_EQ(tamlo_open_device("sfp:123.123.123.1234"), nullptr);
        tamlo_device *d = tamlo_open_device("sfp:123.123.123.123");
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(static_cast<const sfp_open_param *>(d->transport->open_param)->address, "123.123.123.123");
        tamlo_close_device(d);
    }
    {
        FakeLink link(INTERFACE_USB3);
        StdoutCapture cap;
        tamlo_device *d = tamlo_open_device("usb3:0,format:float,nsamples_recv_frame:7680");
        ASSERT_NE(d, nullptr);
        const auto *p = static_cast<const usb3_open_param *>(d->transport->open_param);
        EXPECT_EQ(p->index, 0);
        EXPECT_EQ(p->format, uint32_t{FORMAT_F32});
        EXPECT_EQ(p->nsamples_recv_frame, 7680u);
        EXPECT_EQ(d->nchips, 1);
        EXPECT_EQ(d->nsubdev, 1);
        tamlo_close_device(d);
        EXPECT_TRUE(contains(cap.text(), "Using usb3 interface.\n"));
        EXPECT_TRUE(contains(cap.text(), "[tamlo_open_device]Using default device configuration[subdev:1][nchip:1].\n"));
    }
}

// A pciex number is checked against its 8-bit field before use: 255 passes in PciexFields and 256
// is refused, where a plain cast would have opened device 0. The long row of nines must appear in
// the message as typed, which a number cut to its low bits could not give.
TEST_F(OpenDevice, RefusalsAndTheirLines) {
    struct Case {
        const char *text;
        std::string line;  // with the level-name prefix
    } cases[] = {
        {"pcie:0", "[INFO] Using pcie interface.\n[INFO] Using args: 0\n[ERROR] INTERFACE_PCIE not support yet\n"
                   "[ERROR] Can not init interface.\n"},
        {"pc:0", "[ERROR] INTERFACE_PCIE not support yet\n[ERROR] Can not init interface.\n"},
        {"gigabit:0", "[INFO] Using gigabit interface.\n[INFO] Using args: 0\n[ERROR] INTERFACE_GIGABIT not support yet\n"
                      "[ERROR] Can not init interface.\n"},
        {"abc:0", "[ERROR] Not support interface.\n"},
        {"pciexyz:0", "[ERROR] Not support interface.\n"},
        {"pciex:256", "[ERROR] pciex device number 256 is out of range"},
        {"pciex:-1", "[ERROR] pciex device number -1 is out of range"},
        {"pciex:99999999999999999999999", "[ERROR] pciex device number 99999999999999999999999 is out of range"},
        {"usb3:300", "[ERROR] usb3 device index 300 is out of range"},
        {"sfp:1234567890123456", "[ERROR] sfp address is 16 characters long, at most 15"},
    };
    FakeLink link(INTERFACE_PCIEX);
    FakeLink::current = &link;
    log_set_fmt(1);
    for (const auto &c : cases) {
        // One capture per row keeps a line logged by an earlier row from satisfying a later check.
        StdoutCapture cap;
        EXPECT_EQ(tamlo_open_device(c.text), nullptr) << c.text;
        EXPECT_TRUE(contains(cap.text(), c.line)) << c.text << "\n" << cap.text();
    }
    log_set_fmt(0);  // the long-text lines below are checked bare
    // Covers the whole table: each refusal has to come before the link is started.
    EXPECT_EQ(link.starts, 0);
    // 21 characters of valid keys plus 110 fillers make 131, past the limit of 127.
    const std::string long_text = "pciex:0,format:float," + std::string(110, 'x');
    StdoutCapture cap;
    EXPECT_EQ(tamlo_open_device(long_text.c_str()), nullptr);
    EXPECT_EQ(tamlo_open_device(nullptr), nullptr);
    EXPECT_TRUE(contains(cap.text(), "at most 127")) << cap.text();
    // Closing null counts as success, so a caller may hand on the result of a failed open.
    EXPECT_EQ(tamlo_close_device(nullptr), 0);
}

TEST_F(OpenDevice, OpenStringLengthLimit) {
    // The working copy holds 127 characters: the last key of a 127-character text is read whole,
    // one character more is refused rather than cut.
    const std::string head = "pciex:0,format:x,nsamples_recv_frame:";
    // The head is 37 characters long, so 86 zeros and four digits bring the text to 127. Leading
    // zeros do not change the value, but a copy that lost the last character would read 768
    // instead of 7680.
    const std::string at_limit = head + std::string(127 - head.size() - 4, '0') + "7680";
    ASSERT_EQ(at_limit.size(), 127u);
    FakeLink link(INTERFACE_PCIEX);
    tamlo_device *d = tamlo_open_device(at_limit.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<const pciex_open_param *>(d->transport->open_param)->nsamples_recv_frame, 7680u);
    tamlo_close_device(d);
    StdoutCapture cap;
    EXPECT_EQ(tamlo_open_device((at_limit + "1").c_str()), nullptr);
    EXPECT_TRUE(contains(cap.text(), "Open string is 128 characters long, at most 127 are allowed.\n")) << cap.text();
    // Still 1 from the first open: the longer text is turned away before the link is started.
    EXPECT_EQ(link.starts, 1);
}

TEST_F(OpenDevice, HugepageKindOwnsItsRecordAndBuffers) {
    {
        // The buffers point into the hugepage; the close must leave them to the link (a free of
        // these would abort).
        static unsigned char hugepage[2][64];
        FakeLink link(INTERFACE_PCIES);
        tamlo_device *d = tamlo_open_device("pcies:0");
        ASSERT_NE(d, nullptr);
        // The opener allocates no staging buffers for this kind; the slots stay null until the
        // link, here the test in its place, fills them.
        for (int i = 0; i < kStagingBuffers; ++i) {
            EXPECT_EQ(d->transport->rx_buf[i], nullptr);
            EXPECT_EQ(d->transport->tx_buf[i], nullptr);
        }
        d->transport->rx_buf[0] = hugepage[0];
        d->transport->tx_buf[0] = hugepage[1];
        EXPECT_EQ(tamlo_close_device(d), 0);
        EXPECT_EQ(link.ends, 1);  // the fake's end frees the record, as the hugepage link does
    }
    {
        // A failed start leaves the record to the opener, which frees it once.
        FakeLink link(INTERFACE_PCIES);
        link.start_result = -1;
        StdoutCapture cap;
        EXPECT_EQ(tamlo_open_device("pcies:0"), nullptr);
        EXPECT_TRUE(contains(cap.text(), "Using pcie xdma(Bypass) interface.\n")) << cap.text();
        EXPECT_TRUE(contains(cap.text(), "Can not init interface.\n")) << cap.text();
        // The fake's end frees the record, so calling it as well as the opener's own free would
        // release the same memory twice.
        EXPECT_EQ(link.ends, 0);
    }
}

TEST_F(OpenDevice, OpenResetsTheThreshold) {
    FakeLink link(INTERFACE_SFP);
    // The open puts the threshold back to LOG_INFO, so a caller that wants another level has to
    // set it after the open, not before.
    tamlo_set_log_level(5);
    tamlo_device *d = tamlo_open_device("sfp:1.2.3.4");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(log_get_level(), LOG_INFO);
    tamlo_close_device(d);
}

TEST_F(OpenDevice, FailingStartLeavesNothingAllocated) {
    FakeLink link(INTERFACE_USB3);
    link.start_result = -19;
    StdoutCapture cap;
    EXPECT_EQ(tamlo_open_device("usb3:0"), nullptr);
    EXPECT_TRUE(contains(cap.text(), "Can not init interface.\n"));
    EXPECT_EQ(link.ends, 0);
}

// The counter and its target live outside the test because counting_alloc is a plain function and
// can carry no state of its own. Counting starts at 1, so a fail_at of 0 does not fire.
int allocations = 0;
int fail_at = 0;
void *counting_alloc(size_t alignment, size_t size) {
    if (++allocations == fail_at) return nullptr;
    void *p = nullptr;
    // posix_memalign reports failure through its return value, so that value and not p decides
    // what goes back.
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

TEST_F(OpenDevice, FailingStagingAllocationEndsTheLinkAndFreesEverything) {
    for (uint32_t kind : {uint32_t{INTERFACE_SFP}, uint32_t{INTERFACE_PCIEX}}) {
        // Failing at 1 leaves no buffer to give back, at 2 there is one, and at 7 six are already
        // held.
        for (int at : {1, 2, 7}) {
            // PCIEX takes two buffers, rx_buf[0] and tx_buf[0], so a seventh request would not
            // come and the open would succeed.
            if (kind == INTERFACE_PCIEX && at > 2) continue;
            FakeLink link(kind);
            allocations = 0;
            fail_at = at;
            tamlo::transport::override_staging_alloc(counting_alloc);
            StdoutCapture cap;
            EXPECT_EQ(tamlo_open_device(kind == INTERFACE_SFP ? "sfp:1.2.3.4" : "pciex:0"), nullptr);
            // The hook outlives the test unless it is taken out. The check before this line is an
            // EXPECT, which carries on after a failure, so the removal is reached either way.
            tamlo::transport::override_staging_alloc(nullptr);
            EXPECT_TRUE(contains(cap.text(), "Failed to alloc memory\nCan not init interface.\n")) << cap.text();
            // The link did start here, so the opener must end it, in contrast to a failed start,
            // where ends stays 0.
            EXPECT_EQ(link.starts, 1);
            EXPECT_EQ(link.ends, 1);  // the sanitizer build shows that no buffer leaked
        }
    }
}

TEST_F(OpenDevice, StagingBuffersPerKind) {
    {
        FakeLink link(INTERFACE_SFP);
        tamlo_device *d = tamlo_open_device("sfp:1.2.3.4");
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < kStagingBuffers; ++i) {
            ASSERT_NE(d->transport->rx_buf[i], nullptr);
            ASSERT_NE(d->transport->tx_buf[i], nullptr);
            // The buffers must begin on a 4096-byte boundary, which plain malloc does not promise.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(d->transport->rx_buf[i]) % 4096, 0u);
        }
        tamlo_close_device(d);
    }
    {
        FakeLink link(INTERFACE_PCIEX);
        tamlo_device *d = tamlo_open_device("pciex:0");
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d->transport->rx_buf[0], nullptr);
        EXPECT_NE(d->transport->tx_buf[0], nullptr);
        // Only slot 0 is filled for this kind, while SFP above fills each slot in both directions.
        for (int i = 1; i < kStagingBuffers; ++i) EXPECT_EQ(d->transport->rx_buf[i], nullptr);
        tamlo_close_device(d);
    }
}

}  // namespace
