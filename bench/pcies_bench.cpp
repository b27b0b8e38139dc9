// Host-side cost of the hugepage ring streams against a copy of the same sample bytes between the
// same places in the same run: the caller's buffers and the ring slots in the huge page, slot after
// slot around the ring, as the link moves them (ratios at the end, on stderr: copy time / stream
// time, above 1 is faster). The simulated card takes transmit slots without copying them and hands
// over receive slots written into the huge page beforehand, so what is measured is the link's own
// packing, copying and ring handling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_recorder.h"
#include "common/log.h"
#include "links/transport.h"
#include "sim/core/sim_platform.h"
#include "sim/links/hugepage/hugepage_card.h"

namespace {

constexpr uint32_t kFrame = 30720;
constexpr uint32_t kN = kFrame * 8;  // samples per channel per call
constexpr uint64_t kSlot = 1u << 20;
constexpr uint32_t kRing = 256;
constexpr uint32_t kHeader = 64;

// One simulated card for the whole run, so that the streams and their baseline work on the same
// huge page (the same physical pages: a fresh one per benchmark would make the figures depend on
// how the kernel happened to back each).
struct Card {
    sim::PlatformScope scope;
    std::unique_ptr<sim::hugepage::HugepageCard> card;
    Card() {
        card = std::make_unique<sim::hugepage::HugepageCard>(*scope, sim::hugepage::CardConfig{});
        card->set_keep_tx_bytes(false);
        // A real huge page is populated when it is mapped: no first-touch faults in the figures.
        std::memset(card->memory(), 0, size_t{512} << 20);
    }
};
sim::hugepage::HugepageCard &the_card() {
    static Card c;
    return *c.card;
}

struct Rig {
    sim::hugepage::HugepageCard *card;
    tamlo_device *dev = nullptr;
    explicit Rig(bool f32) : card(&the_card()) {
        tamlo_set_log_level(LOG_ERROR);
        dev = tamlo_open_device(f32 ? "pcies:0,format:float" : "pcies:0");
        tamlo_set_log_level(LOG_ERROR);  // the open set it back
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
            // Queuing costs a lock per slot; pausing the timer would cost far more.
            for (uint32_t i = 0; i < kN / kFrame; ++i) rig.card->queue_rx_slot({});
            ts = 0;
            benchmark::DoNotOptimize(th->ops.stream_recv3(th, ptrs, kN, mask, &ts));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * channels));
}

// The baseline: the wire bytes of every channel's samples copied between the caller's buffers
// and the slots, `per_slot` samples per channel in each slot after a header's room, slot after
// slot around the ring. Receive copies out of the slots, transmit into them.
void ring_copy(benchmark::State &state, bool send) {
    const unsigned channels = static_cast<unsigned>(state.range(0));
    Rig rig(false);
    if (!rig.dev) {
        state.SkipWithError("open failed");
        return;
    }
    // The link's share of a slot: one frame on receive; on transmit 0x40000 / channels - 32, at most 65504.
    const uint32_t per_slot = send ? std::min<uint32_t>(0x40000 / channels - 32, 65504) : kFrame;
    const size_t bytes = size_t{kN} * 4;
    std::vector<std::vector<uint8_t>> bufs(channels, std::vector<uint8_t>(bytes, 1));
    auto *area = static_cast<uint8_t *>(send ? rig.dev->transport->tx_buf[0] : rig.dev->transport->rx_buf[0]);
    uint32_t slot = 0;
    for (auto _ : state) {
        for (uint32_t done = 0; done < kN; done += per_slot, slot = (slot + 1) % kRing) {
            const size_t take = size_t{std::min(per_slot, kN - done)} * 4;
            uint8_t *p = area + slot * kSlot;
            for (unsigned c = 0; c < channels; ++c, p += kHeader + take) {
                uint8_t *caller = bufs[c].data() + size_t{done} * 4;
                if (send)
                    std::memcpy(p + kHeader, caller, take);
                else
                    std::memcpy(caller, p + kHeader, take);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * channels));
}

void copy_to_slots(benchmark::State &s) { ring_copy(s, true); }
void copy_from_slots(benchmark::State &s) { ring_copy(s, false); }

void ring_send_s16(benchmark::State &s) { run(s, false, true); }
void ring_send_f32(benchmark::State &s) { run(s, true, true); }
void ring_recv_s16(benchmark::State &s) { run(s, false, false); }
void ring_recv_f32(benchmark::State &s) { run(s, true, false); }

BENCHMARK(copy_to_slots)->Arg(1)->Arg(4);
BENCHMARK(copy_from_slots)->Arg(1)->Arg(4);
BENCHMARK(ring_send_s16)->Arg(1)->Arg(4);
BENCHMARK(ring_send_f32)->Arg(1)->Arg(4);
BENCHMARK(ring_recv_s16)->Arg(1)->Arg(4);
BENCHMARK(ring_recv_f32)->Arg(1)->Arg(4);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter console;
    RatioRecorder rec(&console);
    benchmark::RunSpecifiedBenchmarks(&rec);
    const struct {
        const char *stream, *copy;
    } pairs[] = {{"ring_send_s16", "copy_to_slots"},
                 {"ring_send_f32", "copy_to_slots"},
                 {"ring_recv_s16", "copy_from_slots"},
                 {"ring_recv_f32", "copy_from_slots"}};
    for (const auto &p : pairs)
        for (int ch : {1, 4}) {
            const std::string arg = "/" + std::to_string(ch);
            const double stream = rec.times[p.stream + arg], copy = rec.times[p.copy + arg];
            if (stream > 0 && copy > 0)
                std::fprintf(stderr, "%-14s %d channel(s): %.2fx the copy between caller and slots\n", p.stream, ch,
                             copy / stream);
        }
    benchmark::Shutdown();
    return 0;
}
