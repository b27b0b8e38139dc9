/*
 * Turns SPI bytes into register accesses and lets a set of behaviour units react to them. A frame
 * opens with set_cs, then transfer decodes the instruction word and hands each data byte to
 * write_reg or read_reg, which pass it on to the units. The units change status bits in the shared
 * register array, at once or through events on the virtual clock. A reset restores the registers
 * and makes the units' pending events stale.
 */
#include "sim/chips/ad9361/ad9361_model.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// Registers that are not plain bytes resetting to 0.
const Ad9361RegisterSpec kRegisterTable[] = {
    {0x037, 0x0A, 0xFF, 0x00},  // product id
    {0x05E, 0x00, 0x80, 0x00},  // BBPLL lock
    {0x00E, 0x00, 0xFF, 0x00},  // raw temperature
    {0x017, 0x00, 0xFF, 0x00},  // ENSM state
    {0x244, 0x00, 0x80, 0x00},  // RX charge pump calibrated
    {0x247, 0x00, 0x02, 0x00},  // RX VCO lock
    {0x284, 0x00, 0x80, 0x00},  // TX charge pump calibrated
    {0x287, 0x00, 0x02, 0x00},  // TX VCO lock
    {0x0A7, 0x00, 0x03, 0x00},  // TX1 quadrature converged
    {0x0A8, 0x00, 0x03, 0x00},  // TX2 quadrature converged
    {0x1E6, 0x03, 0xFF, 0x00},  // trims
    {0x1EB, 0x01, 0xFF, 0x00},
    {0x1EC, 0x02, 0xFF, 0x00},
    {0x2B0, 0x00, 0xFF, 0x00},  // RX1 gain index
    {0x2B2, 0x00, 0xFF, 0x00},  // RX1 digital gain
    {0x2B3, 0x55, 0xFF, 0x00},  // gain settled, both receivers
    {0x2B5, 0x00, 0xFF, 0x00},  // RX2 gain index
    {0x2B7, 0x00, 0xFF, 0x00},  // RX2 digital gain
};

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%03X", v);
    return buf;
}

}  // namespace

void Ad9361Unit::set_later(Ad9361Model &chip, uint16_t reg, uint8_t mask) {
    if (never) return;
    if (delay_ns == 0) {
        chip.set_status(reg, mask, true);
        return;
    }
    // cancel() bumps generation_, so an event scheduled before it finds a mismatch and does
    // nothing; nothing has to be taken out of the clock's queue.
    const uint64_t generation = generation_;
    std::weak_ptr<int> alive = chip.alive();
    chip.clock().schedule_in(delay_ns, [this, &chip, reg, mask, generation, alive] {
        // The token is tested first because this unit is a member of the model and dies with it.
        if (alive.expired() || generation != generation_) return;
        chip.set_status(reg, mask, true);
    });
}

void Ad9361Unit::field_later(Ad9361Model &chip, uint16_t reg, uint8_t mask, uint8_t value) {
    if (never) return;
    if (delay_ns == 0) {
        chip.set_field(reg, mask, value);
        return;
    }
    const uint64_t generation = generation_;
    std::weak_ptr<int> alive = chip.alive();
    chip.clock().schedule_in(delay_ns, [this, &chip, reg, mask, value, generation, alive] {
        if (alive.expired() || generation != generation_) return;
        chip.set_field(reg, mask, value);
    });
}

void Ad9361VcoLockUnit::on_write(Ad9361Model &chip, uint16_t reg, uint8_t) {
    if (reg < 0x231 + offset_ || reg > 0x235 + offset_) return;
    // Each byte of the frequency word restarts the delay, so the lock follows the last one.
    // Clearing comes first, since a zero delay sets the bit inside set_later. For TX the 0x40
    // offset turns 0x231 into 0x271 and 0x247 into 0x287.
    chip.set_status(0x247 + offset_, 0x02, false);
    cancel();
    set_later(chip, 0x247 + offset_, 0x02);
}

void Ad9361ChargePumpUnit::on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) {
    if (reg != 0x23D + offset_) return;
    if (value == 0x00) {
        chip.set_status(0x244 + offset_, 0x80, false);
        cancel();
    } else if (value == 0x04) {
        // The done bit is left as it is here, so a start without a 0x00 before it still reads done
        // from the last run.
        cancel();
        set_later(chip, 0x244 + offset_, 0x80);
    }
}

