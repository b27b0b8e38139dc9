// A device on the simulated transceiver through the direct hook binding, CPU map initialised.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adrv9025/api/cpu.h"
#include "adrv9025/common/adi_common.h"
#include "sim/chips/adrv9025/adrv9025_hal_binding.h"
#include "sim/chips/adrv9025/adrv9025_model.h"
#include "sim/core/sim_platform.h"

// Spaces are skipped and every other character starts a two-digit pair, so "80 C3 00" gives {0x80,
// 0xC3, 0x00}. Text that is not hex makes std::stoul throw.
inline std::vector<uint8_t> hexbytes(const std::string &text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

class CpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev.halHandle = &model;
        adrv9025_CpuInitialize(&dev);
        // Faults are gathered instead of failing on the spot, so a test that provokes one on
        // purpose can empty the list before TearDown checks it.
        model.set_fault_handler([this](const std::string &what) { faults.push_back(what); });
    }
    void TearDown() override { EXPECT_TRUE(faults.empty()) << faults.front(); }
    std::vector<std::vector<uint8_t>> frames() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &f : model.log()) out.push_back(f.out);
        return out;
    }
    std::vector<std::vector<uint8_t>> want(std::initializer_list<const char *> list) const {
        std::vector<std::vector<uint8_t>> out;
        for (const char *f : list) out.push_back(hexbytes(f));
        return out;
    }
    const adrv9025_error_record &err() const { return dev.common.error; }
    uint64_t now() { return platform->clock().now_ns(); }

    // Must stay ahead of the model, whose initialiser takes this platform's clock; members are
    // built in declaration order and destroyed in reverse, so the clock outlives the model.
    sim::PlatformScope platform;
    sim::Adrv9025Model model{&platform->clock()};
    sim::Adrv9025HalBinding binding;
    adrv9025_device dev{};
    std::vector<std::string> faults;
};
