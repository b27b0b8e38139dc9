// A warm simulated HVL3900 board on the virtual clock (bus accesses take no time, so waits show
// exactly), with a board context made current and the transceiver bound, for driving the command
// processor one command at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/hvl3900/adrv902x_ctx.h"
#include "firmware/hvl3900/hvl3900_intr_irq_proc.h"
#include "firmware/hvl3900/adi_platform.h"
#include "firmware/hvl3900/adrv90xx_init.h"
#include "firmware/hvl3900/profiles.h"
#include "firmware/hvl3900/warm_start.h"
#include "firmware/window.h"
#include "sim/boards/hvl3900/hvl3900_board.h"
#include "sim/core/sim_platform.h"
#include "support/capture.h"

namespace hvl_test {

using Frames = std::vector<std::vector<uint8_t>>;
using Strings = std::vector<std::string>;

// The first two stand for two-channel cards with base clocks of 245.76 and 491.52 MHz. The
// headless card has four channels, a base_clk of 0 and a receive FIFO limit of 1020 instead of
// 510.
enum class Profile { k245, k491, kHeadless };

// Member order matters: hw is built on the platform's clock, so it must come after platform. The
// current context and the register hook are process-wide, so of two live cards the one built last
// is current, and destroying either one clears both.
struct Card {
    sim::PlatformScope platform;
    sim::Hvl3900Board hw{&platform->clock()};
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    std::unique_ptr<adrv902x_ctx> ctx = std::make_unique<adrv902x_ctx>();
    std::vector<std::string> faults;

    explicit Card(Profile p = Profile::k245) {
        hw.bus()->set_fault_handler([this](const std::string &f) { faults.push_back(f); });
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::make_unique<sim::BusView>(hw.bus()));
        // The hook is a raw pointer while window keeps ownership, which is why the destructor
        // resets it before the members go away.
        g_reg_hook = window.get();
        hw.preset_running(p == Profile::k491 ? 491520000 : 245760000);
        ctx->axi_lite_addr = 0x50000;
        spi_init_param lmk{0, 25000000, 0, 2, 0};
        EXPECT_EQ(spi_init_clk(&ctx->spi_desc_lmkrf, &lmk), 0);
        ctx->gpio_config = _gpio_init(0);
        const bool four = p == Profile::kHeadless;
        ctx->headless_flag = four ? 1 : 0;
        ctx->base_clk = four ? 0 : p == Profile::k491 ? 491520000 : 245760000;
        ctx->freq_hop = 1;
        ctx->rxfifo_pfull = four ? 1020 : 510;
        // The profile and record calls below take no card argument, so the context has to be
        // current before they run.
        set_adrv902x_ctx(ctx.get());
        spi_init_param adrv{0, 1000000, 0, 1, 0};
        EXPECT_EQ(spi_init(&ctx->spi_desc_adrv, &adrv), 0);
        adrv9026_init_spi(&ctx->myAdrv9025Device, &ctx->spi_desc_adrv, &ctx->jesd_array);
        adi_hal_PlatformSetup(nullptr, kAdiPlatformFmc);
        if (four)
            set_deviceInitInst();
        else if (p == Profile::k491)
            set_491520_deviceInitInst();
        else
            set_245760_deviceInitInst();
        myAdrv9025Device_set();  // a running transceiver's record, rates and divider
        // Must follow myAdrv9025Device_set, which sets up the same record. Commands 4 and 9 answer
        // these values in Hz while the divider is 1: 200000 kHz comes back as 200000000.
        auto &ds = ctx->myAdrv9025Device.devStateInfo;
        ds.txRfBandwidths_kHz[0] = 200000;
        ds.rxRfBandwidths_kHz[0] = four ? 100000 : 200000;
        // These are the two pins that commands 19 and 27 drive, so they have to be outputs.
        for (unsigned pin : {3u, 4u}) _gpio_direction(ctx->gpio_config, pin, 1);
        // Drops the start-up traffic, so a test sees just what its own commands cause.
        clear();
    }
    ~Card() {
        set_adrv902x_ctx(nullptr);
        g_reg_hook = nullptr;
    }
    // The fault handler holds this card's address, so a copied or moved card would report into the
    // wrong object.
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

    // One buffer carries the value in and the reply out. A reply replaces the low len bytes alone,
    // so with a narrow len the upper bytes of v are still in the result.
    uint64_t cmd(uint8_t num, uint64_t v, uint8_t wr = 1, uint32_t len = 8, uint8_t chip = 0, int dev = 0) {
        uint64_t buf = v;
        EXPECT_EQ(tamlo::hvl3900::hvl3900_intr_irq_proc(dev, chip, wr, num, &buf, len), 0);
        return buf;
    }
    // Board register accesses since the last clear, offsets and values in decimal.
    Strings board(bool reads = true) const {
        Strings out;
        char b[64];
        for (const auto &a : hw.bus()->traffic()) {
            // The 4 KB window starts at axi_lite_addr, so address 0x5006C is listed as offset 108.
            if (a.address < 0x50000 || a.address >= 0x51000) continue;
            if (!a.write && !reads) continue;
            const auto off = static_cast<unsigned>(a.address - 0x50000);
            if (a.write)
                std::snprintf(b, sizeof b, "W %u=%u", off, a.value);
            else
                std::snprintf(b, sizeof b, "R %u", off);
            out.emplace_back(b);
        }
        return out;
    }
    Strings writes() const { return board(false); }
    const Frames &frames() const { return hw.fpga.lmk->frames(); }
    void poke(uint32_t offset, uint32_t value) { hw.fpga.regs->poke(offset, value); }
    uint32_t peek(uint32_t offset) const { return hw.fpga.regs->peek(offset); }
    // Empties the logs but keeps the state: register values, context fields and transceiver
    // settings survive, and so does the list of faults.
    void clear() {
        hw.bus()->clear_traffic();
        hw.fpga.lmk->clear_frames();
        hw.fpga.gpio->clear_edges();
        hw.adrv->clear_log();
    }
    sim::Lmk04828 &lmk() { return *hw.fpga.lmk; }
    sim::Adrv9025Model &adrv() { return *hw.adrv; }
    sim::VirtualClock &clock() { return platform->clock(); }
    // The transceiver's frames since the last clear, as bytes.
    Frames adrv_frames() const {
        Frames out;
        for (const auto &f : hw.adrv->log()) out.push_back(f.out);
        return out;
    }
};

using tamlo::test::DebugLevel;

}  // namespace hvl_test