void Ad9361EnsmUnit::on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) {
    if (reg != 0x014) return;
    // The bits are tested in order: 0x21 gives 10 or 6, although bit 0 alone would give 5. A value
    // that names no state leaves a pending change running.
    int next = -1;
    if (value & 0x20)
        next = (chip.peek(0x013) & 1) ? 10 : 6;
    else if (value & 0x40)
        next = 8;
    else if (value & 0x05)
        next = 5;
    if (next < 0) return;
    cancel();
    field_later(chip, 0x017, 0x0F, static_cast<uint8_t>(next));
}

void Ad9361EnsmUnit::reset(Ad9361Model &chip) {
    cancel();
    chip.set_field(0x017, 0x0F, start_state);
}

void Ad9361GainUnit::on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) {
    if (reg != 0x137 || value != 0x1E) return;
    uint8_t *row = ram[chip.peek(0x130) & 0x7F];
    row[0] = chip.peek(0x131);
    row[1] = chip.peek(0x132);
    row[2] = chip.peek(0x133);
    ++rows_written;
}

bool Ad9361GainUnit::on_read(Ad9361Model &chip, uint16_t reg, uint8_t &value) {
    if (reg == 0x2B0 && (chip.peek(0x0FA) & 0x03) == 0) {
        // Bit 7 comes from the stored register: 0x80 there and 0x4C in 0x109 read as 0xCC. The
        // register itself keeps its value, so peek() does not show the index.
        value = static_cast<uint8_t>((value & 0x80) | (chip.peek(0x109) & 0x7F));
        return true;
    }
    if (reg == 0x2B5 && (chip.peek(0x0FA) & 0x0C) == 0) {
        value = static_cast<uint8_t>((value & 0x80) | (chip.peek(0x10C) & 0x7F));
        return true;
    }
    return false;
}

void Ad9361GainUnit::reset(Ad9361Model &) {
    cancel();
    for (auto &row : ram) row[0] = row[1] = row[2] = 0;
    rows_written = 0;
}

void Ad9361FirUnit::on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) {
    if (reg != 0x0F5 && reg != 0x065) return;
    if ((value & 0x06) != 0x06) return;  // strobe only with the clock on
    const bool rx = reg == 0x0F5;
    const uint16_t base = rx ? 0x0F0 : 0x060;
    const uint8_t addr = chip.peek(base) & 0x7F;
    // The low byte sits in the lower register: 0x34 and 0x12 give 0x1234, and 0xFF in both gives
    // -1.
    const int16_t tap = static_cast<int16_t>(chip.peek(base + 1) | chip.peek(base + 2) << 8);
    for (int ch = 0; ch < 2; ++ch) {
        if (!((value >> 3) & (1 << ch))) continue;
        Ram &r = ram[rx ? 0 : 1][ch];
        r.taps[addr] = tap;
        // For 0x7E both channels are selected and the count is (3 + 1) x 16 = 64.
        r.count = ((value >> 5) + 1u) * 16u;
        r.gain = rx ? chip.peek(0x0F6) : (value & 1);
        ++r.writes;
    }
}

void Ad9361FirUnit::reset(Ad9361Model &) {
    cancel();
    for (auto &side : ram)
        for (auto &r : side) r = Ram{};
}

Ad9361CalibrationUnit::Ad9361CalibrationUnit() {
    // Indexed by bit position; 3 and 5 stay 0 because on_write skips those bits.
    settle_ns[0] = 2'000'000;  // BB DC offset
    settle_ns[1] = 4'000'000;  // RF DC offset
    settle_ns[2] = 5'000'000;  // RX quadrature
    settle_ns[4] = 3'000'000;  // TX quadrature
    settle_ns[6] = 1'000'000;  // TX baseband filter
    settle_ns[7] = 1'000'000;  // RX baseband filter
}

size_t Ad9361CalibrationUnit::count(uint8_t kind) const {
    size_t n = 0;
    for (const auto &s : starts) n += s.kind == kind ? 1 : 0;
    return n;
}

