// The AD9361 transceiver as an SPI slave: 1024 one-byte registers behind 16-bit instruction words,
// soft reset and the reset input, small behaviour units that answer status bits on the virtual
// clock, and faults on demand.
//
// Framing: a frame (chip select asserted to released) is an instruction word, high byte first
// (bit 15 write, bits 14-12 byte count minus one, bits 11-10 zero, bits 9-0 register), then the
// data bytes; the register steps down for each further byte and wraps within 10 bits. An empty frame
// is ignored; bits 11-10 set, or a length other than 2 + count, is a fault. A write that would
// change a read-only bit is a fault (the bit keeps its value).
//
// Shortcuts:
// - Only the registers the driver's status polls need carry behaviour; every other register is a
//   plain byte resetting to 0. Read-only (the test sets them with poke): 0x037 = 0x0A, 0x05E bit 7,
//   0x017, 0x00E (raw temperature), 0x244/0x284 bit 7, 0x247/0x287 bit 1, 0x2B0, 0x2B2, 0x2B3
//   (0x55: both gains settled), 0x2B5, 0x2B7.
// - The synthesizers lock a settable time after their frequency word (0x231-0x235, TX 0x271-0x275)
//   is written, and their charge-pump calibration is done a settable time after 0x23D/0x27D = 0x04
//   (0x00 clears it); nothing checks the table settings.
// - The ENSM (0x017 bits 3-0) follows each write to 0x014 after a settable delay: 0x20 -> fdd when
//   0x013 bit 0 is set, else tx; 0x40 -> rx; else 0x01 or 0x04 -> alert; else unchanged. No flush
//   states, no pin control.
// - Gain: 0x137 = 0x1E stores 0x131-0x133 in the row 0x130 names (kept for the test); 0x2B0/0x2B5
//   bits 6-0 read 0x109/0x10C bits 6-0 while that receiver's 0x0FA mode is manual.
// - FIRs: a configuration write (0x0F5 RX, 0x065 TX) with bits 2 and 1 set stores the tap of the
//   address and data registers into each channel its bits 4-3 select, with the count (bits 7-5) and
//   gain (0x0F6 for RX, bit 0 for TX); nothing is filtered.
// - Calibrations: a start bit written to 0x016 reads set until its settle time has passed (defaults:
//   0x01 BB DC 2 ms, 0x02 RF DC 4 ms, 0x04 RX quadrature 5 ms, 0x10 TX quadrature 3 ms, 0x40 TX filter
//   1 ms, 0x80 RX filter 1 ms). A TX quadrature run converges (0x0A7/0x0A8 bits 1-0 = 3, else 0) when
//   its phase (0x0A0 bits 4-0 at the start) is in a settable set, all 32 by default. The trims 0x1EB,
//   0x1EC and 0x1E6 read 1, 2, 3 unless the test pokes them; nothing is derived from the tunes.
// - AUXDAC, AUXADC, attenuation, tracking, RSSI and port registers are plain bytes; the AUXADC has no
//   result.
// - Writes act at once when their byte arrives; reads answer the value at that moment.
// - The BBPLL "locks" a settable time after the write to 0x04D that sets bit 2, whatever the
//   loop settings are; nothing checks the programmed words.
// - While the reset input is low the chip ignores SPI and answers 0x00.
// - SPI mode is not modelled beyond the controller's default.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/core/peripherals.h"
#include "sim/core/virtual_clock.h"

namespace sim {

struct Ad9361RegisterSpec {
    uint16_t reg;
    uint8_t reset_value;
    uint8_t read_only_mask;   // a write must not change these bits
    uint8_t self_clear_mask;  // read back as 0 after the write has acted
};

class Ad9361Model;

// A behaviour unit: watches writes and sets or clears status bits, each with its delay and a
// never-happens switch.
class Ad9361Unit {
public:
    virtual ~Ad9361Unit() = default;
    // Called after every write the chip accepted, with the value the register now holds.
    virtual void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) = 0;
    // May change what a read of `reg` answers; true when it did.
    virtual bool on_read(Ad9361Model &chip, uint16_t reg, uint8_t &value) {
        (void)chip, (void)reg, (void)value;
        return false;
    }
    // The chip was reset: forget pending events.
    virtual void reset(Ad9361Model &chip) { (void)chip; cancel(); }

