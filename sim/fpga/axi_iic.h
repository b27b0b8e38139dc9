// Register-level model of the FPGA's I2C master (master transfers, 7-bit addresses).
//
// Behaviour: setting master (control 0x04) with the address queued starts: the bus turns busy
// and the chip at that address acknowledges, or interrupt 0x02 latches (the bus stays busy until
// master is cleared). In a write each queued byte is clocked at once; clearing master stops after
// the next byte (at once after a no-ack).
// In a read a byte is clocked at the start and whenever the previous one is popped; one clocked
// while control 0x10 is set is the last (the master's no-ack, which latches 0x02 too), and
// clearing master stops at once. Interrupt status: 0x01/0x02 latch (write 1 to clear); 0x04
// (transmit FIFO empty), 0x08 (receive FIFO above its depth) and 0x10 (bus not busy) follow
// their condition, so a clear cannot remove them while it holds. The transmit FIFO is held
// empty while control 0x02 is set.
// On demand: a bus stuck busy (a start then loses arbitration), a bus busy for a while, one lost
// arbitration, interrupt flags that never come.
// Faults: a push into a full FIFO, a pop from an empty one, a software reset other than 0x0A.
// Shortcuts: no slave mode, no general-purpose output, no clock stretching or timing; a
// repeated start is not modelled (the boards never use one).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "sim/core/bus.h"
#include "sim/core/fifo.h"
#include "sim/core/peripherals.h"

namespace sim {

class AxiIic final : public RegisterBlock {
public:
    struct Config {
        size_t fifo_depth = 16;
        VirtualClock *clock = nullptr;  // for hold_bus_for
    };
    explicit AxiIic(Config config);

    void attach(uint8_t address, std::shared_ptr<I2cPeripheral> chip);
    void set_stuck_busy(bool on) { stuck_ = on; }
    // Another master holds the bus for `ns` from now.
    void hold_bus_for(uint64_t ns);
    void lose_next_arbitration() { lose_next_ = true; }
    // Interrupt bits that never read as set.
    void suppress_flags(uint32_t mask) { suppressed_ = mask; }

    uint32_t read32(uint64_t offset) override;
    void write32(uint64_t offset, uint32_t value) override;
    void reset() override;

    // Every byte that went out on the wire (address bytes too), oldest first.
    const std::vector<uint8_t> &wire() const { return wire_; }

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;
    void update_status() override;

private:
    void start(uint8_t address_byte);
    void stop();
    void clock_write();
    void clock_read();
    bool bus_busy() const;

    Config cfg_;
    std::map<uint8_t, std::shared_ptr<I2cPeripheral>> chips_;
    Fifo<uint8_t> tx_, rx_;
    std::vector<uint8_t> wire_;
    std::shared_ptr<I2cPeripheral> chip_;
    bool active_ = false;     // we hold the bus
    bool reading_ = false;
    bool acked_ = false;
    bool last_read_ = false;  // the master has no-acked a byte
    bool stop_after_next_ = false;
    bool master_ = false;
    bool pending_start_ = false;
    bool stuck_ = false;
    bool lose_next_ = false;
    uint64_t held_until_ = 0;
    uint32_t suppressed_ = 0;
};

}  // namespace sim
