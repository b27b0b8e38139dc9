#include "sim/chips/adf4002.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

void Adf4002::fault(const std::string &what) {
    faults_.push_back(what);
    if (handler_) {
        handler_(what);
        return;
    }
    std::fprintf(stderr, "ADF4002 model fault: %s\n", what.c_str());
    std::abort();
}

void Adf4002::set_cs(bool asserted) {
    SpiPeripheral::set_cs(asserted);
    if (asserted) {
        open_ = true;
        bytes_.clear();
        return;
    }
    if (!open_) return;
    open_ = false;
    if (bytes_.size() != 3) {
        fault("ADF4002: frame of " + std::to_string(bytes_.size() * 8) + " bits");
        return;
    }
    const uint32_t w = uint32_t{bytes_[0]} << 16 | uint32_t{bytes_[1]} << 8 | bytes_[2];
    words_.push_back(w);
    switch (w & 3) {
    case 0: r_ = static_cast<uint16_t>((w >> 2) & 0x3FFF); break;
    case 1: n_ = static_cast<uint16_t>((w >> 8) & 0x1FFF); break;
    case 2: function_ = w; break;
    default:
        init_ = w;
        function_ = w & ~3u;  // the initialisation latch programs the function bits too
        function_ |= 2;
        break;
    }
}

uint8_t Adf4002::transfer(uint8_t mosi) {
    SpiPeripheral::transfer(mosi);
    bytes_.push_back(mosi);
    return 0;
}

}  // namespace sim
