// An open device on the recording fake link, and the command records the tests expect, written
// out by hand from the documented command set.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "links/transport.h"
#include "support/fake_link.h"
#include "tamlo/tamlo_api.h"

namespace radio_test {

using Bytes = std::vector<uint8_t>;
using tamlo::test::FakeLink;
using tamlo::test::RecordedCall;
using tamlo::test::Reply;

inline constexpr const char *kSet = "cmd_send";
inline constexpr const char *kGet = "cmd_send_then_recv";

// `width` bytes of `v`, least significant first.
inline Bytes le(uint64_t v, uint32_t width) {
    Bytes b;
    for (uint32_t i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

struct Cmd {
    const char *slot;
    uint8_t chip;
    uint8_t cmd;
    Bytes value;
    uint32_t width;
    uint8_t send_value;
};

inline Cmd set_cmd(uint8_t chip, uint8_t cmd, uint32_t width, uint64_t value) {
    return {kSet, chip, cmd, le(value, width), width, 0};
}
inline Cmd set_bytes(uint8_t chip, uint8_t cmd, Bytes value) {
    const auto width = static_cast<uint32_t>(value.size());
    return {kSet, chip, cmd, std::move(value), width, 0};
}
inline Cmd get_cmd(uint8_t chip, uint8_t cmd, uint32_t width, uint64_t sent = 0, uint8_t send_value = 0) {
    return {kGet, chip, cmd, le(sent, width), width, send_value};
}

inline Reply ok(uint64_t v, uint32_t width) { return Reply{0, le(v, width)}; }
inline Reply fail(int result) { return Reply{result, {}}; }

inline std::string describe(const RecordedCall &c) {
    std::string s = c.slot + " chip " + std::to_string(c.chip) + " cmd " + std::to_string(c.cmd) + " width " +
                    std::to_string(c.width) + " send_value " + std::to_string(c.send_value) + " value";
    for (uint8_t b : c.value) s += " " + std::to_string(b);
    return s;
}
inline std::string describe(const Cmd &c) {
    return describe(RecordedCall{c.slot, c.chip, c.cmd, c.value, c.width, c.send_value});
}

inline void expect_calls(const std::vector<RecordedCall> &got, const std::vector<Cmd> &want, const std::string &name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        const RecordedCall &g = got[i];
        const Cmd &w = want[i];
        const bool same = g.slot == w.slot && g.chip == w.chip && g.cmd == w.cmd && g.value == w.value &&
                          g.width == w.width && (w.slot == std::string(kSet) || g.send_value == w.send_value);
        EXPECT_TRUE(same) << name << " command " << i << "\n  got  " << describe(g) << "\n  want " << describe(w);
    }
}

// Staging buffers of a real open are gigabytes of address space; the fake never touches them.
inline void *small_staging(size_t alignment, size_t) { return std::aligned_alloc(alignment, alignment); }

// A device of one interface kind, opened on the fake link and closed at the end of the scope.
class FakeDevice {
public:
    explicit FakeDevice(uint32_t kind = INTERFACE_SFP, const char *open_string = "sfp:1.2.3.4") : link(kind) {
        tamlo::transport::override_staging_alloc(small_staging);
        device = tamlo_open_device(open_string);
        EXPECT_NE(device, nullptr) << open_string;
        link.calls.clear();
    }
    ~FakeDevice() {
        tamlo_close_device(device);
        tamlo::transport::override_staging_alloc(nullptr);
    }
    FakeDevice(const FakeDevice &) = delete;
    FakeDevice &operator=(const FakeDevice &) = delete;

    FakeLink link;
    tamlo_device *device = nullptr;
};

}  // namespace radio_test
