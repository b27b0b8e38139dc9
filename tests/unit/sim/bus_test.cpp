/*
 * Checks the simulated register bus: register behaviour, address mapping, faults, the traffic
 * record, read hooks and the time an access costs, along with a bounded queue and the SPI base
 * class. An access goes to the block mapped at its address, and a read may pass through that
 * block's hook, whose result is what the caller gets and the record keeps. Each test builds its
 * own objects, so the tests share no state.
 */
#include <gtest/gtest.h>

#include "sim/core/bus.h"
#include "sim/core/fifo.h"
#include "sim/core/peripherals.h"
#include "sim/core/virtual_clock.h"

TEST(SimBus, RegisterBehaviourAndFaults) {
    // Each spec gives the offset within the block, the reset value and three bit masks: read-only,
    // write 1 to clear, self-clearing. With the block mapped at 0x100, offset 0x8 is reached at
    // 0x108.
    auto block = std::make_shared<sim::RegisterBlock>(
        0x10, std::vector<sim::RegisterSpec>{{0x0, 0x5, 0, 0, 0},            // plain
                                             {0x4, 0xA0, 0xFFFFFFFF, 0, 0},  // read-only
                                             {0x8, 0x3, 0, 0x3, 0},          // write 1 to clear
                                             {0xC, 0, 0, 0, 0x1}});          // self-clearing bit 0
    sim::Bus bus(0x1000);
    bus.map(0x100, block);
    std::vector<std::string> faults;
    bus.set_fault_handler([&](const std::string &f) { faults.push_back(f); });
    EXPECT_EQ(bus.read32(0x100), 0x5u);
    bus.write32(0x100, 0x77);
    EXPECT_EQ(bus.read32(0x100), 0x77u);
    // From the reset value 0x3, the 1 written to bit 0 clears that bit; bit 1 was written 0 and
    // stays, leaving 0x2.
    bus.write32(0x108, 0x1);
    EXPECT_EQ(bus.read32(0x108), 0x2u);
    bus.write32(0x10C, 0x3);
    EXPECT_EQ(bus.read32(0x10C), 0x2u);
    EXPECT_TRUE(faults.empty());
    bus.write32(0x104, 0x1);  // read-only
    bus.read32(0x200);        // unmapped
    EXPECT_EQ(faults.size(), 2u);
    EXPECT_EQ(bus.read32(0x104), 0xA0u);
    const auto t = bus.traffic();
    ASSERT_GE(t.size(), 2u);
    EXPECT_FALSE(t[0].write);
    EXPECT_EQ(t[0].address, 0x100u);
    EXPECT_TRUE(t[1].write);
    EXPECT_EQ(t[1].value, 0x77u);
    bus.reset();
    EXPECT_EQ(bus.read32(0x100), 0x5u);
}

TEST(SimFifo, Bounded) {
    sim::Fifo<int> f(2);
    EXPECT_TRUE(f.push(1));
    EXPECT_TRUE(f.push(2));
    EXPECT_FALSE(f.push(3));
    int v = 0;
    EXPECT_TRUE(f.pop(&v));
    EXPECT_EQ(v, 1);
    // The pop freed a slot, so 3 fits now, and it must still come out after 2.
    EXPECT_TRUE(f.push(3));
    EXPECT_TRUE(f.pop(&v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(f.pop(&v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(f.pop(&v));
}

namespace {

// A data register that pops a FIFO on every read, as receive-data registers do.
class PopBlock : public sim::RegisterBlock {
public:
    PopBlock() : sim::RegisterBlock(0x8, {{0x0, 0, 0xFFFFFFFF, 0, 0}, {0x4, 0, 0, 0, 0}}), fifo_(4) {}
    sim::Fifo<uint32_t> &fifo() { return fifo_; }

protected:
    uint32_t on_read(uint64_t offset, uint32_t value) override {
        if (offset != 0x0) return value;
        // Stays in place when the pop fails, so a read of the empty queue returns 0xDEAD.
        uint32_t v = 0xDEAD;
        fifo_.pop(&v);
        return v;
    }

private:
    sim::Fifo<uint32_t> fifo_;
};

}  // namespace

TEST(SimBus, ReadHookSeesEveryReadAndItsValueIsRecorded) {
    auto block = std::make_shared<PopBlock>();
    sim::Bus bus(0x100);
    bus.map(0x40, block);
    block->fifo().push(7);
    block->fifo().push(9);
    EXPECT_EQ(bus.read32(0x40), 7u);
    EXPECT_EQ(bus.read32(0x40), 9u);
    EXPECT_EQ(bus.read32(0x40), 0xDEADu);
    bus.write32(0x44, 5);
    EXPECT_EQ(bus.read32(0x44), 5u);  // other registers keep plain behaviour
    const auto t = bus.traffic();
    // Three data reads, one write and one plain read.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].value, 7u);
    EXPECT_EQ(t[1].value, 9u);
}

TEST(SimBus, AccessCostIsOptInAndIsNotSleep) {
    sim::VirtualClock clock;
    auto block = std::make_shared<sim::RegisterBlock>(0x4, std::vector<sim::RegisterSpec>{{0x0, 0, 0, 0, 0}});
    auto bus = std::make_shared<sim::Bus>(0x10);
    bus->map(0x0, block);
    bus->set_fault_handler([](const std::string &) {});
    const uint64_t t0 = clock.now_ns();
    bus->read32(0x0);
    EXPECT_EQ(clock.now_ns(), t0);  // off by default
    bus->set_access_cost(&clock, 50);
    bus->read32(0x0);
    bus->write32(0x0, 1);
    bus->read32(0x8);  // a faulting access takes bus time too
    // Three accesses at 50 ns each, the unmapped one at 0x8 included.
    EXPECT_EQ(clock.now_ns(), t0 + 150);
    EXPECT_EQ(clock.slept_ns(), 0u);
    // An event falling due during an access may itself use the bus (the cost is paid unlocked).
    bool ran = false;
    // Due after 10 ns, so it falls inside the 50 ns the next read takes.
    clock.schedule_in(10, [&] {
        bus->write32(0x0, 42);
        ran = true;
    });
    bus->read32(0x0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(bus->read32(0x0), 42u);
    bus->set_access_cost(nullptr, 0);
    const uint64_t t1 = clock.now_ns();
    bus->read32(0x0);
    EXPECT_EQ(clock.now_ns(), t1);
}

TEST(SimPeripherals, SpiModeDefaultsToZero) {
    sim::SpiPeripheral plain;
    EXPECT_EQ(plain.spi_mode(), 0u);
    plain.set_cs(true);
    plain.transfer(0xA5);
    plain.set_cs(false);
    // Raising and lowering chip select once makes one frame.
    ASSERT_EQ(plain.frames().size(), 1u);
    EXPECT_EQ(plain.frames()[0], std::vector<uint8_t>{0xA5});
}
