// The transceiver model's embedded CPUs: the DMA memory window and the main CPU's mailbox.
#include <cstdio>

#include "sim/chips/adrv9025/adrv9025_model.h"

namespace sim {

namespace {

// The code below tests these control bits: 0x80 read mode, 0x40 outside program memory, 0x08 word
// mode, 0x02 auto-increment, 0x01 CPU 1.
constexpr uint16_t kDmaCtl = 0x0BA, kDmaAddr = 0x0BB, kDmaData = 0x0BF, kDmaByte = 0x0C2;
constexpr uint16_t kCmd = 0x0C3, kExt = 0x0C4, kStatus = 0x0CB;
constexpr uint8_t kOpRunInitCals = 0x02;
constexpr uint32_t kGetBuffer = 0x20028100;

// Both ends are inclusive.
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

// Write handlers run after the byte is stored, so the functions they call can take the new value
// and its neighbours straight from regs_.
void Adrv9025Model::cpu_setup() {
    add_handler({kDmaCtl, kDmaByte, [this](uint16_t a, uint8_t &v) { return dma_read(a, v); },
                 [this](uint16_t a, uint8_t v) { dma_write(a, v); }});
    // Bit 7 of the command register is the busy flag, so it is stripped from the opcode.
    add_handler({kCmd, kCmd, nullptr, [this](uint16_t, uint8_t v) { mailbox_command(static_cast<uint8_t>(v & 0x7F)); }});
    add_handler({0x008C, 0x008C, nullptr, [this](uint16_t, uint8_t v) {
                     if (v == 0x81) boot();
                 }});
    add_handler({0x0000, 0x7FFF,
                 [this](uint16_t a, uint8_t &v) {
                     // Covers the whole address space, but returning false for an unlisted
                     // register leaves its normal answer in place.
                     auto it = flicker_.find(a);
                     if (it == flicker_.end()) return false;
                     it->second = !it->second;
                     // The state is toggled before use, so the first read is already altered: a
                     // byte of 0x04 answers 0x05, 0x04, 0x05 and so on.
                     v = static_cast<uint8_t>(v ^ (it->second ? 1 : 0));
                     return true;
                 },
                 nullptr});
}

// Looks up without inserting, so reading an unwritten address does not add it to the map.
uint8_t Adrv9025Model::mem(uint32_t address) const {
    auto it = memory_.find(address);
    return it == memory_.end() ? 0 : it->second;
}

std::vector<uint8_t> Adrv9025Model::mem(uint32_t address, size_t count) const {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = mem(static_cast<uint32_t>(address + i));
    return out;
}

// Bypasses the DMA log and byte count, so memory written by the simulated firmware does not shift
// the byte chosen by flip_dma_byte().
void Adrv9025Model::set_mem(uint32_t address, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memory_[static_cast<uint32_t>(address + i)] = bytes[i];
}

// The low byte goes to the lowest address: 0x11223344 is stored as 44 33 22 11, the order mem32()
// reads back.
void Adrv9025Model::set_mem32(uint32_t address, uint32_t word) {
    set_mem(address, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 24)});
}

// Switching on again restarts the sequence from its first, altered answer.
void Adrv9025Model::set_flicker(uint16_t address, bool on) {
    if (on)
        flicker_[address] = false;
    else
        flicker_.erase(address);
}