void Ad9361CalibrationUnit::on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) {
    if (reg != 0x016) return;
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t kind = static_cast<uint8_t>(1u << bit);
        if (!(value & kind) || kind == 0x08 || kind == 0x20) continue;  // no such calibrations
        // Taken at the start, so a later write to 0x0A0 does not alter this run's result.
        const uint8_t phase = chip.peek(0x0A0) & 0x1F;
        starts.push_back({kind, chip.clock().now_ns(), static_cast<uint8_t>(chip.peek(0x017) & 0x0F), phase});
        // Each bit has its own generation, so a restart voids just its own earlier event: with the
        // default 3 ms, TX quadrature started at 0 and again at 1 ms ends at 4 ms, not 3.
        const uint64_t generation = ++generations_[bit];
        if (never_completes[bit]) continue;
        auto done = [this, &chip, bit, kind, phase, generation] {
            if (generation != generations_[bit]) return;
            chip.set_status(0x016, kind, false);
            if (kind == 0x10) {
                // With a set of 0x00000FF0, phase 4 gives 3 and phase 3 gives 0.
                const uint8_t result = (converging_phases >> phase) & 1 ? 3 : 0;
                chip.set_field(0x0A7, 0x03, result);
                chip.set_field(0x0A8, 0x03, result);
            }
        };
        if (settle_ns[bit] == 0) {
            done();
            continue;
        }
        std::weak_ptr<int> alive = chip.alive();
        chip.clock().schedule_in(settle_ns[bit], [done, alive] {
            if (!alive.expired()) done();
        });
    }
}

void Ad9361CalibrationUnit::reset(Ad9361Model &) {
    for (auto &g : generations_) ++g;
}

void Ad9361Model::settle_at_once() {
    for (auto *u : units_) u->delay_ns = 0;
    // Calibrations use settle_ns rather than delay_ns. Events already scheduled keep their times.
    for (auto &s : cal_.settle_ns) s = 0;
}

void Ad9361BbpllUnit::on_write(Ad9361Model &chip, uint16_t reg, uint8_t value) {
    if (reg < 0x03F || reg > 0x04E) return;
    // A write to 0x04E after 0x04D drops the lock and its pending event, so the 0x04D write with
    // bit 2 has to come last.
    chip.set_status(0x05E, 0x80, false);
    cancel();
    if (reg == 0x04D && (value & 0x04)) set_later(chip, 0x05E, 0x80);
}

Ad9361Model::Ad9361Model(VirtualClock &clock) : clock_(clock), specs_(1024) {
    for (uint16_t r = 0; r < 1024; ++r) specs_[r] = {r, 0, 0, 0};
    for (const auto &s : kRegisterTable) specs_[s.reg] = s;
    units_ = {&bbpll_, &rx_lock_, &tx_lock_, &rx_cp_, &tx_cp_, &ensm_, &gain_, &fir_, &cal_};
    reset_registers(false);
}

Ad9361Model::~Ad9361Model() = default;

void Ad9361Model::fault(const std::string &what) {
    faults_.push_back(what);
    if (handler_) {
        handler_(what);
        return;
    }
    std::fprintf(stderr, "AD9361 model fault: %s\n", what.c_str());
    std::abort();
}

void Ad9361Model::reset_registers(bool keep_control) {
    const uint8_t control = regs_[0];
    for (uint16_t r = 0; r < 1024; ++r) regs_[r] = specs_[r].reset_value;
    // Without this a soft reset would clear the bits that hold it and end at once.
    if (keep_control) regs_[0] = control;
    // Units come after the registers, so the ENSM start state is not overwritten by a reset value.
    for (auto *u : units_) u->reset(*this);
}

void Ad9361Model::set_reset_input(bool level) {
    reset_input_ = level;
    if (!level) reset_registers(false);
}

// Skips the read-only check, the log and the units' on_write, which lets units change bits that
// SPI writes cannot.
void Ad9361Model::set_status(uint16_t reg, uint8_t mask, bool on) {
    reg &= 0x3FF;
    regs_[reg] = on ? (regs_[reg] | mask) : (regs_[reg] & ~mask);
}

void Ad9361Model::set_field(uint16_t reg, uint8_t mask, uint8_t value) {
    reg &= 0x3FF;
    regs_[reg] = static_cast<uint8_t>((regs_[reg] & ~mask) | (value & mask));
}

void Ad9361Model::set_silent(bool on, uint8_t miso_idle) {
    silent_ = on;
    miso_idle_ = miso_idle;
}

