// The simulated card with no board context yet, and the bring-up run against it.
#pragma once

#include <gtest/gtest.h>

#include "firmware/q730/main_init_ad9361.h"
#include "q730_rig.h"
#include "support/capture.h"

namespace q730_test {

using namespace tamlo::q730;

// The card alone, the window on it, no context: the bring-up makes its own.
struct Card {
    // Declared first because the board takes its clock; members are destroyed in reverse, so the
    // clock outlives the board.
    sim::PlatformScope platform;
    sim::Q730Board board{platform->clock()};
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    std::vector<std::string> faults;
    Card() {
        // The handler keeps this, so a Card must stay where it was built.
        board.set_fault_handler([this](const std::string &f) { faults.push_back(f); });
        board.bus()->set_access_cost(&platform->clock(), 1000);
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<sim::BusView>(board.bus()));
        // A plain global pointer to a window this Card owns, so only one Card can be in use at a
        // time.
        g_reg_hook = window.get();
        board.set_eeprom_mv(1482);
        board.ad9361().settle_at_once();
    }
    ~Card() {
        // The failure count is global and would otherwise carry over into the next test.
        tamlo::ad9361::ad9361_zmalloc_fail_at(0);
        g_reg_hook = nullptr;
    }
    Strings reg_writes() {
        Strings out;
        char buf[48];
        for (const auto &a : board.bus()->traffic())
            if (a.write && a.address < 0x1000) {
                std::snprintf(buf, sizeof buf, "%X=%X", static_cast<unsigned>(a.address), a.value);
                out.emplace_back(buf);
            }
        return out;
    }
};

struct Brought {
    ad9361_para *ctx;
    std::string log;
};

inline Brought bring_up() {
    tamlo::test::StdoutCapture out;
    ad9361_para *ctx = main_init_ad9361();
    return {ctx, out.text()};
}

// The context's contents go first, while ctx is still valid, then the block itself, then the
// global pointer to it.
inline void release(ad9361_para *ctx) {
    ad9361_free(ctx);
    std::free(ctx);
    set_ad9361_ctx(nullptr);
}

// Each line appears, in this order.
inline void expect_in_order(const std::string &log, const Strings &lines) {
    size_t at = 0;
    for (const auto &l : lines) {
        const size_t found = log.find(l, at);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "\nin:\n" << log;
        at = found + l.size();
    }
}

}  // namespace q730_test
