#include <gtest/gtest.h>

#include "sim/core/bus.h"
#include "sim/core/fifo.h"

TEST(SimBus, RegisterBehaviourAndFaults) {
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
    EXPECT_TRUE(f.push(3));
    EXPECT_TRUE(f.pop(&v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(f.pop(&v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(f.pop(&v));
}
