/*
 * Collects filter taps through a write hook that keeps references to this object and the
 * registers, so both must outlive its use.
 */
#include "sim/fpga/fir_capture.h"

namespace sim {

FirCapture::FirCapture(BoardRegisters &regs) {
    regs.add_write_hook([this, &regs](uint32_t offset, uint32_t value) {
        // The cast keeps the sign: 0xFFFF is stored as -1.
        if (offset == 288) interp_.push_back(static_cast<int16_t>(regs.peek(284)));
        if (offset == 296) decim_.push_back(static_cast<int16_t>(regs.peek(292)));
        if (offset == 60 && value == 1) {
            loads_.push_back({regs.peek(112), interp_, decim_});
            interp_.clear();
            decim_.clear();
        }
    });
}

}  // namespace sim
