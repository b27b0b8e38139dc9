/*
 * Gathers the bytes between chip-select edges and, on release, passes a three-byte frame to word()
 * and reports any other length through fault().
 */
#include "sim/chips/word24_chip.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

void Word24Chip::fault(const std::string &what) {
    faults_.push_back(name_ + ": " + what);
    if (handler_) {
        handler_(faults_.back());
        return;
    }
    std::fprintf(stderr, "%s model fault: %s\n", name_.c_str(), what.c_str());
    std::abort();
}

void Word24Chip::set_cs(bool asserted) {
    SpiPeripheral::set_cs(asserted);
    if (asserted) {
        open_ = true;
        bytes_.clear();
        return;
    }
    // A release with no frame open is ignored, not reported as an empty frame.
    if (!open_) return;
    open_ = false;
    if (bytes_.size() != 3) {
        fault("frame of " + std::to_string(bytes_.size() * 8) + " bits");
        return;
    }
    // Bytes 12 34 56 give 0x123456.
    word(uint32_t{bytes_[0]} << 16 | uint32_t{bytes_[1]} << 8 | bytes_[2]);
}

uint8_t Word24Chip::transfer(uint8_t mosi) {
    SpiPeripheral::transfer(mosi);
    bytes_.push_back(mosi);
    return 0;
}

}  // namespace sim
