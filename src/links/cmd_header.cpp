/*
 * Converts command records and their values to and from little-endian bytes. Encoding and decoding
 * shift byte by byte, so the record's layout does not depend on the host's struct layout.
 */
#include "links/cmd_header.h"

#include <cstring>

namespace tamlo {

uint64_t cmd_value_from(const void *value, uint32_t width) {
    uint8_t b[8] = {};
    // Bytes not copied stay zero: the two bytes 34 12 give 0x1234. A null pointer gives 0.
    if (value != nullptr) std::memcpy(b, value, width < 8 ? width : 8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

void cmd_value_to(uint64_t v, void *value, uint32_t width) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    if (value != nullptr) std::memcpy(value, b, width < 8 ? width : 8);
}

cmd_bytes cmd_encode(const cmd_header &h) {
    cmd_bytes out{};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(h.magic >> (8 * i));
    out[4] = h.cmd;
    out[5] = h.set;
    out[6] = h.chip;
    // Goes out as 0 whatever h.pad holds, while cmd_decode keeps the received byte.
    out[7] = 0;
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(h.value >> (8 * i));
    return out;
}

cmd_header cmd_decode(const uint8_t *bytes) {
    cmd_header h{};
    for (int i = 3; i >= 0; --i) h.magic = (h.magic << 8) | bytes[i];
    h.cmd = bytes[4];
    h.set = bytes[5];
    h.chip = bytes[6];
    h.pad = bytes[7];
    for (int i = 7; i >= 0; --i) h.value = (h.value << 8) | bytes[8 + i];
    return h;
}

}  // namespace tamlo
