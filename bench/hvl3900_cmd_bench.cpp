// Host CPU time of a configuration call on an open HVL3900 card, where the command runs in the
// board's command processor on the host, against the same call answered by the mailbox of an
// XDMA card without host firmware, in the same run (ratios at the end, on stderr: processor time
// / mailbox time). Command 28 is two board reads; a command 12 set goes through the AXI SPI
// controller model to the transceiver and reads the gain back. Also printed: window accesses and
// transceiver SPI frames per command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/ratio_recorder.h"
#include "common/log.h"
#include "sim/core/sim_platform.h"
#include "sim/links/xdma/xdma_card.h"
#include "tamlo/tamlo_api.h"
#include "tests/support/card_rig.h"

namespace {

// A warm HVL3900 card as pciex:0 and a mailbox card as pciex:1, opened once for the run.
struct Cards {
    sim::PlatformScope scope;
    tamlo::test::Hvl3900CardRig hvl{*scope, tamlo::test::CardLink::kXdma, {.abort_on_fault = true}};
    sim::Hvl3900Board *const board = hvl.board.get();
    std::unique_ptr<sim::xdma::XdmaCard> mailbox;
    tamlo_device *hvl_dev = nullptr, *mailbox_dev = nullptr;
    Cards() {
        board->bus()->set_recording(false);
        sim::xdma::CardConfig m;
        m.id = 1;
        mailbox = std::make_unique<sim::xdma::XdmaCard>(*scope, m);
        tamlo_set_log_level(LOG_ERROR);
        hvl_dev = tamlo_open_device("pciex:0");
        mailbox_dev = tamlo_open_device("pciex:1");
        tamlo_set_log_level(LOG_INFO);
    }
};
Cards &cards() {
    static Cards c;
    return c;
}

void timestamp(benchmark::State &state, bool host) {
    tamlo_device *dev = host ? cards().hvl_dev : cards().mailbox_dev;
    if (dev == nullptr) return state.SkipWithError("open failed");
    tamlo_set_log_level(LOG_INFO);
    uint64_t ts = 0;
    for (auto _ : state) {
        if (tamlo_read_timestamp(dev, 0, &ts) != 0) return state.SkipWithError("call failed");
        benchmark::DoNotOptimize(ts);
    }
}

void gain(benchmark::State &state, bool host) {
    tamlo_device *dev = host ? cards().hvl_dev : cards().mailbox_dev;
    if (dev == nullptr) return state.SkipWithError("open failed");
    tamlo_set_log_level(LOG_INFO);
    int32_t g = 0;
    for (auto _ : state) {
        // The mailbox baseline is a get of the same number.
        const int r = host ? tamlo_set_rx1_rf_gain(dev, 0, 20) : tamlo_get_rx1_rf_gain(dev, 0, &g);
        if (r != 0) return state.SkipWithError("call failed");
        benchmark::DoNotOptimize(g);
    }
}

void cmd28_processor(benchmark::State &s) { timestamp(s, true); }
void cmd28_mailbox(benchmark::State &s) { timestamp(s, false); }
void cmd12_processor(benchmark::State &s) { gain(s, true); }
void cmd12_mailbox(benchmark::State &s) { gain(s, false); }

BENCHMARK(cmd28_processor);
BENCHMARK(cmd28_mailbox);
BENCHMARK(cmd12_processor);
BENCHMARK(cmd12_mailbox);

// Window accesses and transceiver frames of one call.
void count(const char *what, int (*call)(tamlo_device *)) {
    Cards &c = cards();
    if (c.hvl_dev == nullptr) return;
    c.board->bus()->set_recording(true);
    c.board->bus()->clear_traffic();
    c.board->adrv->clear_log();
    call(c.hvl_dev);
    std::fprintf(stderr, "%s: %zu window accesses, %zu transceiver SPI frames\n", what,
                 c.board->bus()->traffic().size(), c.board->adrv->log().size());
    c.board->bus()->set_recording(false);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter console;
    RatioRecorder rec(&console);
    benchmark::RunSpecifiedBenchmarks(&rec);
    for (const char *n : {"cmd28", "cmd12"}) {
        const double host = rec.times[std::string(n) + "_processor"], mb = rec.times[std::string(n) + "_mailbox"];
        if (host > 0 && mb > 0) std::fprintf(stderr, "%s: processor %.2fx the mailbox get\n", n, host / mb);
    }
    tamlo_set_log_level(LOG_ERROR);
    count("cmd28", [](tamlo_device *d) {
        uint64_t ts = 0;
        return tamlo_read_timestamp(d, 0, &ts);
    });
    count("cmd12 set", [](tamlo_device *d) { return tamlo_set_rx1_rf_gain(d, 0, 20); });
    benchmark::Shutdown();
    return 0;
}