    uint64_t delay_ns = 0;
    bool never = false;

protected:
    // Sets `mask` of `reg` after delay_ns (at once for 0), unless `never` or a later cancel().
    void set_later(Ad9361Model &chip, uint16_t reg, uint8_t mask);
    // Writes `value` into the field `mask` of `reg` likewise.
    void field_later(Ad9361Model &chip, uint16_t reg, uint8_t mask, uint8_t value);
    void cancel() { ++generation_; }

private:
    uint64_t generation_ = 0;
};

// The BBPLL lock (0x05E bit 7): clears on any write to 0x03F-0x04E, sets delay_ns after a write to
// 0x04D that sets bit 2.
class Ad9361BbpllUnit : public Ad9361Unit {
public:
    void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) override;
};

// A synthesizer's VCO lock (0x247/0x287 bit 1).
class Ad9361VcoLockUnit : public Ad9361Unit {
public:
    explicit Ad9361VcoLockUnit(bool tx) : offset_(tx ? 0x40 : 0) {}
    void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) override;

private:
    uint16_t offset_;
};

// A synthesizer's charge-pump calibration done (0x244/0x284 bit 7).
class Ad9361ChargePumpUnit : public Ad9361Unit {
public:
    explicit Ad9361ChargePumpUnit(bool tx) : offset_(tx ? 0x40 : 0) {}
    void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) override;

private:
    uint16_t offset_;
};

// The ENSM state (0x017 bits 3-0); `never` keeps it stuck. `start_state` is its state after reset.
class Ad9361EnsmUnit : public Ad9361Unit {
public:
    void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) override;
    void reset(Ad9361Model &chip) override;
    uint8_t start_state = 0;
};

// The gain table RAM and the read-back of the manual gain index.
class Ad9361GainUnit : public Ad9361Unit {
public:
    void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) override;
    bool on_read(Ad9361Model &chip, uint16_t reg, uint8_t &value) override;
    void reset(Ad9361Model &chip) override;
    uint8_t ram[128][3] = {};
    size_t rows_written = 0;
};

// The FIR coefficient RAMs, per side (0 RX, 1 TX) and channel.
class Ad9361FirUnit : public Ad9361Unit {
public:
    struct Ram {
        int16_t taps[128] = {};
        uint32_t count = 0;
        uint8_t gain = 0;
        size_t writes = 0;
    };
    void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) override;
    void reset(Ad9361Model &chip) override;
    Ram ram[2][2];
};

// The calibration engine behind 0x016, one settle time and never-completes switch per start bit.
class Ad9361CalibrationUnit : public Ad9361Unit {
public:
    struct Start {
        uint8_t kind;
        uint64_t time_ns;
        uint8_t ensm_state;
        uint8_t phase;  // TX quadrature runs only
    };
    Ad9361CalibrationUnit();
    void on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) override;
    void reset(Ad9361Model &chip) override;
    // Per start bit (index = bit position).
    uint64_t settle_ns[8] = {};
    bool never_completes[8] = {};
    uint32_t converging_phases = 0xFFFFFFFFu;  // bit p: phase p converges
    std::vector<Start> starts;
    size_t count(uint8_t kind) const;

private:
    uint64_t generations_[8] = {};
};

class Ad9361Model : public SpiPeripheral {
public:
    struct Access {
        uint64_t time_ns;
        bool write;
        uint16_t reg;
        uint8_t value;
    };

    explicit Ad9361Model(VirtualClock &clock);
    ~Ad9361Model() override;
    Ad9361Model(const Ad9361Model &) = delete;
    Ad9361Model &operator=(const Ad9361Model &) = delete;

    void set_cs(bool asserted) override;
    uint8_t transfer(uint8_t mosi) override;

    // The reset input (active low).
    void set_reset_input(bool level);
    bool reset_input() const { return reset_input_; }

