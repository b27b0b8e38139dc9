/*
 * Simulates the transceiver's register space behind its SPI port. set_cs() opens and closes a
 * frame in the log, and transfer() gathers bytes into 3-byte instructions and passes each to
 * read_register() or write_register(). Those apply the read-only masks and run the range handlers,
 * which is how masked writes and the broadcast reach further registers. Broken rules go to
 * fault(), which returns if a fault handler is set, so the code after each call must still leave a
 * sound state.
 */
#include "sim/chips/adrv9025/adrv9025_model.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

}  // namespace

const std::vector<ByteRegisterSpec> &adrv9025_status_registers() {
    // Built once on first use and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<ByteRegisterSpec> specs = [] {
        std::vector<ByteRegisterSpec> s = {
            {0x0004, 0x84, 0xFF},  // product id
            {0x0005, 0xB0, 0xFF},  // silicon revision
            {0x000C, 0x56, 0xFF},  // fixed values the SPI check reads
            {0x000D, 0x04, 0xFF},
            {0x0001, 0x80, 0x00},  // SPI configuration: streaming off
            {0x00C3, 0x00, 0x80},  // CPU 0 command busy
            {0x0147, 0x00, 0x80},  // CPU 1 command busy
        };
        for (uint16_t base : {0x6A00, 0x6C00}) {  // JESD receiver links
            for (uint16_t lane = 0; lane < 8; ++lane) {
                // For example, lane 7 of the link at 0x6A00 is 0x6B18. The mask covers only the
                // low six bits; the upper two stay writable.
                s.push_back({static_cast<uint16_t>(base + 0x111 + lane), 0x00, 0x3F});  // lane status
                s.push_back({static_cast<uint16_t>(base + 0x12B + lane), 0x00, 0x07});  // 204C state
            }
            s.push_back({static_cast<uint16_t>(base + 0x088), 0x00, 0x06});  // SYSREF received, user data ready
        }
        for (uint16_t base : {0x6E00, 0x7000, 0x7200}) {  // JESD transmitter links
            s.push_back({static_cast<uint16_t>(base + 0x03D), 0x00, 0x07});  // config invalid, SYSREF, phase error
            s.push_back({static_cast<uint16_t>(base + 0x067), 0x00, 0x0F});  // 204B state
            s.push_back({static_cast<uint16_t>(base + 0x068), 0x00, 0x80});  // SYNC
            s.push_back({static_cast<uint16_t>(base + 0x06A), 0x00, 0xFF});  // SYNC error count
            s.push_back({static_cast<uint16_t>(base + 0x07C), 0x00, 0x01});  // 204C SYSREF received
        }
        return s;
    }();
    return specs;
}

Adrv9025Model::Adrv9025Model(VirtualClock *clock) : clock_(clock) {
    // Loads the reset values directly, without running handlers.
    add_registers(adrv9025_status_registers());
    add_handler({0x0102, 0x0102, nullptr, [this](uint16_t, uint8_t) { masked_write(); }});
    add_handler({0x0200, 0x03FF, nullptr, [this](uint16_t address, uint8_t value) {
                     const uint16_t off = static_cast<uint16_t>(address - 0x0200);
                     // A write to 0x0205 also lands at 0x1205, 0x1405, 0x1605 and 0x1805. Each
                     // copy goes through write_register(), so the target's own read-only bits and
                     // handlers apply.
                     for (uint16_t base : {0x1200, 0x1400, 0x1600, 0x1800})
                         write_register(static_cast<uint16_t>(base + off), value);
                 }});
    cpu_setup();
    radio_setup();
}

void Adrv9025Model::add_registers(const std::vector<ByteRegisterSpec> &specs) {
    for (const auto &s : specs) {
        // The space has 15 address bits, so 0x8004 would land on 0x0004. Listing an address again
        // replaces its earlier entry and its current value.
        const uint16_t a = s.address & 0x7FFF;
        reset_[a] = s.reset_value;
        read_only_[a] = s.read_only_mask;
        regs_[a] = s.reset_value;
    }
}

void Adrv9025Model::add_handler(Handler handler) { handlers_.push_back(std::move(handler)); }

void Adrv9025Model::reset() {
    // Copied in one go, without handlers or read-only checks. Handlers, logs and recorded faults
    // survive a reset.
    regs_ = reset_;
    // Both CPUs halt and lose their memory.
    memory_.clear();
    dma_address_ = 0;
    ++generation_;
}

void Adrv9025Model::set_bits(uint16_t address, uint8_t bits, bool on) {
    uint8_t &r = regs_[address & 0x7FFF];
    r = static_cast<uint8_t>(on ? (r | bits) : (r & ~bits));
}

