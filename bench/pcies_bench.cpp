// Host-side cost of the hugepage ring streams against memcpy of the same bytes in the same run
// (report: ratio of the stream time to the memcpy time). The simulated card takes transmit slots
// without copying them and hands over receive slots written into the huge page beforehand, so
// what is measured is the link's own packing, copying and ring handling.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/stream_baseline.h"
#include "common/log.h"
#include "links/transport.h"
#include "sim/core/sim_platform.h"
#include "sim/links/hugepage/hugepage_card.h"

namespace {

constexpr uint32_t kFrame = 30720;
constexpr uint32_t kN = kFrame * 8;  // samples per channel per call

struct Rig {
    sim::PlatformScope scope;
    std::unique_ptr<sim::hugepage::HugepageCard> card;
    tamlo_device *dev = nullptr;
    explicit Rig(bool f32) {
        card = std::make_unique<sim::hugepage::HugepageCard>(*scope, sim::hugepage::CardConfig{});
        card->set_keep_tx_bytes(false);
        // A real huge page is populated when it is mapped: no first-touch faults in the figures.
        std::memset(card->memory(), 0, size_t{512} << 20);
        tamlo_set_log_level(LOG_ERROR);
        dev = tamlo_open_device(f32 ? "pcies:0,format:float" : "pcies:0");
    }
    ~Rig() {
        if (dev) tamlo_close_device(dev);
    }
};

// Every receive slot holds one packet of kFrame samples per channel of the mask.
void fill_rx_ring(transport_handle *th, unsigned channels) {
    auto *area = static_cast<uint8_t *>(th->rx_buf[0]);
    for (uint32_t slot = 0; slot < 256; ++slot) {
        uint8_t *p = area + uint64_t{slot} * (1u << 20);
        for (unsigned c = 0; c < channels; ++c) {
            std::memset(p, 0, 64);
            const uint32_t head = 0xDEADBEEF;
            const uint16_t n = static_cast<uint16_t>(kFrame);
            std::memcpy(p, &head, 4);
            std::memcpy(p + 4, &n, 2);
            p[6] = static_cast<uint8_t>(c);
            std::memset(p + 64, 1, size_t{kFrame} * 4);
            p += 64 + size_t{kFrame} * 4;
        }
    }
}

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
    uint64_t ts = 0xFFAABBC1;  // receive start
    if (!send) {
        th->ops.stream_recv3(th, ptrs, kN, mask, &ts);
        fill_rx_ring(th, channels);
    }
    for (auto _ : state) {
        if (send) {
            rig.card->clear_tx();
            benchmark::DoNotOptimize(th->ops.stream_send3(th, ptrs, kN, mask, 1, 0));
        } else {
            state.PauseTiming();
            for (uint32_t i = 0; i < kN / kFrame; ++i) rig.card->queue_rx_slot({});
            state.ResumeTiming();
            ts = 0;
            benchmark::DoNotOptimize(th->ops.stream_recv3(th, ptrs, kN, mask, &ts));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * channels));
}

void memcpy_baseline(benchmark::State &state) { memcpy_stream_baseline(state, kN); }

void ring_send_s16(benchmark::State &s) { run(s, false, true); }
void ring_send_f32(benchmark::State &s) { run(s, true, true); }
void ring_recv_s16(benchmark::State &s) { run(s, false, false); }
void ring_recv_f32(benchmark::State &s) { run(s, true, false); }

BENCHMARK(memcpy_baseline)->Arg(1)->Arg(4);
BENCHMARK(ring_send_s16)->Arg(1)->Arg(4);
BENCHMARK(ring_send_f32)->Arg(1)->Arg(4);
BENCHMARK(ring_recv_s16)->Arg(1)->Arg(4);
BENCHMARK(ring_recv_f32)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
