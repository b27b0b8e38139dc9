// Either board's FPGA blocks on a simulated bus behind the register window, on the virtual clock,
// with a cost per bus access so that bounded polls see time pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "firmware/window.h"
#include "sim/core/sim_platform.h"
#include "sim/fpga/board_fpga.h"

namespace fpga_test {

constexpr uint64_t kAccessNs = 1000;  // a PCIe register access takes about a microsecond

struct Rig {
    sim::PlatformScope platform;
    sim::BoardFpga fpga;
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    std::vector<std::string> faults;

    // `access_ns` 0: bus accesses take no virtual time.
    explicit Rig(sim::Board board, sim::BoardFpgaOptions options = {}, uint64_t access_ns = kAccessNs)
        : fpga(sim::make_board_fpga(board, &platform->clock(), options)) {
        fpga.bus->set_fault_handler([this](const std::string &f) { faults.push_back(f); });
        fpga.bus->set_access_cost(&platform->clock(), access_ns);
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<sim::BusView>(fpga.bus));
        g_reg_hook = window.get();
    }
    ~Rig() { g_reg_hook = nullptr; }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    bool q730() const { return fpga.board == sim::Board::kQ730; }
    uint16_t device_id() const { return q730() ? 1 : 0; }
    sim::VirtualClock &clock() { return platform->clock(); }

    // The block's traffic since the last clear, as "R 60" and "W 60=1E0" (offsets and values in hex).
    std::vector<std::string> trace(uint32_t base, uint32_t size = 0x10000) const {
        std::vector<std::string> out;
        char buf[64];
        for (const auto &a : fpga.bus->traffic()) {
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
    void clear() { fpga.bus->clear_traffic(); }
};

// A chip that records its frames and answers each byte with byte ^ 0x5A, in a given SPI mode.
class EchoChip : public sim::SpiPeripheral {
public:
    explicit EchoChip(unsigned mode = 0) : mode_(mode) {}
    uint8_t transfer(uint8_t mosi) override {
        sim::SpiPeripheral::transfer(mosi);
        return mosi ^ 0x5A;
    }
    unsigned spi_mode() const override { return mode_; }

private:
    unsigned mode_;
};

inline std::string board_name(const testing::TestParamInfo<sim::Board> &info) {
    return info.param == sim::Board::kQ730 ? "q730" : "hvl3900";
}

}  // namespace fpga_test
