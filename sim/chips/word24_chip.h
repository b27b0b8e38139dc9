// A small SPI chip that takes one 24-bit word per frame, most significant byte first (the
// board's VCXO DAC and reference PLL). A frame of another length is a fault; faults are recorded
// and go to the handler (default: print and abort).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/peripherals.h"

namespace sim {

class Word24Chip : public SpiPeripheral {
public:
    explicit Word24Chip(std::string name) : name_(std::move(name)) {}
    void set_cs(bool asserted) override;
    uint8_t transfer(uint8_t mosi) override;
    unsigned spi_mode() const override { return 0; }

    const std::vector<std::string> &faults() const { return faults_; }
    void set_fault_handler(std::function<void(const std::string &)> h) { handler_ = std::move(h); }

protected:
    // A whole word arrived.
    virtual void word(uint32_t w) = 0;
    void fault(const std::string &what);

private:
    std::string name_;
    std::vector<uint8_t> bytes_;
    bool open_ = false;
    std::vector<std::string> faults_;
    std::function<void(const std::string &)> handler_;
};

}  // namespace sim
