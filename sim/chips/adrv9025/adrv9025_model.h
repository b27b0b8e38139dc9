// The transceiver as seen on its SPI port: 15-bit register addresses, one byte each.
//
// A frame (chip select to release) is a run of 3-byte instructions: byte 0 bit 7 read, address
// (byte 0 & 0x7F) << 8 | byte 1, byte 2 the data. A read ignores its byte 2 and answers the
// register in that place; every other byte answers 0. An empty frame does nothing.
//
// Register behaviour is data (reset value, read-only bits; unlisted registers are plain with
// reset 0). Handlers by address range add behaviour without touching the parser; built in:
// - the masked-write engine: 0x00FF target low byte, 0x0100 target high byte, 0x0101 mask; a
//   write of 0x0102 changes only the masked bits of the target, under the target's own rules;
// - the Rx broadcast: a write at 0x0200 + off (off < 0x200) also lands at 0x1200, 0x1400,
//   0x1600 and 0x1800 + off.
//
// Faults (reported to the fault handler, which by default prints and stops the program): a frame
// whose length is not a multiple of 3; a write of 0x001 with bit 7 clear (streaming); a write
// that tries to change a read-only bit; a masked-write target above 0x7FFF.
//
// Shortcuts: no SPI streaming, no address auto-increment, no three-wire mode; status bits change
// only through the backdoor (or a handler a later model adds); the clock is kept for models
// that time their behaviour on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/peripherals.h"
#include "sim/core/virtual_clock.h"

namespace sim {

struct ByteRegisterSpec {
    uint16_t address;
    uint8_t reset_value;
    uint8_t read_only_mask;  // bits a write must not change
};

struct Adrv9025Access {
    bool read;
    uint16_t address;
    uint8_t value;  // written, or answered
    bool operator==(const Adrv9025Access &) const = default;
};

struct Adrv9025Frame {
    std::vector<uint8_t> out;   // bytes the host sent
    std::vector<uint8_t> back;  // bytes the chip answered
    std::vector<Adrv9025Access> accesses;
};

class Adrv9025Model : public SpiPeripheral {
public:
    static constexpr uint32_t kRegisters = 0x8000;

    // A handler sees every access in [first, last]. `read` may answer in place of the stored
    // byte (return true); `write` runs after the byte has been stored.
    struct Handler {
        uint16_t first, last;
        std::function<bool(uint16_t address, uint8_t &value)> read;
        std::function<void(uint16_t address, uint8_t value)> write;
    };

    explicit Adrv9025Model(VirtualClock *clock = nullptr);

    void set_cs(bool asserted) override;
    uint8_t transfer(uint8_t mosi) override;

    // Restores every register to its reset value (the log stays).
    void reset();
    void add_registers(const std::vector<ByteRegisterSpec> &specs);
    void add_handler(Handler handler);

    // The register rules, for handlers and tests: a write checks read-only bits and runs the
    // handlers; a read runs them too.
    void write_register(uint16_t address, uint8_t value);
    uint8_t read_register(uint16_t address);
    // Backdoor: no rules, no handlers, no log (status bits, set-up).
    uint8_t peek(uint16_t address) const { return regs_[address & 0x7FFF]; }
    void poke(uint16_t address, uint8_t value) { regs_[address & 0x7FFF] = value; }
    void set_bits(uint16_t address, uint8_t bits, bool on);

    const std::vector<Adrv9025Frame> &log() const { return log_; }
    void clear_log() { log_.clear(); }
    // Every access of the log, in order.
    std::vector<Adrv9025Access> accesses() const;
    const std::vector<std::string> &faults() const { return faults_; }
    void set_fault_handler(std::function<void(const std::string &)> handler) { handler_ = std::move(handler); }
    VirtualClock *clock() const { return clock_; }

private:
    void fault(const std::string &what);
    void masked_write();

    VirtualClock *clock_;
    std::array<uint8_t, kRegisters> regs_{};
    std::array<uint8_t, kRegisters> reset_{};
    std::array<uint8_t, kRegisters> read_only_{};
    std::vector<Handler> handlers_;
    std::vector<Adrv9025Frame> log_;
    bool selected_ = false;
    uint8_t instr_[2] = {0, 0};
    std::vector<std::string> faults_;
    std::function<void(const std::string &)> handler_;
};

// Status bits the tests read, for the transceiver's register list.
const std::vector<ByteRegisterSpec> &adrv9025_status_registers();

}  // namespace sim
