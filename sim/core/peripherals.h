// Chips behind the serial buses. A SPI peripheral records the bytes it saw, per chip-select frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class SpiPeripheral {
public:
    virtual ~SpiPeripheral() = default;
    // Chip select asserted (true) or released (false); a frame lies between the two.
    virtual void set_cs(bool asserted) {
        if (asserted) frames_.emplace_back();
    }
    // One full-duplex byte: what the host shifts out, what the chip shifts back.
    virtual uint8_t transfer(uint8_t mosi) {
        if (!frames_.empty()) frames_.back().push_back(mosi);
        return 0;
    }
    // The SPI mode (0-3: clock polarity << 1 | clock phase) the chip samples in; a controller
    // clocking a byte in another mode is at fault.
    virtual unsigned spi_mode() const { return 0; }
    const std::vector<std::vector<uint8_t>> &frames() const { return frames_; }
    void clear_frames() { frames_.clear(); }

protected:
    std::vector<std::vector<uint8_t>> frames_;
};

// A chip on the I2C bus, byte by byte as the wire carries it. The controller model owns the bus
// address: it calls address() only on the chip the start addressed.
class I2cPeripheral {
public:
    virtual ~I2cPeripheral() = default;
    // Start (or repeated start) and address phase; true when the chip acknowledges.
    virtual bool address(bool read) = 0;
    // A byte the master wrote; true when the chip acknowledges it.
    virtual bool write_byte(uint8_t byte) = 0;
    // A byte the master reads; `master_ack` is the master's answer (false: the last byte).
    virtual uint8_t read_byte(bool master_ack) = 0;
    // Stop condition: the transaction ends.
    virtual void stop() = 0;
};

}  // namespace sim