// CPU 0 data at 0x20028100 needs bit 6 set and bit 0 clear; CPU 1 program at 0x01000000 needs the
// reverse, and CPU 1 data needs both. An address in none of the four ranges counts as outside and
// not CPU 1. Callers carry on after a mismatch if the fault handler returns.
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
        // Any address byte rebuilds the whole address from the four registers. Auto-increment
        // moves only dma_address_, not the registers, so a later write of one byte brings back the
        // old values of the other three.
        dma_address_ = static_cast<uint32_t>(regs_[kDmaAddr]) << 24 | static_cast<uint32_t>(regs_[kDmaAddr + 1]) << 16 |
                       static_cast<uint32_t>(regs_[kDmaAddr + 2]) << 8 | regs_[kDmaAddr + 3];
        return;
    }
    // The other data registers are merely stored; in word mode they must be filled before this
    // one, which commits.
    if (address != kDmaByte) return;
    const uint8_t ctl = regs_[kDmaCtl];
    if (ctl & 0x80) {
        fault("DMA data written while the window is in read mode");
        return;
    }
    dma_check(dma_address_);
    auto put = [this](uint32_t a, uint8_t v) {
        // The count rises before the comparison, so byte numbers start at 1 and the initial
        // flip_at_ of 0 matches no byte. The log records the inverted value, as memory does.
        if (++dma_bytes_ == flip_at_) v = static_cast<uint8_t>(~v);
        memory_[a] = v;
        dma_log_.push_back({true, a, v});
    };
    if (ctl & 0x08) {
        // The last register written holds the least significant byte, so 0x0BF to 0x0C2 = 11 22 33
        // 44 lands as 44 33 22 11, a little-endian word.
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
    // Word mode steps by 4 though a read answers one byte: after 0x20028100 the next read is from
    // 0x20028104.
    if (regs_[kDmaCtl] & 0x02) dma_address_ += (regs_[kDmaCtl] & 0x08) ? 4 : 1;
    return true;
}

namespace {

// The fields do not overlap, so each triple has its own key: opcode 0x02, object 0x0F, mask 3
// gives 0x020F00000003.
uint64_t reply_key(uint8_t opcode, uint8_t object, uint32_t cal_mask) {
    return static_cast<uint64_t>(opcode) << 40 | static_cast<uint64_t>(object) << 32 | cal_mask;
}

}  // namespace

void Adrv9025Model::set_reply(uint8_t opcode, uint8_t object, MailboxReply reply, uint32_t cal_mask) {
    // Other opcodes are looked up with kAnyCalMask alone, so a reply stored under a specific mask
    // would not be found.
    if (opcode != kOpRunInitCals && cal_mask != kAnyCalMask) {
        fault("a calibration mask given for a reply to an opcode other than 0x02");
        return;
    }
    replies_[reply_key(opcode, object, cal_mask)] = std::move(reply);
}

// The pointer refers to the stored entry, which a later set_reply() for the same key overwrites;
// mailbox_command() therefore copies it.
const Adrv9025Model::MailboxReply *Adrv9025Model::keyed_reply(uint8_t opcode, uint8_t object,
                                                              uint32_t cal_mask) const {
    auto it = replies_.find(reply_key(opcode, object, cal_mask));
    if (it == replies_.end()) it = replies_.find(reply_key(opcode, object, kAnyCalMask));
    return it == replies_.end() ? nullptr : &it->second;
}

