// Register-level model of the JESD transceiver PHY and its DRP ports.
// 0x00 version, 0x04 kind, 0x08 commons, 0x0C channels: settable, read-only. 0x20 / 0x24 select a
// common / channel (beyond the counts faults). DRP control (0x104 common, 0x204 channel) with
// 0x40000000 puts the selected port's 16-bit word into the read data (0x10C / 0x20C) at once,
// with 0x80000000 stores the write data (0x108 / 0x208); both or neither faults. Words are seeded
// by the test. Other registers are stored per select; 0x40C has a settable default. The lanes
// lock a settable delay after the JESD reset (board register 248) returns to 0, if every channel
// had 0x420 and 0x424 written 1 then 0 while it was held; never, on demand.
// Faults: unlisted offsets, a write to a read-only register.
// Shortcuts: no PLL maths: the words are only stored; locking does not depend on their values.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class JesdPhy final : public Block {
public:
    JesdPhy(VirtualClock *clock, uint32_t kind, uint32_t commons, uint32_t channels);
    uint32_t read32(uint64_t offset) override;
    void write32(uint64_t offset, uint32_t value) override;
    uint64_t size() const override { return 0x1000; }

    void set_kind(uint32_t kind) { kind_ = kind; }
    void set_counts(uint32_t commons, uint32_t channels);
    void set_version(uint32_t v) { version_ = v; }
    // Every DRP word of both ports reads `value` until written.
    void seed_drp(uint16_t value) { seed_ = value; }
    void set_common_word(uint32_t common, uint16_t address, uint16_t value) { common_words_[{common, address}] = value; }
    void set_channel_word(uint32_t channel, uint16_t address, uint16_t value) { channel_words_[{channel, address}] = value; }
    uint16_t common_word(uint32_t common, uint16_t address) const;
    uint16_t channel_word(uint32_t channel, uint16_t address) const;
    uint32_t channel_reg(uint32_t channel, uint32_t offset) const;
    void set_tx_pll_select_default(uint32_t v) { txpll_default_ = v; }
    void set_lock_delay(uint64_t ns) { lock_ns_ = ns; }
    void set_never_lock(bool on) { never_ = on; }
    void set_locked(bool on);  // as a previous bring-up left it

    // The JESD reset line (board register 248).
    void jesd_reset(bool held);
    bool lanes_locked() const;

private:
    uint32_t drp_control(bool channel, uint32_t value);
    uint64_t now() const { return clock_ ? clock_->now_ns() : 0; }

    VirtualClock *clock_;
    uint32_t version_ = 0x00010000, kind_, commons_, channels_;
    uint32_t common_sel_ = 0, channel_sel_ = 0;
    uint16_t seed_ = 0;
    std::map<std::pair<uint32_t, uint16_t>, uint16_t> common_words_, channel_words_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> common_regs_, channel_regs_;
    uint32_t common_wdata_ = 0, common_rdata_ = 0, channel_wdata_ = 0, channel_rdata_ = 0;
    uint32_t txpll_default_ = 0;
    std::vector<uint8_t> reset_steps_;  // per channel: bit 0/1 saw 0x420/0x424 at 1, bit 2/3 back at 0
    bool held_ = false;
    bool armed_ = false;
    uint64_t lock_at_ = 0;
    uint64_t lock_ns_ = 0;
    bool never_ = false;
    bool forced_ = false;
};

}  // namespace sim
