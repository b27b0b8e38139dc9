/*
 * Decodes each 24-bit word into a DAC code or a power-down state and logs output changes with
 * their virtual time.
 */
#include "sim/chips/ad5683.h"

#include <cstdio>

namespace sim {

void Ad5683::word(uint32_t w) {
    const unsigned cmd = w >> 20;
    const double before = output_mv();
    if (cmd == 3) {
        code_ = static_cast<uint16_t>(w >> 4);
    } else if (cmd == 4) {
        enabled_ = ((w >> 17) & 3) == 0;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "word 0x%06X has an unmodelled command", w);
        fault(text);
        return;
    }
    words_.push_back(w);
    // The first accepted word is logged even if the voltage stays 0.
    if (output_mv() != before || changes_.empty())
        changes_.push_back({clock_ ? clock_->now_ns() : 0, output_mv()});
}

}  // namespace sim
