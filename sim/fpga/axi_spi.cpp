/*
 * Shifts bytes from the transmit FIFO through the selected chip and queues one reply for each.
 * Register writes land in on_write, which updates the FIFOs or the open frame and then calls
 * shift. shift takes a byte, parks its reply in in_flight_, and finish_byte moves that reply to
 * the receive FIFO, at once or when the byte time is over. Nothing runs in the background: timed
 * bytes complete only when catch_up is called at the start of a register access.
 */
#include "sim/fpga/axi_spi.h"

#include <bit>
#include <string>

namespace sim {

namespace {
constexpr uint64_t kModelWord = 0x00, kGie = 0x1C, kIsr = 0x20, kIer = 0x28, kSrr = 0x40, kCr = 0x60,
                   kSr = 0x64, kDtr = 0x68, kDrr = 0x6C, kSsr = 0x70, kTxOcc = 0x74, kRxOcc = 0x78;
constexpr uint32_t kCrLoop = 0x01, kCrEnable = 0x02, kCrMaster = 0x04, kCrCpol = 0x08, kCrCpha = 0x10,
                   kCrTxReset = 0x20, kCrRxReset = 0x40, kCrInhibit = 0x100;
constexpr uint32_t kIsrTxEmpty = 0x04;
constexpr uint32_t kAll = 0xFFFFFFFF;

std::vector<RegisterSpec> spi_registers(const AxiSpi::Config &c) {
    // Control starts at 0x180, which has inhibit set and enable and master clear, so bytes queued
    // after a reset wait. Status 0x25 is what update_status computes for two empty FIFOs.
    std::vector<RegisterSpec> r{
        {kGie, 0, 0x7FFFFFFF, 0, 0},
        {kIsr, 0, kAll, kIsrTxEmpty, 0},
        {kIer, 0, 0, 0, 0},
        {kSrr, 0, 0, 0, kAll},
        {kCr, 0x180, 0xFFFFFC00, 0, kCrTxReset | kCrRxReset},
        {kSr, 0x25, kAll, 0, 0},
        {kDtr, 0, 0, 0, 0},
        {kDrr, 0, kAll, 0, 0},
        {kSsr, kAll, 0, 0, 0},
        {kTxOcc, 0, kAll, 0, 0},
        {kRxOcc, 0, kAll, 0, 0},
    };
    if (c.model_word) r.push_back({kModelWord, *c.model_word, kAll, 0, 0});
    return r;
}
}  // namespace

AxiSpi::AxiSpi(Config config)
    : RegisterBlock(0x80, spi_registers(config)), cfg_(config), chips_(config.select_lines), tx_(config.fifo_depth),
      rx_(config.fifo_depth) {}

// A line at or above select_lines throws std::out_of_range.
void AxiSpi::attach(unsigned line, std::shared_ptr<SpiPeripheral> chip) { chips_.at(line) = std::move(chip); }

void AxiSpi::set_stalled(bool on) {
    stalled_ = on;
    if (!on) shift();
    update_status();
}

void AxiSpi::reset() {
    RegisterBlock::reset();
    power_on();
}

// Closes an open frame while frame_line_ still names its chip, then drops the byte in flight,
// whose reply never arrives. Attached chips, the byte time and a stall are kept.
void AxiSpi::power_on() {
    if (frame_line_ && chips_[*frame_line_]) chips_[*frame_line_]->set_cs(false);
    frame_line_.reset();
    in_flight_.reset();
    tx_.clear();
    rx_.clear();
    RegisterBlock::reset();
    update_status();
}

uint32_t AxiSpi::read32(uint64_t offset) {
    catch_up();
    if (offset < kGie && !(offset == kModelWord && cfg_.model_word)) {
        report("SPI: read below 0x1C at 0x" + std::to_string(offset));
        return 0;
    }
    return RegisterBlock::read32(offset);
}

void AxiSpi::write32(uint64_t offset, uint32_t value) {
    catch_up();
    if (offset < kGie) {
        report("SPI: write below 0x1C at 0x" + std::to_string(offset));
        return;
    }
    RegisterBlock::write32(offset, value);
}

uint32_t AxiSpi::on_read(uint64_t offset, uint32_t value) {
    if (offset != kDrr) return value;
    uint8_t b = 0;
    if (!rx_.pop(&b)) {
        report("SPI: read of the empty receive FIFO");
        return 0;
    }
    return b;
}

// The low line that has a chip on it (a low line without one drives nothing).
std::optional<unsigned> AxiSpi::low_line(uint32_t select) const {
    for (unsigned l = 0; l < cfg_.select_lines; ++l)
        if (!(select >> l & 1) && chips_[l]) return l;
    return std::nullopt;
}

unsigned AxiSpi::chips_selected(uint32_t select) const {
    unsigned n = 0;
    for (unsigned l = 0; l < cfg_.select_lines; ++l)
        if (!(select >> l & 1) && chips_[l]) ++n;
    return n;
}

void AxiSpi::on_write(uint64_t offset, uint32_t value) {
    switch (offset) {
    case kSrr:
        if (value != 0x0A)
            report("SPI: software reset with 0x" + std::to_string(value));
        else
            power_on();
        return;
    case kCr:
        for (auto [bit, fifo, name] : {std::tuple{kCrTxReset, &tx_, "transmit"}, std::tuple{kCrRxReset, &rx_, "receive"}}) {
            if (!(value & bit)) continue;
            // The fault is only reported; the FIFO is emptied all the same.
            if (frame_line_ && !fifo->empty())
                report(std::string("SPI: ") + name + " FIFO reset inside an open frame with bytes queued");
            fifo->clear();
        }
        break;
    case kDtr:
        if (!tx_.push(static_cast<uint8_t>(value))) report("SPI: write to the full transmit FIFO");
        break;
    case kSsr: {
        // Raising the line closes the frame here, but lowering one opens nothing yet: shift does
        // that with the first byte.
        if (frame_line_ && (value >> *frame_line_ & 1)) {
            if (chips_[*frame_line_]) chips_[*frame_line_]->set_cs(false);
            frame_line_.reset();
        }
        break;
    }
    default:
        break;
    }
    // A data byte, a control change or a new selection can each be what the shifter was waiting
    // for.
    shift();
}

// Completes at most one byte per access, and the next one starts at the time of that access. With
// 800 ns per byte and two bytes queued at 0, a first access at 2000 finishes one, and the other is
// due at 2800.
void AxiSpi::catch_up() {
    if (in_flight_ && cfg_.clock && cfg_.clock->now_ns() >= done_at_) {
        finish_byte();
        shift();
        update_status();
    }
}

void AxiSpi::shift() {
    for (;;) {
        const uint32_t cr = peek(kCr);
        if (in_flight_ || stalled_ || tx_.empty()) return;
        if (!(cr & kCrEnable) || !(cr & kCrMaster) || (cr & kCrInhibit)) return;
        uint8_t mosi = 0;
        tx_.pop(&mosi);
        uint8_t reply = 0xFF;
        const bool two_low = chips_selected(peek(kSsr)) > 1;
        const auto line = low_line(peek(kSsr));
        // The byte is used up and answered with 0xFF, but neither chip sees it.
        if (two_low) {
            report("SPI: byte clocked with two select lines low");
        } else if (cr & kCrLoop) {
            reply = mosi;
        } else if (line) {
            auto &chip = chips_[*line];
            if (frame_line_ != line) {
                chip->set_cs(true);
                frame_line_ = line;
            }
            const unsigned mode = ((cr & kCrCpol) ? 2u : 0u) | ((cr & kCrCpha) ? 1u : 0u);
            // CPOL counts 2 and CPHA 1, so both set give mode 3. A mismatch is reported and the
            // byte still reaches the chip.
            if (mode != chip->spi_mode())
                report("SPI: byte clocked in mode " + std::to_string(mode) + " to a chip sampling in mode " +
                       std::to_string(chip->spi_mode()));
            reply = chip->transfer(mosi);
        }
        in_flight_ = reply;
        // Without a byte time the loop goes on until the FIFO is empty or something blocks it.
        if (byte_ns_ == 0 || cfg_.clock == nullptr) {
            finish_byte();
            continue;
        }
        done_at_ = cfg_.clock->now_ns() + byte_ns_;
        return;
    }
}

void AxiSpi::finish_byte() {
    const uint8_t reply = *in_flight_;
    in_flight_.reset();
    if (!rx_.push(reply)) report("SPI: receive FIFO overrun");
    if (tx_.empty()) poke(kIsr, peek(kIsr) | kIsrTxEmpty);
}

void AxiSpi::update_status() {
    uint32_t sr = 0;
    if (rx_.empty()) sr |= 0x01;
    if (rx_.full()) sr |= 0x02;
    // The byte being shifted has already left the FIFO, so an empty FIFO alone does not mean the
    // transmitter is done.
    if (tx_.empty() && !in_flight_) sr |= 0x04;
    if (tx_.full()) sr |= 0x08;
    sr |= 0x20;  // master mode select line high
    poke(kSr, sr);
    poke(kTxOcc, static_cast<uint32_t>(tx_.size()));
    poke(kRxOcc, static_cast<uint32_t>(rx_.size()));
}

}  // namespace sim