void Adrv9025Model::fault(const std::string &what) {
    // Recorded before the handler runs, so faults() already includes it there.
    faults_.push_back(what);
    if (handler_) {
        handler_(what);
        return;
    }
    std::fprintf(stderr, "simulated transceiver fault: %s\n", what.c_str());
    std::abort();
}

void Adrv9025Model::write_register(uint16_t address, uint8_t value) {
    address &= 0x7FFF;
    uint8_t &r = regs_[address];
    const uint8_t ro = read_only_[address];
    // Only a change counts: writing read-only bits with the value they already hold is accepted.
    if ((r ^ value) & ro) fault("write to read-only bits of " + hex4(address));
    // With r = 0x80, ro = 0x80 and value = 0x05 the fault is reported, and if that returns, 0x85
    // is stored: the protected bit stays and the rest is written.
    r = static_cast<uint8_t>((r & ro) | (value & ~ro));
    // Handlers run in the order they were added and get the byte as it stands at that moment, so a
    // later one sees what an earlier one changed. A handler must not add handlers, as that would
    // upset this loop.
    for (const auto &h : handlers_)
        if (h.write && address >= h.first && address <= h.last) h.write(address, r);
}

uint8_t Adrv9025Model::read_register(uint16_t address) {
    address &= 0x7FFF;
    uint8_t value = regs_[address];
    // The first handler to return true ends the search. Handlers work on a copy, so a changed
    // answer does not alter the stored byte.
    for (const auto &h : handlers_)
        if (h.read && address >= h.first && address <= h.last && h.read(address, value)) break;
    return value;
}

void Adrv9025Model::masked_write() {
    const unsigned target = static_cast<unsigned>(regs_[0x0100]) << 8 | regs_[0x00FF];
    if (target > 0x7FFF) {
        fault("masked write to " + hex4(target) + ", beyond the register space");
        return;
    }
    const uint8_t mask = regs_[0x0101];
    const uint8_t data = regs_[0x0102];
    const uint8_t old = regs_[target];
    // With old 0x3C, mask 0x0F and data 0xA5 this writes 0x35. Bits outside the mask keep their
    // old value and so cannot raise a read-only fault.
    write_register(static_cast<uint16_t>(target), static_cast<uint8_t>((old & ~mask) | (data & mask)));
}

void Adrv9025Model::set_cs(bool asserted) {
    SpiPeripheral::set_cs(asserted);
    if (asserted) {
        selected_ = true;
        log_.emplace_back();
        return;
    }
    // A release without a select before it is ignored, so it cannot check the previous frame
    // twice.
    if (!selected_) return;
    selected_ = false;
    // Complete instructions have already taken effect by now; this reports only leftover bytes.
    // The log can be empty if it was cleared during the frame.
    if (!log_.empty() && log_.back().out.size() % 3 != 0)
        fault("frame of " + std::to_string(log_.back().out.size()) + " bytes, not whole 3-byte instructions");
}

uint8_t Adrv9025Model::transfer(uint8_t mosi) {
    SpiPeripheral::transfer(mosi);
    if (!selected_ || log_.empty()) return 0;
    // Points into the log and is used again after the register access, so a handler must not clear
    // the log or open a frame.
    Adrv9025Frame &f = log_.back();
    // The position follows from the bytes logged so far, so each frame starts at an instruction
    // boundary. Sending 0x80 0x04 0x00 reads register 0x0004 and answers on the third byte.
    const size_t pos = f.out.size() % 3;
    f.out.push_back(mosi);
    uint8_t answer = 0;
    if (pos < 2) {
        instr_[pos] = mosi;
    } else {
        const bool read = (instr_[0] & 0x80) != 0;
        const uint16_t address = static_cast<uint16_t>((instr_[0] & 0x7F) << 8 | instr_[1]);
        if (read) {
            answer = read_register(address);
            f.accesses.push_back({true, address, answer});
        } else {
            if (address == 0x0001 && (mosi & 0x80) == 0) fault("SPI streaming switched on (0x0001 bit 7 clear)");
            // Logs the byte as sent, which can differ from what is stored when read-only bits are
            // involved.
            f.accesses.push_back({false, address, mosi});
            write_register(address, mosi);
        }
    }
    f.back.push_back(answer);
    return answer;
}

std::vector<Adrv9025Access> Adrv9025Model::accesses() const {
    std::vector<Adrv9025Access> out;
    // Joins the frames in order and drops their boundaries; an instruction cut short has no entry.
    for (const auto &f : log_) out.insert(out.end(), f.accesses.begin(), f.accesses.end());
    return out;
}

}  // namespace sim
