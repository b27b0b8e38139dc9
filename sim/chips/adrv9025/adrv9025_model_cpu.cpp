// The transceiver model's embedded CPUs: the DMA memory window and the main CPU's mailbox.
#include <cstdio>

#include "sim/chips/adrv9025/adrv9025_model.h"

namespace sim {

namespace {

constexpr uint16_t kDmaCtl = 0x0BA, kDmaAddr = 0x0BB, kDmaData = 0x0BF, kDmaByte = 0x0C2;
constexpr uint16_t kCmd = 0x0C3, kExt = 0x0C4, kStatus = 0x0CB;
constexpr uint32_t kGetBuffer = 0x20028100;

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }
bool cpu0_prog(uint32_t a) { return in(a, 0x01018000, 0x0104FFFF); }
bool cpu0_data(uint32_t a) { return in(a, 0x20028000, 0x2004FFFF); }
bool cpu1_prog(uint32_t a) { return in(a, 0x01000000, 0x01017FFF); }
bool cpu1_data(uint32_t a) { return in(a, 0x20000000, 0x20027FFF); }

// Where an opcode's status nibble sits: the bank byte and the shift.
void nibble_of(uint8_t opcode, uint16_t *reg, unsigned *shift) {
    *reg = static_cast<uint16_t>(kStatus + opcode / 4);
    *shift = opcode == 0x1F ? 6 : ((opcode & 2) ? 4 : 0);
}

}  // namespace

void Adrv9025Model::cpu_setup() {
    add_handler({kDmaCtl, kDmaByte, [this](uint16_t a, uint8_t &v) { return dma_read(a, v); },
                 [this](uint16_t a, uint8_t v) { dma_write(a, v); }});
    add_handler({kCmd, kCmd, nullptr, [this](uint16_t, uint8_t v) { mailbox_command(static_cast<uint8_t>(v & 0x7F)); }});
    add_handler({0x0000, 0x7FFF,
                 [this](uint16_t a, uint8_t &v) {
                     auto it = flicker_.find(a);
                     if (it == flicker_.end()) return false;
                     it->second = !it->second;
                     v = static_cast<uint8_t>(v ^ (it->second ? 1 : 0));
                     return true;
                 },
                 nullptr});
}

uint8_t Adrv9025Model::mem(uint32_t address) const {
    auto it = memory_.find(address);
    return it == memory_.end() ? 0 : it->second;
}

std::vector<uint8_t> Adrv9025Model::mem(uint32_t address, size_t count) const {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = mem(static_cast<uint32_t>(address + i));
    return out;
}

void Adrv9025Model::set_mem(uint32_t address, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memory_[static_cast<uint32_t>(address + i)] = bytes[i];
}

void Adrv9025Model::set_mem32(uint32_t address, uint32_t word) {
    set_mem(address, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 24)});
}

void Adrv9025Model::set_flicker(uint16_t address, bool on) {
    if (on)
        flicker_[address] = false;
    else
        flicker_.erase(address);
}

void Adrv9025Model::dma_check(uint32_t address) {
    const uint8_t ctl = regs_[kDmaCtl];
    const bool outside = !cpu0_prog(address) && !cpu1_prog(address);
    const bool cpu1 = !(cpu0_prog(address) || cpu0_data(address)) && (cpu1_prog(address) || cpu1_data(address));
    char buf[96];
    if (((ctl & 0x40) != 0) != outside || ((ctl & 0x01) != 0) != cpu1) {
        std::snprintf(buf, sizeof buf, "DMA control 0x%02X does not match address 0x%08X", ctl, address);
        fault(buf);
    }
}

void Adrv9025Model::dma_write(uint16_t address, uint8_t value) {
    if (address >= kDmaAddr && address < kDmaData) {
        dma_address_ = static_cast<uint32_t>(regs_[kDmaAddr]) << 24 | static_cast<uint32_t>(regs_[kDmaAddr + 1]) << 16 |
                       static_cast<uint32_t>(regs_[kDmaAddr + 2]) << 8 | regs_[kDmaAddr + 3];
        return;
    }
    if (address != kDmaByte) return;
    const uint8_t ctl = regs_[kDmaCtl];
    if (ctl & 0x80) {
        fault("DMA data written while the window is in read mode");
        return;
    }
    dma_check(dma_address_);
    auto put = [this](uint32_t a, uint8_t v) {
        if (++dma_bytes_ == flip_at_) v = static_cast<uint8_t>(~v);
        memory_[a] = v;
        dma_log_.push_back({true, a, v});
    };
    if (ctl & 0x08) {
        put(dma_address_, value);
        put(dma_address_ + 1, regs_[0x0C1]);
        put(dma_address_ + 2, regs_[0x0C0]);
        put(dma_address_ + 3, regs_[0x0BF]);
        if (ctl & 0x02) dma_address_ += 4;
    } else {
        put(dma_address_, value);
        if (ctl & 0x02) dma_address_ += 1;
    }
}

bool Adrv9025Model::dma_read(uint16_t address, uint8_t &value) {
    if (address != kDmaByte || (regs_[kDmaCtl] & 0x80) == 0) return false;
    dma_check(dma_address_);
    value = mem(dma_address_);
    dma_log_.push_back({false, dma_address_, value});
    if (regs_[kDmaCtl] & 0x02) dma_address_ += (regs_[kDmaCtl] & 0x08) ? 4 : 1;
    return true;
}

void Adrv9025Model::set_reply(uint8_t opcode, uint8_t object, MailboxReply reply) {
    replies_[static_cast<uint16_t>(opcode << 8 | object)] = std::move(reply);
}

void Adrv9025Model::mailbox_command(uint8_t opcode) {
    MailboxCommand cmd{opcode, {regs_[kExt], regs_[kExt + 1], regs_[kExt + 2], regs_[kExt + 3]}};
    commands_.push_back(cmd);
    const uint8_t object = regs_[kExt];
    uint16_t reg;
    unsigned shift;
    nibble_of(opcode, &reg, &shift);
    const uint8_t field = static_cast<uint8_t>((opcode == 0x1F ? 0x3 : 0xF) << shift);
    regs_[kCmd] = static_cast<uint8_t>(opcode | 0x80);
    regs_[reg] = static_cast<uint8_t>((regs_[reg] & ~field) | (1u << shift));
    auto it = replies_.find(static_cast<uint16_t>(opcode << 8 | object));
    MailboxReply reply;
    if (it == replies_.end()) {
        reply.duration_ns = 0;
        reply.error_flag = 2;
    } else {
        reply = it->second;
    }
    auto finish = [this, reg, shift, field, reply, opcode]() {
        if (!busy_forever_) regs_[kCmd] = opcode;
        if (pending_forever_) return;
        regs_[reg] = static_cast<uint8_t>((regs_[reg] & ~field) | ((reply.error_flag & 7u) << (shift + 1)));
        regs_[kStatus + 10] = static_cast<uint8_t>(reply.error_code);
        regs_[kStatus + 11] = static_cast<uint8_t>(reply.error_code >> 8);
        set_mem(kGetBuffer, reply.get_data);
    };
    if (clock_ != nullptr && reply.duration_ns > 0)
        clock_->schedule_in(reply.duration_ns, finish);
    else
        finish();
}

}  // namespace sim
