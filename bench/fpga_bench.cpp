// Host cost of the FPGA block drivers on the block models: a SPI transfer of 3 and 256 bytes and
// one EEPROM byte read, each against as many bare accesses to the same bus in the same run
// (report: accesses per call, and the call's time as a ratio to the bare accesses' time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/counting_view.h"
#include "bench/ratio_recorder.h"
#include "common/log.h"
#include "firmware/fpga/platform_drivers.h"
#include "firmware/fpga/platform_iic.h"
#include "firmware/window.h"
#include "sim/chips/eeprom.h"
#include "sim/core/sim_platform.h"
#include "sim/fpga/board_fpga.h"

namespace {

struct Rig {
    sim::PlatformScope platform;
    sim::BoardFpga fpga = sim::make_board_fpga(sim::Board::kHvl3900, &platform->clock());
    CountingView *view = nullptr;
    std::unique_ptr<tamlo::firmware::RegisterWindow> window;
    spi_desc spi{};
    XIic iic{};
    Rig() {
        fpga.bus->set_recording(false);
        auto v = std::make_unique<CountingView>(fpga.bus);
        view = v.get();
        window = std::make_unique<tamlo::firmware::RegisterWindow>(std::move(v));
        g_reg_hook = window.get();
        fpga.spi->attach(1, std::make_shared<sim::SpiPeripheral>());
        fpga.iic->attach(0x50, std::make_shared<sim::Eeprom>(nullptr));
        spi_init_param p{0, 25000000, 0, 2, 0};
        spi_init(&spi, &p);
        iic_init(&iic, 0, 0x50);
    }
    ~Rig() { g_reg_hook = nullptr; }
};

std::map<std::string, double> g_accesses;

void spi_transfer(benchmark::State &state) {
    Rig rig;
    std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0x5A);
    const uint64_t before = rig.view->count;
    spi_write_and_read(&rig.spi, buf.data(), static_cast<uint16_t>(buf.size()));
    const uint64_t per_call = rig.view->count - before;
    for (auto _ : state) {
        spi_write_and_read(&rig.spi, buf.data(), static_cast<uint16_t>(buf.size()));
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["accesses"] = static_cast<double>(per_call);
    g_accesses["spi_transfer/" + std::to_string(state.range(0))] = static_cast<double>(per_call);
}

void eeprom_read(benchmark::State &state) {
    Rig rig;
    uint8_t v = 0;
    const uint64_t before = rig.view->count;
    i2c_reg_read(&rig.iic, 0x50, 1, &v);
    const uint64_t per_call = rig.view->count - before;
    for (auto _ : state) {
        i2c_reg_read(&rig.iic, 0x50, 1, &v);
        benchmark::DoNotOptimize(v);
    }
    state.counters["accesses"] = static_cast<double>(per_call);
    g_accesses["eeprom_read"] = static_cast<double>(per_call);
}

// The baseline: `range(0)` bare reads of a plain register through the same window and bus.
void bare_accesses(benchmark::State &state) {
    Rig rig;
    const int64_t n = state.range(0);
    for (auto _ : state)
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(callback_reg_recv(0x28));
}

BENCHMARK(spi_transfer)->Arg(3)->Arg(256);
BENCHMARK(eeprom_read);
// As many accesses as the calls above make as the drivers stand (the counts measured in the run
// are printed; a count without its baseline is scaled from the nearest one).
BENCHMARK(bare_accesses)->Arg(29)->Arg(1161)->Arg(40);

}  // namespace

int main(int argc, char **argv) {
    tamlo_set_log_level(LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    for (const auto &[name, accesses] : g_accesses) {
        const double t = rec.times[name];
        const std::string key = "bare_accesses/" + std::to_string(static_cast<long>(accesses));
        double bare = rec.times.count(key) ? rec.times[key] : 0;
        if (bare == 0 && rec.times["bare_accesses/29"] > 0) bare = rec.times["bare_accesses/29"] / 29 * accesses;
        if (t > 0 && bare > 0)
            std::fprintf(stderr, "%-18s %6.0f accesses per call, %.2fx the time of as many bare accesses\n",
                         name.c_str(), accesses, t / bare);
    }
    benchmark::Shutdown();
    return 0;
}
