// The simulated Q730 card behind the register window, with a board context installed as the
// current one, on the virtual clock with a cost per bus access.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ad9361/ad9361.h"
#include "common/log.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/q730/ad9361_para.h"
#include "firmware/q730/q730_platform.h"
#include "firmware/window.h"
#include "sim/boards/q730/q730_board.h"
#include "sim/core/sim_platform.h"

namespace q730_test {

using Strings = std::vector<std::string>;
// Puts a simulated card where the firmware expects its hardware, so tests can call board functions
// directly and read back what reached the bus. Construction connects three globals to this object:
// the register window, the current context and the SPI hook of the AD9361 driver; the destructor
// disconnects them. Since they are shared, two rigs must not be alive at once. Bus accesses are
// recorded, and `trace` turns them into short strings for comparison.
constexpr uint32_t kSpiBase = 0x20000, kGpioBase = 0x10000, kIicBase = 0x30000;

struct Rig {
    sim::PlatformScope platform;
    // Takes its clock from `platform`, which therefore has to be declared first.
    sim::Q730Board board{platform->clock()};
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    std::unique_ptr<tamlo::q730::ad9361_para> ctx = std::make_unique<tamlo::q730::ad9361_para>();
    std::unique_ptr<tamlo::ad9361::ad9361_rf_phy> phy = std::make_unique<tamlo::ad9361::ad9361_rf_phy>();
    tamlo::ad9361::ad9361_spi_dev ad9361_spi{0};
    std::vector<std::string> faults;

    Rig() {
        board.set_fault_handler([this](const std::string &f) { faults.push_back(f); });
        // 1000 ns per access makes polling loops advance the virtual clock, so their timeouts can
        // expire.
        board.bus()->set_access_cost(&platform->clock(), 1000);
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<sim::BusView>(board.bus()));
        // Set before `_gpio_init`, so register accesses from there on reach the model.
        g_reg_hook = window.get();
        tamlo::q730::ad9361_para_defaults(ctx.get());
        // Follows the defaults, which could otherwise overwrite it.
        ctx->auxdac1 = 1482;
        ctx->gpio_config = _gpio_init(1);
        phy->spi = &ad9361_spi;
        ctx->rf_phy = phy.get();
        tamlo::q730::set_ad9361_ctx(ctx.get());
        tamlo::ad9361::ad9361_set_spi_hook(tamlo::q730::ad9361_board_spi);
    }
    // The globals point at members, so they are cleared before those members are destroyed.
    ~Rig() {
        tamlo::q730::set_ad9361_ctx(nullptr);
        tamlo::ad9361::ad9361_set_spi_hook(nullptr);
        g_reg_hook = nullptr;
        log_set_level(3);
    }
    // The fault handler holds `this` and the globals hold member addresses; a copy would leave
    // them on the wrong object.
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    sim::VirtualClock &clock() { return platform->clock(); }
    uint32_t reg(uint32_t offset) { return board.regs().peek(offset); }

    // The traffic of [base, base + size) since the last clear, as "R 60" and "W 60=1E0" (hex).
    Strings trace(uint32_t base, uint32_t size = 0x10000) {
        Strings out;
        char buf[64];
        for (const auto &a : board.fpga().bus->traffic()) {
            // Half-open range; offsets are then printed relative to `base`, in upper-case hex
            // without padding.
            if (a.address < base || a.address >= base + size) continue;
            const auto off = static_cast<unsigned>(a.address - base);
            if (a.write)
                std::snprintf(buf, sizeof buf, "W %X=%X", off, a.value);
            else
                std::snprintf(buf, sizeof buf, "R %X", off);
            out.emplace_back(buf);
        }
        return out;
    }
    // Board-register writes only.
    Strings reg_writes() {
        Strings out;
        for (const auto &s : trace(0, 0x1000))
            if (s[0] == 'W') out.push_back(s.substr(2));
        return out;
    }
    // Collected faults are kept, so a fault during set-up still fails a later check.
    void clear() {
        board.fpga().bus->clear_traffic();
        board.ad5683().clear_frames();
    }
};

}  // namespace q730_test
