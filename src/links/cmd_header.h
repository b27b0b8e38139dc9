// The 16-byte command record of the SFP and USB 3 links, the same layout both ways:
//   0 u32 magic 0xDEADBEEF, 4 u8 command, 5 u8 set flag, 6 u8 chip, 7 u8 0, 8 u64 value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tamlo {

constexpr uint32_t kCmdMagic = 0xDEADBEEF;
constexpr size_t kCmdHeaderSize = 16;

struct cmd_header {
    uint32_t magic;
    uint8_t cmd;
    uint8_t set;
    uint8_t chip;
    uint8_t pad;
    uint64_t value;
};
static_assert(std::is_standard_layout_v<cmd_header> && sizeof(cmd_header) == kCmdHeaderSize);
static_assert(offsetof(cmd_header, magic) == 0 && offsetof(cmd_header, cmd) == 4 && offsetof(cmd_header, set) == 5 &&
              offsetof(cmd_header, chip) == 6 && offsetof(cmd_header, pad) == 7 && offsetof(cmd_header, value) == 8);

using cmd_bytes = std::array<uint8_t, kCmdHeaderSize>;

// The caller's value of 1, 2, 4 or 8 bytes, zero-extended (little-endian in memory).
uint64_t cmd_value_from(const void *value, uint32_t width);
// Stores a reply's value into the caller's buffer, cut to the width.
void cmd_value_to(uint64_t v, void *value, uint32_t width);

cmd_bytes cmd_encode(const cmd_header &h);
cmd_header cmd_decode(const uint8_t *bytes);

}  // namespace tamlo