void Ad9361Model::set_reads_zero(bool on, std::set<uint16_t> kept) {
    reads_zero_ = on;
    kept_ = std::move(kept);
}

std::vector<Ad9361Model::Access> Ad9361Model::writes() const {
    std::vector<Access> out;
    for (const auto &a : accesses_)
        if (a.write) out.push_back(a);
    return out;
}

void Ad9361Model::write_reg(uint16_t reg, uint8_t value) {
    // Logged first, so writes dropped during soft reset still show in accesses().
    accesses_.push_back({clock_.now_ns(), true, reg, value});
    // Register 0 stays writable, or the driver could not release the reset.
    if (reg != 0 && soft_reset_held()) return;  // held at its reset value
    const Ad9361RegisterSpec &spec = specs_[reg];
    // Only a changed bit counts: with 0x0A in 0x037, writing 0x0A passes, while 0x0B faults and,
    // if the handler returns, leaves 0x0A.
    if ((value ^ regs_[reg]) & spec.read_only_mask) fault("write to read-only bits of register " + hex(reg));
    regs_[reg] = static_cast<uint8_t>((regs_[reg] & spec.read_only_mask) | (value & ~spec.read_only_mask));
    if (reg == 0 && soft_reset_held()) {
        reset_registers(true);
        return;
    }
    for (auto *u : units_) u->on_write(*this, reg, regs_[reg]);
    regs_[reg] &= static_cast<uint8_t>(~spec.self_clear_mask);
}

uint8_t Ad9361Model::read_reg(uint16_t reg) {
    uint8_t v = regs_[reg];
    for (auto *u : units_)
        if (u->on_read(*this, reg, v)) break;
    // Applied after the units, so it hides their answers too, and before the log, which holds the
    // value answered.
    if (reads_zero_ && kept_.count(reg) == 0) v = 0;
    accesses_.push_back({clock_.now_ns(), false, reg, v});
    return v;
}

void Ad9361Model::set_cs(bool asserted) {
    SpiPeripheral::set_cs(asserted);
    if (asserted) {
        selected_ = true;
        // Decided once per frame: a frame begun in reset stays ignored even if the reset input
        // rises midway.
        ignoring_ = silent_ || !reset_input_;
        position_ = 0;
        instruction_ = 0;
        return;
    }
    if (!selected_) return;
    selected_ = false;
    if (ignoring_ || position_ == 0) return;  // an empty frame is nothing
    ++frame_count_;
    // A 3 in bits 14-12 means four data bytes, so that frame must be 6 long. A frame cut after one
    // byte faults too, as the shortest valid length is 3.
    const size_t count = ((instruction_ >> 12) & 7u) + 1;
    if (position_ >= 2 && (instruction_ & 0x0C00)) return;  // reported at the instruction
    if (position_ != 2 + count)
        fault("frame of " + std::to_string(position_) + " bytes for a " + std::to_string(count) +
              "-byte access at register " + hex(instruction_ & 0x3FF));
}

uint8_t Ad9361Model::transfer(uint8_t mosi) {
    SpiPeripheral::transfer(mosi);
    if (silent_) return miso_idle_;
    if (!selected_ || ignoring_ || !reset_input_) return 0;
    // Surplus bytes are counted too, so set_cs can report the true length.
    const size_t pos = position_++;
    if (pos == 0) {
        instruction_ = static_cast<uint16_t>(mosi << 8);
        return 0;
    }
    if (pos == 1) {
        instruction_ |= mosi;
        if (instruction_ & 0x0C00) fault("instruction word " + hex(instruction_) + " has bits 11-10 set");
        return 0;
    }
    if (instruction_ & 0x0C00) return 0;
    const size_t k = pos - 2;
    const size_t count = ((instruction_ >> 12) & 7u) + 1;
    if (k >= count) return 0;  // reported when the frame ends
    // 0x9235 writes two bytes, to 0x235 and then 0x234; the outer mask makes the step down from 0
    // land on 0x3FF.
    const uint16_t reg = static_cast<uint16_t>(((instruction_ & 0x3FF) - k) & 0x3FF);
    if (instruction_ & 0x8000) {
        write_reg(reg, mosi);
        return 0;
    }
    return read_reg(reg);
}

}  // namespace sim
