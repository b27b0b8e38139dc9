// The common reflected CRC-32 (polynomial 0xEDB88320, initial and final inversion), bit by bit.
#pragma once

#include <cstdint>
#include <vector>

inline uint32_t crc(const std::vector<uint8_t> &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        c ^= b;
        for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}
