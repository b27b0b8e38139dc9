// Register-level model of the board's clock chip on the SPI bus (mode 0).
// Frames are 3 bytes: R/W bit, two zero bits, a 13-bit address, the value (a read answers it in
// the third byte). Registers read 0 until written; 0x000 bit 7 resets them. The power-on list is
// in once 0x1FFF := 0x53 follows a reset. 0x006 reads a settable value (default 0) until the
// list is in, then 0x20. PLL2 (0x183 bit 1) locks a settable delay after the list is in; PLL1
// (0x182 bit 1) a settable delay after the list is in, an external reference is present and
// R x 80 kHz equals it (R = 0x155 << 8 | 0x156) while holdover (0x14B bit 3) is off, unlocking at
// once when that stops. 0x184 bits
// 7:6 and 0x185 read the manual DAC code unless the test sets them.
// SYSREF: while 0x16A has bit 0x40, a rising edge of the request pin is one request (2^(0x13E & 3)
// pulses when 0x139 is 2) and SYSREF runs while the pin stays high; observers hear both.
// Faults: a frame of another length, set address bits 23:21 of a write, a write to 0x182-0x185.
// Shortcuts: no clock outputs, no holdover behaviour; a lock is a function of time and registers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/peripherals.h"
#include "sim/core/virtual_clock.h"

namespace sim {

class Lmk04828 final : public SpiPeripheral {
public:
    struct Sysref {
        enum Kind { kRequest, kStart, kStop } kind;
        unsigned pulses;  // for a request: pulses sent (0 unless from the pulser)
        uint64_t time_ns;
    };
    explicit Lmk04828(VirtualClock *clock);

    // Where refused frames go (the bus's fault handler, as the layout wires it).
    std::function<void(const std::string &)> fault;

    void set_cs(bool asserted) override;
    uint8_t transfer(uint8_t mosi) override;

    // The request pin (GPIO pin 5 on the board).
    void request_pin(bool level);
    void observe(std::function<void(const Sysref &)> o) { observers_.push_back(std::move(o)); }
    unsigned requests() const { return requests_; }
    bool sysref_running() const { return running_; }

    // Knobs.
    void set_chip_id_before_list(uint8_t v) { id_before_ = v; }
    void set_reference_hz(std::optional<uint32_t> hz);
    void set_pll1_delay(uint64_t ns) { pll1_delay_ = ns; }
    void set_pll2_delay(uint64_t ns) { pll2_delay_ = ns; }
    void set_pll1_never(bool on) { pll1_never_ = on; }
    void set_pll2_never(bool on) { pll2_never_ = on; }
    // The lock drops for `ns` from now.
    void drop_pll1_for(uint64_t ns) { pll1_dropped_until_ = now() + ns; }
    void drop_pll2_for(uint64_t ns) { pll2_dropped_until_ = now() + ns; }
    void set_dac_readback(uint8_t r184, uint8_t r185) { dac_override_ = {r184, r185}; }
    // Lock bits by read: each (pll1, pll2) answers one read of 0x182 and the next of 0x183; once
    // used up, the locks follow time and registers again.
    void script_lock_reads(std::vector<std::pair<bool, bool>> reads) {
        lock_script_ = std::move(reads);
        script_at_ = 0;
    }
    // As a previous bring-up left it: list in, PLL2 locked.
    void preset_warm();

    bool list_in() const { return list_in_; }
    uint8_t reg(uint16_t address) const;
    bool pll1_locked() const;
    bool pll2_locked() const;
    // Every write, as (address, value), in order.
    const std::vector<std::pair<uint16_t, uint8_t>> &writes() const { return writes_; }
    // When each frame (as in frames()) opened.
    const std::vector<uint64_t> &frame_times() const { return frame_times_; }

private:
    uint64_t now() const { return clock_ ? clock_->now_ns() : 0; }
    void write_reg(uint16_t address, uint8_t value);
    uint8_t read_reg(uint16_t address) const;
    void update_pll1();
    void report(const std::string &what) {
        if (fault) fault(what);
    }
    void tell(Sysref::Kind kind, unsigned pulses);

    VirtualClock *clock_;
    std::map<uint16_t, uint8_t> regs_;
    std::vector<uint8_t> frame_;
    std::vector<std::pair<uint16_t, uint8_t>> writes_;
    std::vector<uint64_t> frame_times_;
    bool reset_seen_ = false;
    bool list_in_ = false;
    uint64_t list_at_ = 0;
    uint8_t id_before_ = 0;
    std::optional<uint32_t> reference_;
    std::vector<std::pair<bool, bool>> lock_script_;
    size_t script_at_ = 0;
    std::optional<uint64_t> pll1_since_;
    uint64_t pll1_delay_ = 0, pll2_delay_ = 0;
    bool pll1_never_ = false, pll2_never_ = false;
    uint64_t pll1_dropped_until_ = 0, pll2_dropped_until_ = 0;
    std::optional<std::pair<uint8_t, uint8_t>> dac_override_;
    bool pin_ = false;
    bool running_ = false;
    unsigned requests_ = 0;
    std::vector<std::function<void(const Sysref &)>> observers_;
};

}  // namespace sim
