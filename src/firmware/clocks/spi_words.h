// SPI words on a descriptor, most significant byte first, and the clock chip's register reads.
#pragma once

#include <cstdint>

#include "firmware/fpga/platform_drivers.h"

// 0, or -1 when spi_init fails.
int spi_init_clk(spi_desc *desc, const spi_init_param *param);
// The low 24 bits as three bytes. The result is spi_write_and_read's (0).
int spi_write24(spi_desc *desc, uint32_t word);
int spi_write32(spi_desc *desc, uint32_t word);
// Reads one clock-chip register (13-bit address): 0x80 | address bits 12:8, address bits 7:0,
// then the value comes back in the third byte.
int lmk04828_spi_readm(spi_desc *desc, uint16_t address, uint8_t *value);
uint8_t lmk04828_spi_read(spi_desc *desc, uint16_t address);
