// A register bus: address ranges mapped to blocks. Each block recomputes its status after every
// access. An access no real part would accept (unmapped address, a write to a read-only
// register) is a fault: it is recorded and reported to the fault handler, which by default
// stops the program, so a test never passes over it silently.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/core/virtual_clock.h"

namespace sim {

class Block {
public:
    virtual ~Block() = default;
    virtual uint32_t read32(uint64_t offset) = 0;
    virtual void write32(uint64_t offset, uint32_t value) = 0;
    virtual void reset() {}
    virtual uint64_t size() const = 0;
    // Set by the bus: where this block reports a refused access.
    std::function<void(const std::string &)> fault;

protected:
    void report(const std::string &what) {
        if (fault) fault(what);
    }
};

// Register behaviour as data.
struct RegisterSpec {
    uint64_t offset;
    uint32_t reset_value;
    uint32_t read_only_mask;    // bits a write must not change (a write that tries is a fault)
    uint32_t w1c_mask;          // write 1 to clear
    uint32_t self_clear_mask;   // read back as 0 after the write has acted
};

// A block of plain registers described by a table; unlisted offsets fault.
class RegisterBlock : public Block {
public:
    RegisterBlock(uint64_t size, std::vector<RegisterSpec> specs);
    uint32_t read32(uint64_t offset) override;
    void write32(uint64_t offset, uint32_t value) override;
    void reset() override;
    uint64_t size() const override { return size_; }
    // Direct access for models built on this block (no fault checks).
    uint32_t peek(uint64_t offset) const;
    void poke(uint64_t offset, uint32_t value);

protected:
    // Called after every write, with the value as the register holds it: models act here.
    virtual void on_write(uint64_t offset, uint32_t value) { (void)offset; (void)value; }
    // Called on every read of a listed register with the value it holds; what it returns is what
    // the reader sees (a FIFO data register pops here).
    virtual uint32_t on_read(uint64_t offset, uint32_t value) { (void)offset; return value; }
    virtual void update_status() {}

private:
    uint64_t size_;
    std::vector<RegisterSpec> specs_;
    std::map<uint64_t, uint32_t> values_;
};

struct BusAccess {
    bool write;
    uint64_t address;
    uint32_t value;
};

class Bus : public tamlo::platform::RegisterSpace {
public:
    explicit Bus(uint64_t size);
    void map(uint64_t base, std::shared_ptr<Block> block);
    uint32_t read32(uint64_t address) override;
    void write32(uint64_t address, uint32_t value) override;
    uint64_t size() const override { return size_; }
    void reset();

    // Traffic, for tests asserting the exact access sequence.
    std::vector<BusAccess> traffic() const;
    void clear_traffic();
    void set_recording(bool on) { recording_ = on; }
    // Every access lets `ns` of virtual time pass on `clock` (nullptr or 0: off, the default), as
    // the real bus takes time: without it a spinning poll never sees a deadline come. The time is
    // not sleep, so it does not count in the clock's slept_ns().
    void set_access_cost(VirtualClock *clock, uint64_t ns);
    std::vector<std::string> faults() const;
    // Default: print the fault and abort.
    void set_fault_handler(std::function<void(const std::string &)> handler);
    // Sees every mapped access as it happens (recording on or off), under the bus lock: it must
    // not touch the bus.
    void set_observer(std::function<void(const BusAccess &)> observer);

private:
    struct mapping {
        uint64_t base;
        std::shared_ptr<Block> block;
    };
    mapping *find(uint64_t address);
    void fault(const std::string &what);
    void pay_access();

    uint64_t size_;
    std::map<uint64_t, mapping> blocks_;
    mutable std::mutex mutex_;
    std::vector<BusAccess> traffic_;
    std::vector<std::string> faults_;
    std::function<void(const std::string &)> handler_;
    std::function<void(const BusAccess &)> observer_;
    bool recording_ = true;
    VirtualClock *cost_clock_ = nullptr;
    uint64_t cost_ns_ = 0;
};

// A window of the bus handed out as a RegisterSpace that does not own the bus.
class BusView : public tamlo::platform::RegisterSpace {
public:
    explicit BusView(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {}
    uint32_t read32(uint64_t offset) override { return bus_->read32(offset); }
    void write32(uint64_t offset, uint32_t value) override { bus_->write32(offset, value); }
    uint64_t size() const override { return bus_->size(); }

private:
    std::shared_ptr<Bus> bus_;
};

}  // namespace sim