// Marks the command busy and pending, chooses its reply, then ends it now or on the clock. For
// opcode 0x02 the status field is the high nibble of 0x0CB: 0x10 is pending, and error flag 2
// later reads 0x40.
void Adrv9025Model::mailbox_command(uint8_t opcode) {
    MailboxCommand cmd{opcode, {regs_[kExt], regs_[kExt + 1], regs_[kExt + 2], regs_[kExt + 3]}};
    commands_.push_back(cmd);
    const uint8_t object = regs_[kExt];
    uint16_t reg;
    unsigned shift;
    nibble_of(opcode, &reg, &shift);
    const uint8_t field = static_cast<uint8_t>((opcode == 0x1F ? 0x3 : 0xF) << shift);
    regs_[kCmd] = static_cast<uint8_t>(opcode | 0x80);
    // Also clears the error flag left by the previous command in this field, while the byte's
    // other bits stay as they are.
    regs_[reg] = static_cast<uint8_t>((regs_[reg] & ~field) | (1u << shift));
    // An init calibration run looks its reply up itself, by its calibration mask too.
    const MailboxReply *keyed = opcode == kOpRunInitCals ? nullptr : keyed_reply(opcode, object, kAnyCalMask);
    MailboxReply reply;
    if (keyed != nullptr) {
        reply = *keyed;
    } else if (!radio_command(opcode, object, reply)) {
        reply.duration_ns = 0;
        reply.error_flag = 2;
    }
    // Applied after the reply is chosen, so it overrides configured replies too. Before any boot
    // the CPU is not treated as paused and commands are served.
    if (boots_ > 0 && (regs_[0x008C] & 1) == 0) reply.never = true;  // the CPU is paused
    // Captures the reply by value, because the local is gone by the time the clock runs this.
    auto finish = [this, reg, shift, field, reply, opcode]() {
        // Busy clears even when the command stays pending, so the two states can be tested apart.
        if (!busy_forever_) regs_[kCmd] = opcode;
        if (pending_forever_ || reply.never) return;
        // Reads the register again at completion, so changes made meanwhile to the other field in
        // this byte survive.
        regs_[reg] = static_cast<uint8_t>((regs_[reg] & ~field) | ((reply.error_flag & 7u) << (shift + 1)));
        // Written on success as well, which replaces an earlier command's error code with 0.
        regs_[kStatus + 10] = static_cast<uint8_t>(reply.error_code);
        regs_[kStatus + 11] = static_cast<uint8_t>(reply.error_code >> 8);
        set_mem(kGetBuffer, reply.get_data);
    };
    // Without a clock or a duration the command ends inside the register write, so the host does
    // not see it busy unless a fault holds it there.
    if (clock_ != nullptr && reply.duration_ns > 0)
        clock_->schedule_in(reply.duration_ns, finish);
    else
        finish();
}

}  // namespace sim

