// The ADF4002 reference PLL as an SPI slave (clock phase 0): 24-bit words, most significant
// byte first, one per frame, latched by their control bits 1-0: 0 the R counter (bits 15-2),
// 1 the N counter (bits 20-8), 2 the function latch, 3 the initialisation latch. Bit 8 of the
// function and initialisation latches three-states the charge pump: the board sets it while the
// VCXO runs free (the "internal" flag).
// Faults: a frame of other than 24 bits.
// Shortcuts: no lock detect, no muxout, no timing; the other latch bits are kept, not modelled.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chips/word24_chip.h"

namespace sim {

class Adf4002 final : public Word24Chip {
public:
    Adf4002() : Word24Chip("ADF4002") {}

    uint16_t r_counter() const { return r_; }
    uint16_t n_counter() const { return n_; }
    uint32_t function_latch() const { return function_; }
    uint32_t init_latch() const { return init_; }
    // The charge pump is three-stated (the VCXO is not steered by the PLL).
    bool internal() const { return (function_ >> 8) & 1; }
    const std::vector<uint32_t> &words() const { return words_; }

private:
    void word(uint32_t w) override;

    uint16_t r_ = 0, n_ = 0;
    uint32_t function_ = 0, init_ = 0;
    std::vector<uint32_t> words_;
};

}  // namespace sim
