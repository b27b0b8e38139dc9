/*
 * Turns writes to the data and direction registers into pin levels and edges. The base class
 * stores a written register first, then on_write recomputes that channel from both registers and
 * reports each change; reads merge driven outputs with test-driven inputs.
 */
#include "sim/fpga/axi_gpio.h"

namespace sim {

namespace {
constexpr uint64_t kData = 0x0, kTri = 0x4, kData2 = 0x8, kTri2 = 0xC;
}

AxiGpio::AxiGpio(VirtualClock *clock)
    : RegisterBlock(0x10, {{kData, 0, 0, 0, 0}, {kTri, 0xFFFFFFFF, 0, 0, 0}, {kData2, 0, 0, 0, 0},
                           {kTri2, 0xFFFFFFFF, 0, 0, 0}}),
      clock_(clock) {}

void AxiGpio::drive_input(unsigned pin, bool level) {
    // Pins must be below 64: pin 35 is bit 3 of the second channel.
    const uint32_t bit = 1u << (pin % 32);
    inputs_[pin / 32] = level ? inputs_[pin / 32] | bit : inputs_[pin / 32] & ~bit;
}

bool AxiGpio::is_output(unsigned pin) const { return outputs_[pin / 32] >> (pin % 32) & 1; }
bool AxiGpio::level(unsigned pin) const { return driven_[pin / 32] >> (pin % 32) & 1; }

void AxiGpio::on_write(uint64_t offset, uint32_t value) {
    (void)value;
    const unsigned ch = offset >= kData2 ? 1 : 0;
    const uint32_t data = peek(ch ? kData2 : kData);
    const uint32_t outs = ~peek(ch ? kTri2 : kTri);
    const uint32_t before_out = outputs_[ch], before_level = driven_[ch];
    // Stored before the loop, so observers querying the block see the new state.
    outputs_[ch] = outs;
    driven_[ch] = data & outs;
    // A pin changes what it drives when its level changes as an output, or when it becomes an output.
    const uint32_t changed = outs & (((driven_[ch] ^ before_level)) | ~before_out);
    for (unsigned b = 0; b < 32; ++b) {
        if (!(changed >> b & 1)) continue;
        const Edge e{clock_ ? clock_->now_ns() : 0, ch * 32 + b, (driven_[ch] >> b & 1) != 0};
        edges_.push_back(e);
        for (auto &o : observers_) o(e);
    }
}

uint32_t AxiGpio::on_read(uint64_t offset, uint32_t value) {
    if (offset != kData && offset != kData2) return value;
    const unsigned ch = offset == kData2 ? 1 : 0;
    const uint32_t outs = ~peek(ch ? kTri2 : kTri);
    return (value & outs) | (inputs_[ch] & ~outs);
}

}  // namespace sim
