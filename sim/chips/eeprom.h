// An I2C EEPROM with 16-bit byte addresses. A write of two bytes sets the address pointer; more
// bytes are stored from it on; reads go from the pointer; both advance it (wrapping at the end).
// After a write that stored bytes the chip is busy for its write cycle (5 ms on the virtual
// clock) and does not acknowledge its address. Blank content is 0xFF.
// On demand: it acknowledges nothing (absent), no read address, or no data byte.
// Shortcuts: no pages (a long write does not wrap inside a page); stored bytes take effect at
// once; without a clock there is no write cycle.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/peripherals.h"
#include "sim/core/virtual_clock.h"

namespace sim {

class Eeprom final : public I2cPeripheral {
public:
    explicit Eeprom(VirtualClock *clock, size_t size = 0x10000);

    std::vector<uint8_t> &content() { return content_; }
    void set_absent(bool on) { absent_ = on; }
    void set_nack_data(bool on) { nack_data_ = on; }
    // Acknowledges writes but not a read address.
    void set_nack_reads(bool on) { nack_reads_ = on; }
    uint16_t pointer() const { return pointer_; }
    // Completed write transactions (the bytes after the address), oldest first.
    const std::vector<std::vector<uint8_t>> &writes() const { return writes_; }
    static constexpr uint64_t kWriteCycleNs = 5'000'000;

    bool address(bool read) override;
    bool write_byte(uint8_t byte) override;
    uint8_t read_byte(bool master_ack) override;
    void stop() override;

private:
    VirtualClock *clock_;
    std::vector<uint8_t> content_;
    std::vector<uint8_t> pending_;
    std::vector<std::vector<uint8_t>> writes_;
    uint16_t pointer_ = 0;
    uint64_t busy_until_ = 0;
    bool writing_ = false;
    bool absent_ = false;
    bool nack_data_ = false;
    bool nack_reads_ = false;
};

}  // namespace sim
