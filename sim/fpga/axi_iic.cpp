/*
 * Runs I2C transfers as a side effect of register accesses. Writes to control and to the transmit
 * FIFO start or end a transfer and clock queued bytes into the addressed chip; popping the receive
 * FIFO clocks in the next byte. The transfer methods share a set of flags, and chip_ holds the
 * addressed chip until the stop. Status and occupancy registers are derived from that state, so
 * update_status runs ahead of each register access.
 */
#include "sim/fpga/axi_iic.h"

#include <string>

namespace sim {

namespace {
constexpr uint64_t kGie = 0x1C, kIsr = 0x20, kIer = 0x28, kSoftr = 0x40, kCr = 0x100, kSr = 0x104, kTx = 0x108,
                   kRx = 0x10C, kAdr = 0x110, kTxOcy = 0x114, kRxOcy = 0x118, kTenAdr = 0x11C, kPirq = 0x120,
                   kGpo = 0x124;
constexpr uint32_t kCrEnable = 0x01, kCrTxReset = 0x02, kCrMaster = 0x04, kCrNoAck = 0x10;
constexpr uint32_t kArb = 0x01, kTxErr = 0x02, kTxEmpty = 0x04, kRxFull = 0x08, kNotBusy = 0x10;
constexpr uint32_t kAll = 0xFFFFFFFF;
}  // namespace

AxiIic::AxiIic(Config config)
    : RegisterBlock(0x200,
                    {{kGie, 0, 0x7FFFFFFF, 0, 0},
                     {kIsr, 0, kAll, kArb | kTxErr | kTxEmpty | kRxFull | kNotBusy, 0},
                     {kIer, 0, 0, 0, 0},
                     {kSoftr, 0, 0, 0, kAll},
                     {kCr, 0, 0xFFFFFF80, 0, 0},
                     {kSr, 0xC0, kAll, 0, 0},
                     {kTx, 0, 0, 0, 0},
                     {kRx, 0, kAll, 0, 0},
                     {kAdr, 0, 0, 0, 0},
                     {kTxOcy, 0, kAll, 0, 0},
                     {kRxOcy, 0, kAll, 0, 0},
                     {kTenAdr, 0, 0, 0, 0},
                     {kPirq, 0, 0xFFFFFFF0, 0, 0},
                     {kGpo, 0, 0, 0, 0}}),
      cfg_(config), tx_(config.fifo_depth), rx_(config.fifo_depth) {
    update_status();
}

void AxiIic::attach(uint8_t address, std::shared_ptr<I2cPeripheral> chip) { chips_[address] = std::move(chip); }

// Kept as an absolute end time, so a second call replaces the first hold instead of adding to it.
// Without a clock, bus_busy ignores it.
void AxiIic::hold_bus_for(uint64_t ns) { held_until_ = (cfg_.clock ? cfg_.clock->now_ns() : 0) + ns; }

bool AxiIic::bus_busy() const {
    if (stuck_ || active_) return true;
    return cfg_.clock != nullptr && cfg_.clock->now_ns() < held_until_;
}

// Tells the chip to stop before letting go of it. The wire log, attached chips, stuck bus, foreign
// hold and suppressed flags survive a reset.
void AxiIic::reset() {
    RegisterBlock::reset();
    tx_.clear();
    rx_.clear();
    if (active_ && chip_) chip_->stop();
    active_ = reading_ = acked_ = last_read_ = stop_after_next_ = master_ = pending_start_ = false;
    chip_.reset();
    update_status();
}

uint32_t AxiIic::read32(uint64_t offset) {
    update_status();
    return RegisterBlock::read32(offset);
}

void AxiIic::write32(uint64_t offset, uint32_t value) {
    update_status();
    RegisterBlock::write32(offset, value);
}

uint32_t AxiIic::on_read(uint64_t offset, uint32_t value) {
    if (offset != kRx) return value;
    uint8_t b = 0;
    if (!rx_.pop(&b)) {
        report("I2C: read of the empty receive FIFO");
        return 0;
    }
    // Each pop fetches the next byte, so no-ack has to be set early. For three bytes, the start
    // clocks byte 1, popping 1 clocks 2 and popping 2 clocks 3, so control 0x10 must be set before
    // that second pop.
    if (active_ && reading_ && acked_ && !last_read_) clock_read();
    return b;
}

// The low bit is the direction and the rest the chip: 0xA1 reads from 0x50. Lost arbitration
// leaves active_ false but master_ set, so a retry needs master cleared and set again.
void AxiIic::start(uint8_t address_byte) {
    wire_.push_back(address_byte);
    if (stuck_ || lose_next_ || bus_busy()) {
        lose_next_ = false;
        poke(kIsr, peek(kIsr) | kArb);
        return;
    }
    active_ = true;
    reading_ = (address_byte & 1) != 0;
    last_read_ = false;
    stop_after_next_ = false;
    auto it = chips_.find(static_cast<uint8_t>(address_byte >> 1));
    chip_ = it == chips_.end() ? nullptr : it->second;
    acked_ = chip_ && chip_->address(reading_);
    if (!acked_) {
        // The bus stays held until the master lets go.
        poke(kIsr, peek(kIsr) | kTxErr);
        return;
    }
    if (reading_) clock_read();
    else clock_write();
}

void AxiIic::stop() {
    if (chip_) chip_->stop();
    chip_.reset();
    active_ = false;
    acked_ = false;
}

void AxiIic::clock_write() {
    uint8_t b = 0;
    // The pop comes last in the condition, so no byte leaves the FIFO unless a write transfer is
    // under way.
    while (active_ && !reading_ && tx_.pop(&b)) {
        wire_.push_back(b);
        const bool ack = chip_->write_byte(b);
        if (!ack) {
            poke(kIsr, peek(kIsr) | kTxErr);
            acked_ = false;
            if (stop_after_next_) stop();
            return;
        }
        if (stop_after_next_) {
            stop();
            return;
        }
    }
}

void AxiIic::clock_read() {
    const bool master_ack = (peek(kCr) & kCrNoAck) == 0;
    const uint8_t b = chip_->read_byte(master_ack);
    if (!rx_.push(b)) report("I2C: receive FIFO overrun");
    if (!master_ack) {
        last_read_ = true;
        poke(kIsr, peek(kIsr) | kTxErr);
    }
}

void AxiIic::on_write(uint64_t offset, uint32_t value) {
    switch (offset) {
    case kSoftr:
        if (value != 0x0A) report("I2C: software reset with 0x" + std::to_string(value));
        else reset();
        return;
    case kTx:
        if (peek(kCr) & kCrTxReset) break;  // held empty
        if (!tx_.push(static_cast<uint8_t>(value))) {
            report("I2C: write to the full transmit FIFO");
            break;
        }
        if (pending_start_) {
            pending_start_ = false;
            uint8_t a = 0;
            tx_.pop(&a);
            start(a);
        } else if (active_) {
            clock_write();
        }
        break;
    case kCr: {
        if (value & kCrTxReset) tx_.clear();
        const bool master = (value & kCrMaster) && (value & kCrEnable);
        // Acts on changes of master only, so rewriting control during a read, say to set no-ack,
        // does not start again.
        if (master && !master_) {
            master_ = true;
            uint8_t a = 0;
            if (tx_.pop(&a)) start(a);
            else pending_start_ = true;  // starts once the address is queued
        } else if (!master && master_) {
            master_ = false;
            pending_start_ = false;
            if (active_) {
                // An acknowledged write keeps the bus for one more byte: the driver clears master,
                // then queues the last byte, and clock_write stops after it.
                if (reading_ || !acked_) stop();
                else stop_after_next_ = true;
            }
        }
        break;
    }
    default:
        break;
    }
}

void AxiIic::update_status() {
    uint32_t level = 0;
    if (tx_.empty()) level |= kTxEmpty;
    // With a depth setting of 3 the flag rises at the fourth byte.
    if (rx_.size() > (peek(kPirq) & 0xF)) level |= kRxFull;
    if (!bus_busy()) level |= kNotBusy;
    // Only the two latching bits carry over from the old value. The masked result is stored, so a
    // latched bit that is suppressed here is lost, not hidden.
    const uint32_t isr = ((peek(kIsr) & (kArb | kTxErr)) | level) & ~suppressed_;
    poke(kIsr, isr);
    uint32_t sr = 0;
    if (bus_busy()) sr |= 0x04;
    if (tx_.full()) sr |= 0x10;
    if (rx_.full()) sr |= 0x20;
    if (rx_.empty()) sr |= 0x40;
    if (tx_.empty()) sr |= 0x80;
    poke(kSr, sr);
    // The count minus one: 0 stands for both empty and one byte, and the empty bits in the status
    // tell them apart.
    poke(kTxOcy, tx_.empty() ? 0 : static_cast<uint32_t>(tx_.size() - 1));
    poke(kRxOcy, rx_.empty() ? 0 : static_cast<uint32_t>(rx_.size() - 1));
}

}  // namespace sim
