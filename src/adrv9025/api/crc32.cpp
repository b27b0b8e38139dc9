/*
 * Advances a CRC-32 register through a buffer, high nibble of each byte first, so that one chunk's
 * result can seed the next.
 */
#include "adrv9025/api/crc32.h"

namespace {

uint32_t step(uint32_t running, uint32_t nibble) { return ((running << 4) | nibble) ^ LUT_CRC32[running >> 28]; }

}  // namespace

uint32_t adrv9025_Crc32ForChunk(const uint8_t buf[], uint32_t bufLen, uint32_t seedCrc, uint8_t finalCrc) {
    uint32_t running = seedCrc;
    if (buf != nullptr)
        for (uint32_t i = 0; i < bufLen; ++i) {
            running = step(running, buf[i] >> 4);
            running = step(running, buf[i] & 0x0F);
        }
    // A null buffer skips the data but not this flush.
    if (finalCrc != 0)
        for (int i = 0; i < 8; ++i) running = step(running, 0);
    return running;
}
