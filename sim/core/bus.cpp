/*
 * Routes 32-bit accesses to the block mapped at an address and gives table-driven blocks their
 * register semantics. An access takes the bus lock, finds the block, lets it act, and charges its
 * time to the clock only after unlocking. Refusals inside a block arrive through the hook that
 * map() installs and end in the same fault path as an unmapped or misaligned address. During an
 * access the block's hooks, the observer and the fault handler all run under the non-recursive
 * lock, so none of them may call back into the bus.
 */
#include "sim/core/bus.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

RegisterBlock::RegisterBlock(uint64_t size, std::vector<RegisterSpec> specs) : size_(size), specs_(std::move(specs)) {
    reset();
}

void RegisterBlock::reset() {
    values_.clear();
    for (const auto &s : specs_) values_[s.offset] = s.reset_value;
}

uint32_t RegisterBlock::peek(uint64_t offset) const {
    auto it = values_.find(offset);
    return it == values_.end() ? 0 : it->second;
}

// An offset outside the table gains an entry here: read32 then accepts it while write32 still
// refuses it, until reset() drops it.
void RegisterBlock::poke(uint64_t offset, uint32_t value) { values_[offset] = value; }

uint32_t RegisterBlock::read32(uint64_t offset) {
    auto it = values_.find(offset);
    if (it == values_.end()) {
        report("read of unmapped register at 0x" + std::to_string(offset));
        return 0;
    }
    const uint32_t v = on_read(offset, it->second);
    // Runs after v is taken, so a status register read returns the state before this read's own
    // side effects.
    update_status();
    return v;
}

void RegisterBlock::write32(uint64_t offset, uint32_t value) {
    const RegisterSpec *spec = nullptr;
    for (const auto &s : specs_)
        if (s.offset == offset) spec = &s;
    if (spec == nullptr) {
        report("write of unmapped register at 0x" + std::to_string(offset));
        return;
    }
    uint32_t &reg = values_[offset];
    // Writing back the value already held is no fault; only a differing read-only bit is. If the
    // handler returns, the write goes on with those bits kept.
    if ((value ^ reg) & spec->read_only_mask & ~spec->w1c_mask) {
        report("write to read-only bits at 0x" + std::to_string(offset));
    }
    uint32_t next = (reg & spec->read_only_mask) | (value & ~spec->read_only_mask);
    // Write-1-to-clear bits ignore the plain store above: with mask 0xF, a register at 0xC and a
    // write of 0x4, this line leaves 0 and the next restores the untouched 0x8.
    next &= ~(value & spec->w1c_mask);
    next |= reg & spec->w1c_mask & ~value;
    reg = next;
    on_write(offset, reg);
    // Cleared only after on_write, so the model still sees the command bits it has to act on.
    values_[offset] &= ~spec->self_clear_mask;
    update_status();
}

Bus::Bus(uint64_t size) : size_(size) {}

void Bus::map(uint64_t base, std::shared_ptr<Block> block) {
    std::lock_guard<std::mutex> g(mutex_);
    block->fault = [this](const std::string &what) { fault(what); };
    blocks_[base] = mapping{base, std::move(block)};
}

Bus::mapping *Bus::find(uint64_t address) {
    // The candidate is the last block whose base is not above the address. With 0x100 bytes at
    // 0x1000, 0x10FC gives offset 0xFC and matches, while 0x1100 gives 0x100 and is refused.
    auto it = blocks_.upper_bound(address);
    if (it == blocks_.begin()) return nullptr;
    --it;
    if (address - it->second.base >= it->second.block->size()) return nullptr;
    return &it->second;
}

void Bus::fault(const std::string &what) {
    std::function<void(const std::string &)> handler;
    {
        faults_.push_back(what);
        handler = handler_;
    }
    if (handler) {
        handler(what);
        return;
    }
    std::fprintf(stderr, "simulated bus fault: %s\n", what.c_str());
    std::abort();
}

void Bus::set_access_cost(VirtualClock *clock, uint64_t ns) {
    std::lock_guard<std::mutex> g(mutex_);
    cost_clock_ = clock;
    cost_ns_ = ns;
}

// Outside the bus lock: events falling due may themselves touch the bus.
void Bus::pay_access() {
    VirtualClock *clock;
    uint64_t ns;
    {
        std::lock_guard<std::mutex> g(mutex_);
        clock = cost_clock_;
        ns = cost_ns_;
    }
    if (clock != nullptr && ns != 0) clock->pass(ns);
}

uint32_t Bus::read32(uint64_t address) {
    uint32_t v = 0;
    {
        std::lock_guard<std::mutex> g(mutex_);
        mapping *m = find(address);
        if (m == nullptr || address % 4 != 0) {
            fault("read of unmapped address 0x" + std::to_string(address));
        } else {
            v = m->block->read32(address - m->base);
            if (recording_) traffic_.push_back({false, address, v});
            if (observer_) observer_({false, address, v});
        }
    }
    pay_access();
    return v;
}

void Bus::write32(uint64_t address, uint32_t value) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        mapping *m = find(address);
        if (m == nullptr || address % 4 != 0) {
            fault("write of unmapped address 0x" + std::to_string(address));
        } else {
            // Logged before the block acts, so the write precedes whatever it triggers and is
            // recorded even if the block refuses it.
            if (recording_) traffic_.push_back({true, address, value});
            if (observer_) observer_({true, address, value});
            m->block->write32(address - m->base, value);
        }
    }
    pay_access();
}

void Bus::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto &[base, m] : blocks_) m.block->reset();
}

std::vector<BusAccess> Bus::traffic() const {
    std::lock_guard<std::mutex> g(mutex_);
    return traffic_;
}

void Bus::clear_traffic() {
    std::lock_guard<std::mutex> g(mutex_);
    traffic_.clear();
}

std::vector<std::string> Bus::faults() const {
    std::lock_guard<std::mutex> g(mutex_);
    return faults_;
}

void Bus::set_fault_handler(std::function<void(const std::string &)> handler) {
    std::lock_guard<std::mutex> g(mutex_);
    handler_ = std::move(handler);
}

void Bus::set_observer(std::function<void(const BusAccess &)> observer) {
    std::lock_guard<std::mutex> g(mutex_);
    observer_ = std::move(observer);
}

}  // namespace sim
