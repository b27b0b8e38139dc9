// The simulated HVL3900 board behind the register window, on the virtual clock, with a board
// context made current and the transceiver's SPI descriptor bound as the binding does it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "firmware/fpga/platform_gpio.h"
#include "firmware/hvl3900/adi_platform.h"
#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/adrv90xx_init.h"
#include "firmware/window.h"
#include "sim/boards/hvl3900/hvl3900_board.h"
#include "sim/core/sim_platform.h"

namespace hvl_test {

struct BoardRig {
    sim::PlatformScope platform;
    sim::Hvl3900Board board{&platform->clock()};
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    std::unique_ptr<adrv902x_ctx> ctx = std::make_unique<adrv902x_ctx>();
    std::vector<std::string> faults;

    BoardRig() {
        board.bus()->set_fault_handler([this](const std::string &f) { faults.push_back(f); });
        board.bus()->set_access_cost(&platform->clock(), 1000);
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<sim::BusView>(board.bus()));
        g_reg_hook = window.get();
        set_adrv902x_ctx(ctx.get());
        ctx->gpio_config = _gpio_init(0);
    }
    ~BoardRig() {
        set_adrv902x_ctx(nullptr);
        g_reg_hook = nullptr;
    }
    BoardRig(const BoardRig &) = delete;
    BoardRig &operator=(const BoardRig &) = delete;

    sim::VirtualClock &clock() { return platform->clock(); }
    adrv9025_device *device() { return &ctx->myAdrv9025Device; }
    // The transceiver's descriptor set up and bound, the hooks installed.
    void bind_transceiver() {
        spi_init_param p{0, 1000000, 0, 1, 0};
        ASSERT_EQ(spi_init(&ctx->spi_desc_adrv, &p), 0);
        adrv9026_init_spi(device(), &ctx->spi_desc_adrv, &ctx->jesd_array);
        adi_hal_PlatformSetup(nullptr, kAdiPlatformFmc);
    }
    // The transceiver's frames since the last clear, as bytes.
    std::vector<std::vector<uint8_t>> frames() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &f : board.adrv->log()) out.push_back(f.out);
        return out;
    }
};

}  // namespace hvl_test
