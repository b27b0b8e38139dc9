// A register window view that counts its accesses without keeping them.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/core/bus.h"

// Forwards register reads and writes to a shared bus, adding one to a public counter before each.
// A caller takes the counter's difference around a call; size() is forwarded without being
// counted.
class CountingView final : public tamlo::platform::RegisterSpace {
public:
    explicit CountingView(std::shared_ptr<sim::Bus> bus) : bus_(std::move(bus)) {}
    uint32_t read32(uint64_t offset) override {
        ++count;
        return bus_->read32(offset);
    }
    void write32(uint64_t offset, uint32_t value) override {
        ++count;
        bus_->write32(offset, value);
    }
    uint64_t size() const override { return bus_->size(); }
    uint64_t count = 0;

private:
    std::shared_ptr<sim::Bus> bus_;
};
