// The profiles' CRC-32, against a plain bitwise computation written here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adrv9025/api/crc32.h"

namespace {

// The register starts at zero, bytes enter at the top, and nothing is inverted at the end. A
// single byte 0x01 shifts up to 0x80000000 in seven steps and the eighth leaves 0x04C11DB7, the
// value expected in LUT_CRC32[1].
uint32_t bitwise(const std::vector<uint8_t> &bytes) {
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

TEST(Crc32, DigitsWholeAndInTwoChunks) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(adrv9025_Crc32ForChunk(digits, 9, 0, 1), 0x89A1897Fu);
    // A chunk that is not the last passes 0 as its final argument, and its result seeds the next
    // call.
    const uint32_t part = adrv9025_Crc32ForChunk(digits, 4, 0, 0);
    EXPECT_EQ(adrv9025_Crc32ForChunk(digits + 4, 5, part, 1), 0x89A1897Fu);
    EXPECT_EQ(LUT_CRC32[1], 0x04C11DB7u);
    EXPECT_EQ(LUT_CRC32[15], 0x384FBDBDu);
}

TEST(Crc32, ChunkedProfileMatchesTheBitwiseCrc) {
    std::vector<uint8_t> bytes(1348);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    uint32_t running = 0;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min<size_t>(144, bytes.size() - at);
        // 1348 bytes make nine chunks of 144 and a last one of 52, the only one flagged as final.
        running = adrv9025_Crc32ForChunk(bytes.data() + at, static_cast<uint32_t>(n), running, at + n == bytes.size());
        at += n;
    }
    EXPECT_EQ(running, bitwise(bytes));
}

}  // namespace
