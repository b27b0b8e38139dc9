/*
 * Decodes the buffer into a cmd_call, lets the board's handler answer it, and writes the reply
 * over the same buffer.
 */
#include "firmware/cmd_contract.h"

namespace tamlo::firmware {

int run_cmd(int dev_index, uint8_t chip, uint8_t wr_rdn, uint8_t cmd_num, void *cmd_buf, uint32_t cmd_len,
            cmd_handler handler, cmd_reserved_log reserved) {
    if (cmd_buf == nullptr || !cmd_width_ok(cmd_len)) return 0;
    auto *b = static_cast<uint8_t *>(cmd_buf);
    uint64_t v = 0;
    // Lowest byte first on any host: bytes 34 12 at width 2 become 0x1234.
    for (uint32_t i = 0; i < cmd_len; ++i) v |= uint64_t{b[i]} << (8 * i);
    const cmd_call c{dev_index, chip, wr_rdn, cmd_num, cmd_len, v};
    std::optional<uint64_t> reply = handler(c);
    if (!reply) {
        reserved(c);
        reply = v;
    }
    for (uint32_t i = 0; i < cmd_len; ++i) b[i] = static_cast<uint8_t>(*reply >> (8 * i));
    return 0;
}

}  // namespace tamlo::firmware
