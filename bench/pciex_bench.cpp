// Host-side cost of the PCIe XDMA streams through the simulated card's DMA engines, against
// memcpy of the same bytes in the same run (report: ratio of the stream time to the memcpy time).
// The card's receive stream is built once before the timed loop, so the receive figures measure
// the host side (walk, copy or conversion) rather than the simulated card making samples.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/stream_baseline.h"
#include "common/log.h"
#include "links/transport.h"
#include "sim/core/sim_platform.h"
#include "sim/links/xdma/xdma_card.h"

namespace {

constexpr uint32_t kFrame = 30720;   // the default receive frame length
constexpr uint32_t kN = kFrame * 8;  // samples per channel per call

struct Rig {
    sim::PlatformScope scope;
    std::unique_ptr<sim::xdma::XdmaCard> card;
    tamlo_device *dev = nullptr;
    explicit Rig(bool f32) {
        sim::xdma::CardConfig c;
        c.channels = {8};
        card = std::make_unique<sim::xdma::XdmaCard>(*scope, c);
        card->set_keep_samples(false);
        tamlo_set_log_level(LOG_ERROR);
        dev = tamlo_open_device(f32 ? "pciex:0,format:float" : "pciex:0");
    }
    ~Rig() {
        if (dev) tamlo_close_device(dev);
    }
};

void run(benchmark::State &state, bool f32, bool send) {
    const unsigned channels = static_cast<unsigned>(state.range(0));
    Rig rig(f32);
    if (!rig.dev) {
        state.SkipWithError("open failed");
        return;
    }
    const size_t bytes = size_t{kN} * (f32 ? 8 : 4);
    std::vector<std::vector<uint8_t>> bufs(channels, std::vector<uint8_t>(bytes, 1));
    void *ptrs[16] = {};
    for (unsigned i = 0; i < channels; ++i) ptrs[i] = bufs[i].data();
    const uint32_t mask = (1u << channels) - 1;
    transport_handle *th = rig.dev->transport;
    uint64_t ts = 0;
    if (!send) {
        // The first call switches the channels on; then the card serves one call's block as built.
        if (th->ops.stream_recv3(th, ptrs, kN, mask, &ts) != static_cast<int>(kN)) {
            state.SkipWithError("receive failed");
            return;
        }
        rig.card->prebuild_rx(uint64_t{channels} * ((kN / kFrame) * 64 + uint64_t{kN} * 4));
    }
    for (auto _ : state) {
        int r;
        if (send) {
            rig.card->clear_tx();
            r = th->ops.stream_send3(th, ptrs, kN, mask, 1, 0);
        } else {
            r = th->ops.stream_recv3(th, ptrs, kN, mask, &ts);
        }
        if (r != static_cast<int>(kN)) {
            // A failing call returns early and would read as a fast one.
            state.SkipWithError("stream call failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * channels));
}

void memcpy_baseline(benchmark::State &state) { memcpy_stream_baseline(state, kN); }

void send_s16(benchmark::State &s) { run(s, false, true); }
void send_f32(benchmark::State &s) { run(s, true, true); }
void recv_s16(benchmark::State &s) { run(s, false, false); }
void recv_f32(benchmark::State &s) { run(s, true, false); }

BENCHMARK(memcpy_baseline)->Arg(1)->Arg(4);
BENCHMARK(send_s16)->Arg(1)->Arg(4);
BENCHMARK(send_f32)->Arg(1)->Arg(4);
BENCHMARK(recv_s16)->Arg(1)->Arg(4);
BENCHMARK(recv_f32)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
