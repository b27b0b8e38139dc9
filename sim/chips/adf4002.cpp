#include "sim/chips/adf4002.h"

namespace sim {

void Adf4002::word(uint32_t w) {
    words_.push_back(w);
    switch (w & 3) {
    case 0: r_ = static_cast<uint16_t>((w >> 2) & 0x3FFF); break;
    case 1: n_ = static_cast<uint16_t>((w >> 8) & 0x1FFF); break;
    case 2: function_ = w; break;
    default:
        init_ = w;
        function_ = (w & ~3u) | 2;  // the initialisation latch programs the function bits too
        break;
    }
}

}  // namespace sim
