// Chips behind the serial buses. A peripheral records the bytes it saw, per chip-select frame.
#pragma once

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
    const std::vector<std::vector<uint8_t>> &frames() const { return frames_; }
    void clear_frames() { frames_.clear(); }

protected:
    std::vector<std::vector<uint8_t>> frames_;
};

class I2cPeripheral {
public:
    virtual ~I2cPeripheral() = default;
    // false when the device does not acknowledge.
    virtual bool write(const uint8_t *data, size_t length) = 0;
    virtual bool read(uint8_t *data, size_t length) = 0;
};

}  // namespace sim
