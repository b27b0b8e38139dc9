/*
 * Splits words into bytes by shifting, so the order sent does not depend on the host's byte order,
 * and passes them to spi_write_and_read, which leaves the reply in the same buffer.
 */
#include "firmware/clocks/spi_words.h"

int spi_init_clk(spi_desc *desc, const spi_init_param *param) { return spi_init(desc, param) == 0 ? 0 : -1; }

int spi_write24(spi_desc *desc, uint32_t word) {
    uint8_t b[3] = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    return spi_write_and_read(desc, b, 3);
}

int spi_write32(spi_desc *desc, uint32_t word) {
    uint8_t b[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                    static_cast<uint8_t>(word)};
    return spi_write_and_read(desc, b, 4);
}

int lmk04828_spi_readm(spi_desc *desc, uint16_t address, uint8_t *value) {
    // Address 0x184 goes out as 0x81, 0x84 and a zero byte whose place the reply takes.
    uint8_t b[3] = {static_cast<uint8_t>(0x80 | ((address >> 8) & 0x1F)), static_cast<uint8_t>(address), 0};
    const int r = spi_write_and_read(desc, b, 3);
    if (value != nullptr) *value = b[2];
    return r;
}

uint8_t lmk04828_spi_read(spi_desc *desc, uint16_t address) {
    uint8_t v = 0;
    lmk04828_spi_readm(desc, address, &v);
    return v;
}
