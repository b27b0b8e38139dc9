// Register-level model of the FPGA's SPI master (FIFO mode, master only).
//
// Behaviour: a byte shifts only while control has enable (0x02) and master (0x04) set and
// inhibit (0x100) clear; each byte gives one reply (the selected chip's, the byte itself in
// loopback, 0xFF with no line low). Interrupt status 0x04 (write 1 to clear) latches when the
// transmit FIFO has run empty and the last byte is done; status 0x04 reads 1 only then, so the
// last reply is in the receive FIFO by the time it shows. A chip's frame opens at the first byte
// clocked while its select line is low and closes when the line goes high.
// Faults: a push into a full FIFO, a pop from an empty one, a FIFO reset while a frame is open
// and that FIFO holds bytes, a byte clocked while the lines of two chips are low, a byte clocked in a mode the chip refuses, a
// software reset other than 0x0A, and any access below 0x1C except a read of the model word at 0
// where the block carries one.
// Shortcuts: interrupt status models only bit 0x04 and the global enable is storage only (no
// interrupt line); occupancy registers read the byte count; slave mode and mode-fault detection
// are not modelled; bits of the select register above the modelled lines are ignored, and a
// low line without a chip on it drives nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/fifo.h"
#include "sim/core/peripherals.h"

namespace sim {

class AxiSpi final : public RegisterBlock {
public:
    struct Config {
        unsigned select_lines = 3;
        size_t fifo_depth = 16;
        std::optional<uint32_t> model_word;  // answered at offset 0 (the HVL3900 layout)
        VirtualClock *clock = nullptr;       // needed only for a byte time
    };
    explicit AxiSpi(Config config);

    // One chip per select line (0-based).
    void attach(unsigned line, std::shared_ptr<SpiPeripheral> chip);
    // Each byte takes this long on the virtual clock (0: at once, the default).
    void set_byte_time(uint64_t ns) { byte_ns_ = ns; }
    // A stalled shifter takes no bytes from the transmit FIFO until released.
    void set_stalled(bool on);

    uint32_t read32(uint64_t offset) override;
    void write32(uint64_t offset, uint32_t value) override;
    void reset() override;

    size_t tx_level() const { return tx_.size(); }
    size_t rx_level() const { return rx_.size(); }
    // The select line whose frame is open, if any.
    std::optional<unsigned> open_frame() const { return frame_line_; }

protected:
    void on_write(uint64_t offset, uint32_t value) override;
    uint32_t on_read(uint64_t offset, uint32_t value) override;
    void update_status() override;

private:
    void power_on();
    void catch_up();
    void shift();
    void finish_byte();
    std::optional<unsigned> low_line(uint32_t select) const;
    unsigned chips_selected(uint32_t select) const;

    Config cfg_;
    std::vector<std::shared_ptr<SpiPeripheral>> chips_;
    Fifo<uint8_t> tx_, rx_;
    std::optional<unsigned> frame_line_;
    std::optional<uint8_t> in_flight_;  // the reply of the byte being shifted
    uint64_t done_at_ = 0;
    uint64_t byte_ns_ = 0;
    bool stalled_ = false;
};

}  // namespace sim