namespace sim {

namespace {

// Spans the same range as cpu0_prog(): 0x01018000 + 0x38000 ends just past 0x0104FFFF.
constexpr uint32_t kProgStart = 0x01018000, kProgSize = 0x38000;

// Works from the top bit down, starting at 0 with no final inversion, so the single byte 0x01
// gives 0x04C11DB7. Empty or all-zero input gives 0.
uint32_t crc32_of(const std::vector<uint8_t> &bytes) {
    // Bitwise on purpose: the model checks with its own arithmetic, not the library's.
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

uint32_t le(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t Adrv9025Model::mem32(uint32_t address) const {
    const auto b = mem(address, 4);
    return le(b.data());
}

// From byte 12 the image holds eleven 4-byte entries, each a 16-bit size then a 16-bit offset, low
// byte first. A blob's load address is its first word, except that entry 0 has it at byte 64; its
// stored checksum is its last word. A bad entry ends the parse but keeps the blobs before it, and
// the size test keeps sz - 4 from wrapping.
void Adrv9025Model::set_stream_image(const uint8_t *image, size_t size) {
    blobs_.clear();
    if (size < 64) return;
    for (int i = 0; i < 11; ++i) {
        const uint32_t sz = image[12 + 4 * i] | image[13 + 4 * i] << 8;
        const uint32_t off = image[14 + 4 * i] | image[15 + 4 * i] << 8;
        const uint32_t h = i == 0 ? 64 : off;
        if (off + sz > size || h + 4 > size || sz < 4) return;
        blobs_.push_back({le(image + h), sz, le(image + off + sz - 4)});
    }
}

void Adrv9025Model::boot() {
    ++boots_;
    regs_[0x0D3] = 0;
    if (mem32(kProgStart) == 0 && mem32(kProgStart + 4) == 0) return;  // no image: nothing runs
    // A reset changes the generation, so a completion scheduled before it finds a different number
    // and does nothing.
    const uint64_t gen = generation_;
    auto done = [this, gen]() {
        if (gen == generation_) boot_done();
    };
    if (clock_ != nullptr && boot_ns_ > 0)
        clock_->schedule_in(boot_ns_, done);
    else
        done();
}

// Counting a boot turns on the pause check in mailbox_command(), so the run bit in 0x008C must be
// set with it. Writing regs_ directly keeps the boot handler from running.
void Adrv9025Model::preset_running() {
    ++boots_;
    regs_[0x0D3] = 1;
    regs_[0x008C] = 0x81;
}

void Adrv9025Model::boot_done() {
    // -1 means nothing is forced. A forced 1 continues into the checks below, which can still
    // replace it with 5.
    if (forced_status_ >= 0) {
        regs_[0x0D3] = static_cast<uint8_t>(forced_status_);
        if (forced_status_ != 1) return;
    }
    const uint32_t sp = static_cast<uint32_t>(regs_[0x009A]) | regs_[0x009B] << 8 | regs_[0x009C] << 16 |
                        static_cast<uint32_t>(regs_[0x009D]) << 24;
    const uint32_t ba = static_cast<uint32_t>(regs_[0x0096]) | regs_[0x0097] << 8 | regs_[0x0098] << 16 |
                        static_cast<uint32_t>(regs_[0x0099]) << 24;
    if (sp != mem32(kProgStart) || ba != mem32(kProgStart + 4)) return;  // stays powering up
    // Each profile's CRC word directly follows its data, hence the reads at + 1348 and + 680.
    const uint32_t profile = mem32(kProgStart + 0x274), adc = mem32(kProgStart + 0x278);
    if (crc32_of(mem(profile, 1348)) != mem32(profile + 1348) || crc32_of(mem(adc, 680)) != mem32(adc + 680)) {
        regs_[0x0D3] = 5;
        return;
    }
    regs_[0x0D3] = 1;
    const uint32_t table = mem32(kProgStart + 0x270);
    uint32_t stored = mem32(kProgStart + kProgSize - 4);
    if (wrong_stored_) stored ^= 0x00010000;
    set_mem32(table, stored);
    // Zeroed first, so a host polling this word can tell that the calculation has not finished.
    set_mem32(table + 4, 0);
    // Leaves out the last word, which holds the stored checksum, and is taken before the delay, so
    // later memory writes do not alter the result.
    const uint32_t calculated = crc32_of(mem(kProgStart, kProgSize - 4));
    if (!checksum_never_) {
        const uint64_t gen = generation_;
        auto write = [this, gen, table, calculated]() {
            if (gen == generation_) set_mem32(table + 4, calculated);
        };
        if (clock_ != nullptr && checksum_delay_ns_ > 0)
            clock_->schedule_in(checksum_delay_ns_, write);
        else
            write();
    }
    // Stream pairs in table order: main, Rx1-4, Tx1-4, ORx pairs (blobs_ is in load order).
    static const int kOrder[11] = {0, 5, 6, 7, 8, 1, 2, 3, 4, 9, 10};
    // Pair k sits at offset 8 + 8k, stored word first: k = 1 takes blob 5 and fills offsets 16 and
    // 20. A blob that was not parsed gives 0 for both.
    for (int k = 0; k < 11; ++k) {
        uint32_t s = 0, c = 0;
        if (static_cast<size_t>(kOrder[k]) < blobs_.size()) {
            const blob &b = blobs_[kOrder[k]];
            s = b.stored;
            c = crc32_of(mem(b.load, b.size - 4));
        }
        set_mem32(table + 8 + 8 * k, s);
        set_mem32(table + 12 + 8 * k, c);
    }
    // The eleven pairs end at offset 95, so these bytes, 0xA0 to 0xB7, follow without a gap.
    std::vector<uint8_t> fixed(24);
    for (int i = 0; i < 24; ++i) fixed[i] = static_cast<uint8_t>(0xA0 + i);
    set_mem(table + 96, fixed);
}

}  // namespace sim
