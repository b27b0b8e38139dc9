// The board register block of either board, as a list of its own: a write to an offset the
// board does not have faults, a read of one answers 0 (as the FPGAs decode), registers the FPGA writes are read-only and preset by the test (poke), the rest
// keep what is written. Hooks let later models give registers behaviour (DDR3 ready, timestamp,
// FIR taps, JESD reset).
// Shortcuts: no register has behaviour of its own without a hook.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

enum class Board { kQ730, kHvl3900 };

class BoardRegisters final : public RegisterBlock {
public:
    explicit BoardRegisters(Board board);
    uint32_t read32(uint64_t offset) override;
    using ReadHook = std::function<uint32_t(uint32_t offset, uint32_t value)>;
    using WriteHook = std::function<void(uint32_t offset, uint32_t value)>;
    // Sees every read of a listed register and may replace the value read (hooks in turn).
    void add_read_hook(ReadHook hook) { read_hooks_.push_back(std::move(hook)); }
    // Sees every accepted write.
    void add_write_hook(WriteHook hook) { write_hooks_.push_back(std::move(hook)); }

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;

private:
    std::vector<ReadHook> read_hooks_;
    std::vector<WriteHook> write_hooks_;
    std::set<uint64_t> listed_;
};

}  // namespace sim
