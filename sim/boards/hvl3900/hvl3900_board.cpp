/*
 * Builds the simulated board by attaching chip models to the FPGA blocks and joining them with
 * callbacks. Register hooks, clock-chip events, GPIO edges and the bus observer drive the
 * transceiver's reset and SYSREF input, the links' ready flags and the timestamp counter. The
 * callbacks capture the board's address, so it must stay in place while the blocks can call them.
 */
#include "sim/boards/hvl3900/hvl3900_board.h"

namespace sim {

namespace {
constexpr uint32_t kEepromAddress = 0x50;
constexpr uint16_t kDeframer0Enable = 0x667C;  // bit 0
constexpr uint16_t kFramer0Enable = 0x6689;    // bit 0
constexpr uint32_t kRegSampleRate = 12;
constexpr uint32_t kRegTimestampLow = 64;
constexpr uint32_t kRegTimestampHigh = 68;
constexpr uint32_t kRegDividerCode = 112;
constexpr uint32_t kRegSampleClock = 116;
constexpr uint32_t kRegDdr3Ready = 120;
constexpr unsigned kResetPin = 0;
// Other users of the window (the model word, ring registers) are not the board's.
bool board_access(uint64_t address) { return address != 0 && !(address >= 0x8000 && address < 0x10000); }
}  // namespace

Hvl3900Board::Hvl3900Board(VirtualClock *clock, BoardFpgaOptions options)
    : fpga(make_board_fpga(Board::kHvl3900, clock, options)),
      adrv(std::make_shared<Adrv9025Model>(clock)),
      eeprom(std::make_shared<Eeprom>(clock)),
      clock_(clock) {
    // The SPI block's handler is looked up when a fault occurs, so one installed after
    // construction still receives transceiver faults.
    adrv->set_fault_handler([spi = fpga.spi.get()](const std::string &what) {
        if (spi->fault) spi->fault(what);
    });
    fpga.spi->attach(0, adrv);
    fpga.iic->attach(kEepromAddress, eeprom);
    fpga.regs->add_read_hook([this](uint32_t offset, uint32_t value) {
        if (offset == kRegDdr3Ready) return ddr3_never_ ? 0u : 1u;
        // Both halves come from one sample of the counter: at 0x100000005 this read returns 5 and
        // latches 1. Register 68 read first returns the older latch, initially 0.
        if (offset == kRegTimestampLow) {
            const uint64_t n = timestamp();
            ts_high_ = static_cast<uint32_t>(n >> 32);
            return static_cast<uint32_t>(n);
        }
        if (offset == kRegTimestampHigh) return ts_high_;
        return value;
    });
    fpga.regs->add_write_hook([this](uint32_t offset, uint32_t value) {
        if (offset != kRegSampleRate) return;
        // Rebase before changing the rate, or time already elapsed would be recounted at the new
        // one. After 2 s at 1000 and 1 s at 500 the count is 2500; without the rebase it would be
        // 1500.
        set_timestamp(timestamp());
        ts_rate_ = value;
    });
    fpga.lmk->observe([this](const Lmk04828::Sysref &e) {
        if (e.kind == Lmk04828::Sysref::kStop) return;
        // An event carrying a pulse count of 0 still delivers one pulse.
        const unsigned n = e.pulses != 0 ? e.pulses : 1;
        sysref_pulses_ += n;
        for (unsigned i = 0; i < n; ++i) adrv->sysref_pulse();
    });
    wire_links();
    fpga.gpio->observe([this](const AxiGpio::Edge &e) {
        if (e.pin == kResetPin) update_reset_line();
    });
    // The observer runs before a write lands: a pin turned into an input is seen at the next access.
    fpga.bus->set_observer([this](const BusAccess &a) {
        update_reset_line();
        if (lock_probe_ && board_access(a.address)) probed_.push_back(lock_probe_());
    });
}

void Hvl3900Board::wire_links() {
    fpga.jesd_tx->set_far_end_ready(false);
    fpga.jesd_rx->set_far_end_ready(false);
    adrv->add_handler({kDeframer0Enable, kDeframer0Enable, nullptr, [this](uint16_t, uint8_t v) {
                           fpga.jesd_tx->set_far_end_ready(v & 1);
                       }});
    adrv->add_handler({kFramer0Enable, kFramer0Enable, nullptr, [this](uint16_t, uint8_t v) {
                           fpga.jesd_rx->set_far_end_ready(v & 1);
                       }});
}

void Hvl3900Board::update_reset_line() {
    const bool asserted = fpga.gpio->is_output(kResetPin) && !fpga.gpio->level(kResetPin);
    // Only the change from asserted to released resets the chip, so repeated calls from the GPIO
    // and bus observers count one release once.
    if (reset_asserted_ && !asserted) {
        adrv->reset();
        ++resets_;
        // The reset cleared the link enables: the far ends are no longer ready.
        fpga.jesd_tx->set_far_end_ready(adrv->peek(kDeframer0Enable) & 1);
        fpga.jesd_rx->set_far_end_ready(adrv->peek(kFramer0Enable) & 1);
    }
    reset_asserted_ = asserted;
}

void Hvl3900Board::set_timestamp(uint64_t count) {
    ts_base_ = count;
    ts_since_ns_ = clock_ != nullptr ? clock_->now_ns() : 0;
}

uint64_t Hvl3900Board::timestamp() const {
    // Without a clock both times are 0, so the counter stays at its base.
    const uint64_t elapsed = (clock_ != nullptr ? clock_->now_ns() : 0) - ts_since_ns_;
    // The product needs 128 bits: at 245,760,000 counts per second it would overflow 64 bits after
    // about 75 s. Dividing last keeps the counts of partial seconds.
    return ts_base_ + static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) * ts_rate_ / 1'000'000'000u);
}

void Hvl3900Board::set_model_upper_half(uint16_t upper) {
    // The low half stays 3900 (0x0F3C), so an upper half of 1 gives 0x00010F3C.
    fpga.regs->poke(0, uint32_t{upper} << 16 | 3900u);
}

void Hvl3900Board::preset_running(uint32_t iq_rate_hz, uint32_t divider_code) {
    preset_warm(fpga);
    adrv->preset_running();
    adrv->poke(kDeframer0Enable, static_cast<uint8_t>(adrv->peek(kDeframer0Enable) | 1));
    adrv->poke(kFramer0Enable, static_cast<uint8_t>(adrv->peek(kFramer0Enable) | 1));
    // The ready flags are set to match the enable bits just poked, keeping the rule that
    // wire_links() applies to writes.
    fpga.jesd_tx->set_far_end_ready(true);
    fpga.jesd_rx->set_far_end_ready(true);
    fpga.regs->poke(kRegDividerCode, divider_code);
    fpga.regs->poke(kRegSampleClock, iq_rate_hz);
}

}  // namespace sim
