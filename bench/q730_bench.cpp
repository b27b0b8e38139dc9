// The simulated Q730 card opened over the PCIe XDMA link: the host time of an open (the whole
// board bring-up on the simulated platform) and of a command through the host-side command
// processor, against a mailbox get of the same command on a mailbox card in the same run
// (report: ratio of the two). Printed after the runs: the bring-up's virtual time against the
// 122 ms of fixed waits it holds, the SPI transfers per chip, and the window accesses per block
// and per SPI byte of one open.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/ratio_recorder.h"
#include "common/log.h"
#include "links/transport.h"
#include "sim/core/sim_platform.h"
#include "sim/links/xdma/xdma_card.h"
#include "tests/support/card_rig.h"

namespace {

// Members are built in the order written: the card needs the platform scope, and board is a
// borrowed pointer into the card, so neither may move above what it uses.
struct Q730Rig {
    sim::PlatformScope scope;
    tamlo::test::Q730CardRig card{*scope, tamlo::test::CardLink::kXdma, {.abort_on_fault = true}};
    sim::Q730Board *const board = card.board.get();
    Q730Rig() {
        // Recording stays off so that timed passes neither pay for it nor pile up a traffic log.
        board->bus()->set_recording(false);
        tamlo_set_log_level(LOG_ERROR);
    }
};

void BM_open_q730(benchmark::State &state) {
    Q730Rig rig;
    // The rig is built once outside the loop; each pass times an open together with its close.
    for (auto _ : state) {
        tamlo_device *dev = tamlo_open_device("pciex:0");
        if (dev == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        // An open can put the log level back, so it is set again after each one.
        tamlo_set_log_level(LOG_ERROR);
        tamlo_close_device(dev);
    }
}

void BM_route_a(benchmark::State &state) {
    Q730Rig rig;
    tamlo_device *dev = tamlo_open_device("pciex:0");
    if (dev == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    tamlo_set_log_level(LOG_ERROR);
    transport_handle *th = dev->transport;
    const auto cmd = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        uint64_t v = 0;
        if (th->ops.cmd_send_then_recv(th, 0, cmd, &v, 8, 0) < 0) {
            state.SkipWithError("command failed");
            // Leaves the loop rather than the function, so that the close below still runs.
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    tamlo_close_device(dev);
}

// Has its own platform scope, so its card can also be pciex:0. The timed call matches
// BM_route_a's, leaving the card behind it as the difference.
void BM_mailbox(benchmark::State &state) {
    sim::PlatformScope scope;
    sim::xdma::XdmaCard card(*scope, sim::xdma::CardConfig{});
    tamlo_set_log_level(LOG_ERROR);
    tamlo_device *dev = tamlo_open_device("pciex:0");
    if (dev == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    transport_handle *th = dev->transport;
    const auto cmd = static_cast<uint8_t>(state.range(0));
    // The reply is stored before timing starts; the loop checks only the return code, not the
    // value.
    card.set_reply(0, cmd, 730);
    for (auto _ : state) {
        uint64_t v = 0;
        if (th->ops.cmd_send_then_recv(th, 0, cmd, &v, 8, 0) < 0) {
            state.SkipWithError("command failed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    tamlo_close_device(dev);
}

// One open with every access recorded.
void print_bring_up_figures() {
    Q730Rig rig;
    rig.board->bus()->set_recording(true);
    // The clocks are read right around the open, which keeps the close out of the printed times.
    const uint64_t t0 = rig.scope->clock().now_ns(), slept0 = rig.scope->clock().slept_ns();
    tamlo_device *dev = tamlo_open_device("pciex:0");
    const uint64_t t1 = rig.scope->clock().now_ns(), slept1 = rig.scope->clock().slept_ns();
    if (dev == nullptr) {
        std::fprintf(stderr, "open failed\n");
        return;
    }
    tamlo_close_device(dev);
    const double fixed_ms = 2 * 10 + 100 + 2 * 1;
    std::fprintf(stderr, "bring-up: %.3f ms virtual (%.3f ms slept) against %.0f ms of fixed waits "
                         "(EEPROM 2 x 10, GPIO 100, AD9361 reset 2 x 1): %.3fx\n",
                 (t1 - t0) / 1e6, (slept1 - slept0) / 1e6, fixed_ms, (t1 - t0) / 1e6 / fixed_ms);
    std::fprintf(stderr, "SPI transfers: AD9361 %zu, AD5683 %zu, ADF4002 %zu\n", rig.board->ad9361().frame_count(),
                 rig.board->ad5683().frames().size(), rig.board->adf4002().frames().size());
    // The ranges don't overlap, so an access counts once at most; an address between them, such as
    // 0x1000, counts nowhere. The SPI figure below picks its block by index 2, so the order
    // matters.
    struct Block {
        const char *name;
        uint64_t base, size;
        size_t n = 0;
    } blocks[] = {{"board registers", 0x00000, 0x1000}, {"GPIO", 0x10000, 0x10000}, {"SPI", 0x20000, 0x10000},
                  {"I2C", 0x30000, 0x10000},           {"system monitor", 0x40000, 0x10000}};
    size_t spi_bytes = 0;
    for (const auto &a : rig.board->bus()->traffic()) {
        for (auto &b : blocks)
            if (a.address >= b.base && a.address < b.base + b.size) ++b.n;
        // Each write to 0x20068 counts as one SPI byte, and also as an access of the SPI block.
        // 900 block accesses with 300 such writes print 3.00 per byte.
        if (a.write && a.address == 0x20068) ++spi_bytes;
    }
    for (const auto &b : blocks) std::fprintf(stderr, "window accesses, %s: %zu\n", b.name, b.n);
    std::fprintf(stderr, "SPI bytes %zu, SPI block accesses per byte %.2f\n", spi_bytes,
                 spi_bytes ? double(blocks[2].n) / double(spi_bytes) : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_open_q730", BM_open_q730)->Unit(benchmark::kMillisecond);
    // Arg appends the command to a name that already ends in it, so command 28 runs as
    // BM_route_a/28/28, the key looked up after the runs.
    for (int cmd : {102, 28, 8}) {
        benchmark::RegisterBenchmark(("BM_route_a/" + std::to_string(cmd)).c_str(), BM_route_a)->Arg(cmd)
            ->Unit(benchmark::kMicrosecond);
        // Recorded times are in the benchmark's own unit, so this must stay the same as
        // BM_route_a's for the ratio to hold.
        benchmark::RegisterBenchmark(("BM_mailbox/" + std::to_string(cmd)).c_str(), BM_mailbox)->Arg(cmd)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    print_bring_up_figures();
    for (int cmd : {102, 28, 8}) {
        const std::string c = std::to_string(cmd);
        // 12 us against 4 us prints 3.000. A run that was filtered out or failed reads as 0, which
        // shows up as 0, inf or nan.
        std::fprintf(stderr, "command %d: route A / mailbox get %.3f\n", cmd,
                     rec.times["BM_route_a/" + c + "/" + c] / rec.times["BM_mailbox/" + c + "/" + c]);
    }
    benchmark::Shutdown();
    return 0;
}
