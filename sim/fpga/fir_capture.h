// The FPGA filters' tap input on the board registers: a write to 288 (296) appends the low 16
// bits of 284 (292), signed, to the interpolation (decimation) set; 60 := 1 loads both sets with
// the divider code in 112 and starts new ones.
// Shortcuts: nothing filters; the loads are only recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/fpga/board_registers.h"

namespace sim {

class FirCapture {
public:
    struct Load {
        uint32_t divider_code;
        std::vector<int16_t> interp, decim;
    };
    explicit FirCapture(BoardRegisters &regs);
    const std::vector<Load> &loads() const { return loads_; }

private:
    std::vector<int16_t> interp_, decim_;
    std::vector<Load> loads_;
};

}  // namespace sim
