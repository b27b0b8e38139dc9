// Shared set-up of the register-layer tests: a zeroed device whose hooks go to a recording stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adrv9025/common/adi_common.h"
#include "support/adrv9025_recording_hal.h"
#include "sim/core/sim_platform.h"

// "01 11 08" -> {0x01, 0x11, 0x08}
inline std::vector<uint8_t> hex(const std::string &text) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

class RegsTest : public ::testing::Test {
protected:
    void SetUp() override { dev.halHandle = &handle_token; }

    const adrv9025_error_record &err() const { return dev.common.error; }
    adrv9025_cache_info &cache() { return dev.common.cacheInfo; }
    // Puts an error in the record, as an earlier failure would.
    void pend(int32_t action) {
        adi_common_ErrorReport(&dev, ERRSRC_HAL, 99, action, "f", "earlier", 1, ADRV_NO_VAR, "earlier failure");
    }

    sim::PlatformScope platform;
    tamlo_test::RecordingHal hal;
    adrv9025_device dev{};
    int handle_token = 0;
};
