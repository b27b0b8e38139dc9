// The AD9361 driver's board hooks for tests: every transfer is framed straight into a chip model as
// the board's SPI transfer frames it (select, the bytes out then zeros for the bytes in, release, the
// last bytes back), and the reset pin drives the model's reset input. One instance at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/chips/ad9361/ad9361_model.h"

namespace tamlo::test {

class Ad9361Wire {
public:
    struct PinEvent {
        int pin;
        int level;
        uint64_t time_ns;
    };

    Ad9361Wire(sim::Ad9361Model &model, sim::VirtualClock &clock);
    ~Ad9361Wire();
    Ad9361Wire(const Ad9361Wire &) = delete;
    Ad9361Wire &operator=(const Ad9361Wire &) = delete;

    // Transfers handed to the hook so far (failed ones included).
    size_t transfers() const { return transfers_; }
    // The n-th transfer from the start (1 = the first) returns `code` and reaches nothing.
    void fail_transfer(size_t n, int code) { failures_[n] = code; }
    // Every transfer from now on returns `code` (0 turns it off).
    void fail_all(int code) { fail_all_ = code; }
    const std::vector<PinEvent> &pin_events() const { return pins_; }

    // The reset input the board wires the chip's reset line to.
    static constexpr int kResetPin = 0;

    // What the hooks call.
    int transfer(uint8_t chip, const uint8_t *out, uint8_t m, uint8_t *in, uint8_t q);
    void drive(int pin, int level);

private:

    sim::Ad9361Model &model_;
    sim::VirtualClock &clock_;
    size_t transfers_ = 0;
    int fail_all_ = 0;
    std::map<size_t, int> failures_;
    std::vector<PinEvent> pins_;
};

}  // namespace tamlo::test
