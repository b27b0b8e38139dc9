// The AD5683 VCXO-tuning DAC as an SPI slave (clock phase 0): 24-bit words, most significant
// byte first, one per frame. Command 3 (bits 23-20) writes and updates the DAC code (bits 19-4);
// command 4 writes the control register, whose bits 18-17 power the output down (0: driven,
// other: three-stated). The output in mV is code x 3300 / 65536.
// Faults: a frame of other than 24 bits, any other command.
// Shortcuts: no reset, gain, reference or daisy-chain bits, no readback; the output follows the
// word at once; the power-down modes all count as three-stated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/peripherals.h"
#include "sim/core/virtual_clock.h"

namespace sim {

class Ad5683 final : public SpiPeripheral {
public:
    explicit Ad5683(VirtualClock *clock = nullptr) : clock_(clock) {}

    void set_cs(bool asserted) override;
    uint8_t transfer(uint8_t mosi) override;
    unsigned spi_mode() const override { return 0; }

    uint16_t code() const { return code_; }
    double output_mv() const { return code_ * 3300.0 / 65536.0; }
    bool output_enabled() const { return enabled_; }
    // Every accepted word, oldest first.
    const std::vector<uint32_t> &words() const { return words_; }
    // Each change of the output voltage with its virtual time.
    struct Change {
        uint64_t time_ns;
        double mv;
    };
    const std::vector<Change> &changes() const { return changes_; }

    const std::vector<std::string> &faults() const { return faults_; }
    void set_fault_handler(std::function<void(const std::string &)> h) { handler_ = std::move(h); }

private:
    void fault(const std::string &what);
    void word(uint32_t w);

    VirtualClock *clock_;
    std::vector<uint8_t> bytes_;
    bool open_ = false;
    uint16_t code_ = 0;
    bool enabled_ = true;
    std::vector<uint32_t> words_;
    std::vector<Change> changes_;
    std::vector<std::string> faults_;
    std::function<void(const std::string &)> handler_;
};

}  // namespace sim
