// The call contract both board command processors share: the width check, the value in at its
// width, the reply out cut to that width, and the reserved-number branch. Each board brings its
// handler and its two reserved-number lines.
#pragma once

#include <cstdint>
#include <optional>

namespace tamlo::firmware {

// One command as a processor sees it.
struct cmd_call {
    int dev_index;
    uint8_t chip;     // ad9361_id: the channel pair
    uint8_t wr_rdn;   // non-zero: a set
    uint8_t num;
    uint32_t len;     // 1, 2, 4 or 8
    uint64_t v;       // cmd_infowr: the buffer at its width, zero-extended

    bool set() const { return wr_rdn != 0; }
    uint32_t lo() const { return static_cast<uint32_t>(v); }
    uint32_t hi() const { return static_cast<uint32_t>(v >> 32); }
    // The value taken as signed at its width.
    int64_t sv() const {
        const unsigned shift = 64 - 8 * len;
        return static_cast<int64_t>(v << shift) >> shift;
    }
};

// A board's handler: the reply (cmd_inford) of a handled number, nothing for a reserved one.
using cmd_handler = std::optional<uint64_t> (*)(const cmd_call &c);
// The board's two lines of a reserved number.
using cmd_reserved_log = void (*)(const cmd_call &c);

constexpr bool cmd_width_ok(uint32_t len) { return len == 1 || len == 2 || len == 4 || len == 8; }

// Runs one command: a width other than 1, 2, 4 or 8 (or no buffer) leaves the buffer as it was;
// a reserved number answers the value sent, after the board's lines. Always 0.
int run_cmd(int dev_index, uint8_t chip, uint8_t wr_rdn, uint8_t cmd_num, void *cmd_buf, uint32_t cmd_len,
            cmd_handler handler, cmd_reserved_log reserved);

}  // namespace tamlo::firmware
