// Register-level model of the FPGA's GPIO block, both channels.
// Power-on: every pin an input (direction bits set), data 0. A pin's driven level is its data
// bit while it is an output; every change of a driven level goes, with its virtual time, to the
// observers (reset lines, SYSREF request) and into a record. Input pins read what the test
// drives on them.
// Shortcuts: no interrupts; both channels are always present, 32 pins each.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class AxiGpio final : public RegisterBlock {
public:
    struct Edge {
        uint64_t time_ns;
        unsigned pin;  // 0-31 first channel, 32-63 second
        bool level;
    };
    explicit AxiGpio(VirtualClock *clock = nullptr);

    void observe(std::function<void(const Edge &)> observer) { observers_.push_back(std::move(observer)); }
    const std::vector<Edge> &edges() const { return edges_; }
    void clear_edges() { edges_.clear(); }
    // Level seen on an input pin.
    void drive_input(unsigned pin, bool level);
    // The level a pin drives, or nullopt-like false when it is an input.
    bool is_output(unsigned pin) const;
    bool level(unsigned pin) const;

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;

private:
    VirtualClock *clock_;
    std::array<uint32_t, 2> inputs_{};
    std::array<uint32_t, 2> driven_{};   // level of each output pin
    std::array<uint32_t, 2> outputs_{};  // which pins are outputs
    std::vector<Edge> edges_;
    std::vector<std::function<void(const Edge &)>> observers_;
};

}  // namespace sim
