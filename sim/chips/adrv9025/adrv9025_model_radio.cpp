// The transceiver model's radio behaviour: gain index read-back and latching, the SPI2 enable,
// the deframers' user-data-ready condition, the scripted multichip-sync status, the serializer
// reset bits, and the embedded CPU's PLL, temperature and stream-trigger commands.
#include <algorithm>
#include <cstdio>

#include "sim/chips/adrv9025/adrv9025_model.h"

namespace sim {

namespace {

// Installs register handlers over the shared regs_ values and answers mailbox commands by filling
// a MailboxReply. radio_setup supplies the handlers, so reads of gain, deframer and sync status
// are worked out when they happen. radio_command takes its argument from a register and larger
// operands from mem(), and records PLL sets, calibration runs and stream triggers. One of its
// commands arms the flag that sysref_pulse tests before it changes the sync status register.
constexpr uint16_t kRxBlocks[4] = {0x1200, 0x1400, 0x1600, 0x1800};
constexpr uint16_t kOrxBlocks[2] = {0x1A00, 0x1C00};
constexpr uint32_t kSetBuffer = 0x20028000;
constexpr uint8_t kOpSet = 0x0A, kOpGet = 0x0C, kOpStreamTrigger = 0x1F;
constexpr uint8_t kObjPll = 0x63, kObjTemperature = 0x40;
constexpr uint16_t kMcsStatus = 0x2847;

}  // namespace

void Adrv9025Model::radio_setup() {
    add_registers({{0x0012, 0x00, 0x01}});  // SPI2 enable: read-only
    // Rx gain index: the manual index unless the latch mode is on, then the latched one.
    for (uint16_t base : kRxBlocks) {
        // For base 0x1200 the latch register is 0x129E, bit 7 of 0x1243 picks the source, 0x1253
        // holds the manual index and the latched copy is under key 0x12. The handlers capture base
        // by value because they outlive this loop.
        const uint16_t reg = static_cast<uint16_t>(base + 0x09E);
        add_handler({reg, reg,
                     [this, base](uint16_t, uint8_t &v) {
                         v = (regs_[base + 0x043] & 0x80) == 0 ? regs_[base + 0x053] : latched_[base >> 8][0];
                         return true;
                     },
                     [this, base](uint16_t, uint8_t v) {
                         if (v != 0xFF) {
                             char buf[64];
                             std::snprintf(buf, sizeof buf, "gain latch 0x%04X written with 0x%02X", base + 0x09E, v);
                             fault(buf);
                         }
                         // Copies the manual index as it stands now; in latch mode later changes
                         // to it stay hidden until the next latch write. The value written is not
                         // used, so a wrong one still latches if fault() returns.
                         latched_[base >> 8][0] = regs_[base + 0x053];
                     }});
    }
    for (uint16_t base : kOrxBlocks) {
        for (unsigned k = 0; k < 2; ++k) {
            // Two indices share one block and one mode bit: for base 0x1A00 and k = 1, the latch
            // register is 0x1ABC and the manual one 0x1A76, while 0x1A65 bit 7 switches both.
            const uint16_t reg = static_cast<uint16_t>(base + 0x0BB + k);
            const uint16_t manual = static_cast<uint16_t>(base + 0x075 + k);
            add_handler({reg, reg,
                         [this, base, manual, k](uint16_t, uint8_t &v) {
                             v = (regs_[base + 0x065] & 0x80) == 0 ? regs_[manual] : latched_[base >> 8][k];
                             return true;
                         },
                         [this, base, manual, k, reg](uint16_t, uint8_t v) {
                             if (v != 0xFF) {
                                 char buf[64];
                                 std::snprintf(buf, sizeof buf, "gain latch 0x%04X written with 0x%02X", reg, v);
                                 fault(buf);
                             }
                             latched_[base >> 8][k] = regs_[manual];
                         }});
        }
    }
    // Deframer user data ready (+0x088 bit 1).
    for (unsigned d = 0; d < 2; ++d) {
        const uint16_t reg = static_cast<uint16_t>((d == 0 ? 0x6A00 : 0x6C00) + 0x088);
        add_handler({reg, reg,
                     [this, d](uint16_t a, uint8_t &v) {
                         const bool enabled = (regs_[0x667C] >> d) & 1;
                         // One set bit in 0x6801 among this deframer's lanes is enough to hold
                         // ready down.
                         const bool powered = (regs_[0x6801] & dfrm_lanes_[d]) == 0;
                         const bool up = enabled && powered && !((dfrm_never_ >> d) & 1);
                         // Only bit 1 is computed: a held 0x05 reads as 0x07 when up, and regs_
                         // itself is not changed.
                         v = static_cast<uint8_t>((regs_[a] & ~0x02) | (up ? 0x02 : 0));
                         return true;
                     },
                     nullptr});
    }
    add_handler({kMcsStatus, kMcsStatus,
                 [this](uint16_t, uint8_t &v) {
                     if (mcs_script_.empty()) return false;
                     // The last entry repeats: with three entries, reads return 0, 1, 2, 2 and so
                     // on by position. The empty check above keeps size() - 1 from wrapping.
                     v = mcs_script_[std::min(mcs_reads_++, mcs_script_.size() - 1)];
                     return true;
                 },
                 nullptr});
    add_handler({0x668A, 0x668A, nullptr, [this](uint16_t, uint8_t) {
                     // Drops bits 7:6 and keeps the rest, so 0xC3 becomes 0x03; with the flag off
                     // they stay set.
                     if (srst_self_clear_) regs_[0x668A] = static_cast<uint8_t>(regs_[0x668A] & ~0xC0);
                 }});
}

void Adrv9025Model::sysref_pulse() {
    // The flag stays armed after a pulse, so further pulses write the status again.
    if (mcs_armed_) regs_[kMcsStatus] = 0x17;
}

bool Adrv9025Model::radio_command(uint8_t opcode, uint8_t object, MailboxReply &reply) {
    const uint8_t arg = regs_[0x0C5];
    // The arg < 3 test guards the pll_hz_ index; a larger one ends in the final return false.
    if (opcode == kOpSet && object == kObjPll && arg < 3) {
        uint64_t hz = 0;
        // Low byte first: 00 E1 F5 05 and four zeros give 100000000. The cast comes before the
        // shift because shifts reach 56 bits.
        for (unsigned i = 0; i < 8; ++i) hz |= static_cast<uint64_t>(mem(kSetBuffer + i)) << (8 * i);
        uint64_t pin0 = 0, pin1 = 0;
        for (unsigned i = 0; i < 8; ++i) {
            pin0 |= static_cast<uint64_t>(regs_[0x072 + i]) << (8 * i);
            pin1 |= static_cast<uint64_t>(regs_[0x06A + i]) << (8 * i);
        }
        pll_sets_.push_back({arg, hz, pin0, pin1});
        // Takes effect at once, so a get returns the new frequency even if the reply is set never
        // to complete.
        pll_hz_[arg] = hz;
        reply = MailboxReply{};
        reply.duration_ns = pll_lock_ns_;
        reply.never = pll_never_;
        return true;
    }
    if (opcode == kOpGet && object == kObjPll && arg < 3) {
        reply = MailboxReply{};
        reply.duration_ns = 0;
        for (unsigned i = 0; i < 8; ++i) reply.get_data.push_back(static_cast<uint8_t>(pll_hz_[arg] >> (8 * i)));
        return true;
    }
    if (opcode == kOpGet && object == kObjTemperature) {
        reply = MailboxReply{};
        reply.duration_ns = 0;
        // Keeps the two's complement bits: -5 becomes 0xFFFB, sent as FB, FF.
        const uint16_t t = static_cast<uint16_t>(temperature_);
        reply.get_data = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)};
        return true;
    }
    if (opcode == kOpSet && (object == 0x70 || object == 0x64)) {
        mcs_armed_ = object == 0x70;
        reply = MailboxReply{};
        reply.duration_ns = 0;
        return true;
    }
    if (opcode == kOpSet && object == 0x65) {
        // Must be cleared first, as the loop only ORs bytes in.
        tracking_mask_ = 0;
        for (unsigned i = 0; i < 8; ++i) tracking_mask_ |= static_cast<uint64_t>(mem(kSetBuffer + i)) << (8 * i);
        tracking_enable_ = arg;
        reply = MailboxReply{};
        reply.duration_ns = 0;
        return true;
    }
    if (opcode == 0x02) {
        uint32_t mask = 0;
        for (unsigned i = 0; i < 4; ++i) mask |= static_cast<uint32_t>(mem(0x20028200 + i)) << (8 * i);
        // Recorded before the keyed lookup, so runs answered by a keyed reply also count towards
        // cal_fail_at_.
        cal_runs_.push_back({mask, object});
        if (const MailboxReply *keyed = keyed_reply(opcode, object, mask)) {
            reply = *keyed;
            return true;
        }
        reply = MailboxReply{};
        reply.duration_ns = cal_ns_;
        // The count already includes this run: 1 fails the first, and 0 never matches.
        if (cal_runs_.size() == cal_fail_at_) reply.error_flag = cal_fail_flag_;
        return true;
    }
    if (opcode == kOpStreamTrigger) {
        triggers_.push_back(object);
        reply = MailboxReply{};
        reply.duration_ns = 0;
        return true;
    }
    return false;
}

}  // namespace sim