    // The test's view of the registers: no checks, no behaviour, not logged.
    uint8_t peek(uint16_t reg) const { return regs_[reg & 0x3FF]; }
    void poke(uint16_t reg, uint8_t value) { regs_[reg & 0x3FF] = value; }
    uint8_t reset_value(uint16_t reg) const { return specs_[reg & 0x3FF].reset_value; }
    // Another reset value for a register (the product id of another revision, other trims); it holds
    // the value at once.
    void set_reset_value(uint16_t reg, uint8_t value) {
        specs_[reg & 0x3FF].reset_value = value;
        regs_[reg & 0x3FF] = value;
    }

    // For units: set or clear status bits, or set a field.
    void set_status(uint16_t reg, uint8_t mask, bool on);
    void set_field(uint16_t reg, uint8_t mask, uint8_t value);
    VirtualClock &clock() { return clock_; }
    // A token that lives as long as the model, for events scheduled on the clock.
    std::weak_ptr<int> alive() const { return alive_; }

    // Faults on demand.
    // Silent: the chip takes no part; MISO idles at `miso_idle`.
    void set_silent(bool on, uint8_t miso_idle = 0x00);
    // Reads-zero: every read answers 0 except the registers in `kept`.
    void set_reads_zero(bool on, std::set<uint16_t> kept = {0x037});

    Ad9361BbpllUnit &bbpll() { return bbpll_; }
    Ad9361VcoLockUnit &vco_lock(bool tx) { return tx ? tx_lock_ : rx_lock_; }
    Ad9361ChargePumpUnit &charge_pump(bool tx) { return tx ? tx_cp_ : rx_cp_; }
    Ad9361EnsmUnit &ensm() { return ensm_; }
    Ad9361GainUnit &gain() { return gain_; }
    Ad9361FirUnit &fir() { return fir_; }
    Ad9361CalibrationUnit &calibration() { return cal_; }
    const Ad9361CalibrationUnit &calibration() const { return cal_; }
    // Every settle delay (units and calibrations) set to 0.
    void settle_at_once();
    // Back to the reset values (as the reset input does), e.g. after a unit's start state changed.
    void reset() { reset_registers(false); }

    // Every decoded access, oldest first.
    const std::vector<Access> &accesses() const { return accesses_; }
    std::vector<Access> writes() const;
    void clear_accesses() { accesses_.clear(); }
    size_t frame_count() const { return frame_count_; }

    // Faults, recorded and passed to the handler (default: print and abort).
    const std::vector<std::string> &faults() const { return faults_; }
    void set_fault_handler(std::function<void(const std::string &)> handler) { handler_ = std::move(handler); }

private:
    void fault(const std::string &what);
    void reset_registers(bool keep_control);
    bool soft_reset_held() const { return (regs_[0] & 0x81) != 0; }
    void write_reg(uint16_t reg, uint8_t value);
    uint8_t read_reg(uint16_t reg);

    VirtualClock &clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<Ad9361RegisterSpec> specs_;
    uint8_t regs_[1024] = {};
    bool reset_input_ = true;
    bool silent_ = false;
    uint8_t miso_idle_ = 0;
    bool reads_zero_ = false;
    std::set<uint16_t> kept_;

    // The frame being clocked.
    bool selected_ = false;
    bool ignoring_ = false;
    size_t position_ = 0;
    uint16_t instruction_ = 0;
    size_t frame_count_ = 0;

    Ad9361BbpllUnit bbpll_;
    Ad9361VcoLockUnit rx_lock_{false}, tx_lock_{true};
    Ad9361ChargePumpUnit rx_cp_{false}, tx_cp_{true};
    Ad9361EnsmUnit ensm_;
    Ad9361GainUnit gain_;
    Ad9361FirUnit fir_;
    Ad9361CalibrationUnit cal_;
    std::vector<Ad9361Unit *> units_;
    std::vector<Access> accesses_;
    std::vector<std::string> faults_;
    std::function<void(const std::string &)> handler_;
};

}  // namespace sim
