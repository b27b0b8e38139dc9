// The board register block of either board, as a list of its own: offsets the board does not
// have fault, registers the FPGA writes are read-only and preset by the test (poke), the rest
// keep what is written. Hooks let later models give registers behaviour (DDR3 ready, timestamp,
// FIR taps, JESD reset).
// Shortcuts: no register has behaviour of its own without a hook.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/core/bus.h"

namespace sim {

enum class Board { kQ730, kHvl3900 };

class BoardRegisters final : public RegisterBlock {
public:
    explicit BoardRegisters(Board board);
    // Sees every read of a listed register and may replace the value read.
    std::function<uint32_t(uint32_t offset, uint32_t value)> read_hook;
    // Sees every accepted write.
    std::function<void(uint32_t offset, uint32_t value)> write_hook;

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;
};

}  // namespace sim
