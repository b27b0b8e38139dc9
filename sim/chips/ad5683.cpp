#include "sim/chips/ad5683.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

void Ad5683::fault(const std::string &what) {
    faults_.push_back(what);
    if (handler_) {
        handler_(what);
        return;
    }
    std::fprintf(stderr, "AD5683 model fault: %s\n", what.c_str());
    std::abort();
}

void Ad5683::set_cs(bool asserted) {
    SpiPeripheral::set_cs(asserted);
    if (asserted) {
        open_ = true;
        bytes_.clear();
        return;
    }
    if (!open_) return;
    open_ = false;
    if (bytes_.size() != 3) {
        fault("AD5683: frame of " + std::to_string(bytes_.size() * 8) + " bits");
        return;
    }
    word(uint32_t{bytes_[0]} << 16 | uint32_t{bytes_[1]} << 8 | bytes_[2]);
}

uint8_t Ad5683::transfer(uint8_t mosi) {
    SpiPeripheral::transfer(mosi);
    bytes_.push_back(mosi);
    return 0;
}

void Ad5683::word(uint32_t w) {
    const unsigned cmd = w >> 20;
    const double before = output_mv();
    if (cmd == 3) {
        code_ = static_cast<uint16_t>(w >> 4);
    } else if (cmd == 4) {
        enabled_ = ((w >> 17) & 3) == 0;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "AD5683: word 0x%06X has an unmodelled command", w);
        fault(text);
        return;
    }
    words_.push_back(w);
    if (output_mv() != before || changes_.empty())
        changes_.push_back({clock_ ? clock_->now_ns() : 0, output_mv()});
}

}  // namespace sim
