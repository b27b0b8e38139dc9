// A device on the simulated transceiver through the direct hook binding: record zeroed, every
// Rx, ORx and Tx channel initialised, all profiles valid, masked writes on, write cache off.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "adrv9025/api/cpu.h"
#include "adrv9025/common/adi_common.h"
#include "sim/chips/adrv9025/adrv9025_hal_binding.h"
#include "sim/chips/adrv9025/adrv9025_model.h"
#include "sim/core/sim_platform.h"

using RegWrite = std::pair<uint16_t, uint8_t>;

class RadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev.halHandle = &model;
        dev.devStateInfo.initializedChannels = 0xF3FF;
        dev.devStateInfo.profilesValid = 0x7;
        dev.common.cacheInfo.HW_RMW_Enabled = 1;
        dev.common.cacheInfo.wrCacheState = 0;
        adrv9025_CpuInitialize(&dev);
        model.set_fault_handler([this](const std::string &what) { faults.push_back(what); });
    }
    void TearDown() override { EXPECT_TRUE(faults.empty()) << faults.front(); }

    // Register writes of the log, in order.
    std::vector<RegWrite> writes() const {
        std::vector<RegWrite> out;
        for (const auto &a : model.accesses())
            if (!a.read) out.emplace_back(a.address, a.value);
        return out;
    }
    // Writes outside the CPU's DMA window registers.
    std::vector<RegWrite> reg_writes() const {
        std::vector<RegWrite> out;
        for (const auto &w : writes())
            if (w.first < 0x0BA || w.first > 0x0C2) out.push_back(w);
        return out;
    }
    size_t reads() const {
        size_t n = 0;
        for (const auto &a : model.accesses()) n += a.read ? 1 : 0;
        return n;
    }
    // Starts and lengths of the runs of consecutive DMA bytes written.
    std::vector<std::pair<uint32_t, uint32_t>> dma_runs() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto &t : model.dma_log()) {
            if (!t.write) continue;
            if (!out.empty() && out.back().first + out.back().second == t.address)
                ++out.back().second;
            else
                out.emplace_back(t.address, 1);
        }
        return out;
    }
    const adrv9025_error_record &err() const { return dev.common.error; }
    std::string msg() const { return err().errMsg != nullptr ? err().errMsg : ""; }
    std::string var() const { return err().varName != nullptr ? err().varName : ""; }
    uint64_t now() { return platform->clock().now_ns(); }

    sim::PlatformScope platform;
    sim::Adrv9025Model model{&platform->clock()};
    sim::Adrv9025HalBinding binding;
    adrv9025_device dev{};
    std::vector<std::string> faults;
};
