// The AD5683 VCXO-tuning DAC as an SPI slave (clock phase 0): 24-bit words, most significant
// byte first, one per frame. Command 3 (bits 23-20) writes and updates the DAC code (bits 19-4);
// command 4 writes the control register, whose bits 18-17 power the output down (0: driven,
// other: three-stated). The output in mV is code x 3300 / 65536.
// Faults: a frame of other than 24 bits, any other command.
// Shortcuts: no reset, gain, reference or daisy-chain bits, no readback; the output follows the
// word at once; the power-down modes all count as three-stated.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chips/word24_chip.h"
#include "sim/core/virtual_clock.h"

namespace sim {

class Ad5683 final : public Word24Chip {
public:
    explicit Ad5683(VirtualClock *clock = nullptr) : Word24Chip("AD5683"), clock_(clock) {}

    uint16_t code() const { return code_; }
    double output_mv() const { return code_ * 3300.0 / 65536.0; }
    bool output_enabled() const { return enabled_; }
    // Every accepted word, oldest first.
    const std::vector<uint32_t> &words() const { return words_; }
    // Each change of the output voltage with its virtual time.
    struct Change {
        uint64_t time_ns;
        double mv;
    };
    const std::vector<Change> &changes() const { return changes_; }

private:
    void word(uint32_t w) override;

    VirtualClock *clock_;
    uint16_t code_ = 0;
    bool enabled_ = true;
    std::vector<uint32_t> words_;
    std::vector<Change> changes_;
};

}  // namespace sim
