// The CRC-32 that closes each profile: polynomial 0x04C11DB7, most significant bit first, no
// reflection, start 0, no final inversion, a nibble at a time. Chunks chain through `running`;
// `final` appends the 32 zero bits that give the result.
#pragma once

#include <array>
#include <cstdint>

constexpr uint32_t ADRV9025_CRC32_POLY = 0x04C11DB7;

// Entry k is the carry-less product k * polynomial.
constexpr std::array<uint32_t, 16> adrv9025_crc32_table() {
    std::array<uint32_t, 16> t{};
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t v = 0;
        for (unsigned b = 0; b < 4; ++b)
            if (k & (1u << b)) v ^= ADRV9025_CRC32_POLY << b;
        t[k] = v;
    }
    return t;
}
inline constexpr std::array<uint32_t, 16> LUT_CRC32 = adrv9025_crc32_table();
static_assert(LUT_CRC32[15] == 0x384FBDBD);

uint32_t adrv9025_Crc32ForChunk(const uint8_t buf[], uint32_t bufLen, uint32_t seedCrc, uint8_t finalCrc);
