// Packet building and walking against memcpy of the same bytes (16 MiB of samples over four
// channels). JSON on stdout with --benchmark_format=json; ratios (memcpy time / our time) on stderr.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_recorder.h"
#include "links/packet.h"
#include "links/transport.h"

namespace {

using namespace tamlo::packet;

// Times the packing of four channel buffers into packets and the walk of a received block back
// into them, each beside a memcpy of as many payload bytes. Fixture and RxBlock are built once, on
// first use, and shared by the benchmarks. The receive runs write into the same channel buffers
// that the transmit runs read, so their size must suit both directions.
constexpr uint32_t kChannels4 = 0xF;
// 16,777,216 bytes over four channels at 4 bytes a sample gives 1,048,576 samples per channel.
constexpr uint32_t kSamples = (16u << 20) / 4 / 4;  // 16 MiB of int16 samples over four channels

struct AlignedBytes {
    uint8_t *p;
    size_t n;
    // aligned_alloc wants a size that is a multiple of the alignment, so 5000 bytes are rounded up
    // to 8192, while n keeps the 5000 asked for.
    explicit AlignedBytes(size_t size) : p(static_cast<uint8_t *>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096))), n(size) {
        std::memset(p, 0, n);
    }
    ~AlignedBytes() { std::free(p); }
};

struct Fixture {
    // Holds pointers because an implicit copy of AlignedBytes would free the same block twice, and
    // a growing vector would make such copies.
    std::vector<AlignedBytes *> chans;
    void *bufs[16] = {};
    // Sized with the same sample count, mask and layout that BM_build_tx passes to build_tx;
    // change them together.
    AlignedBytes staging{static_cast<size_t>(tx_bytes(kSamples, kChannels4, FORMAT_S16, tx_layout{}))};
    AlignedBytes flat{size_t{kSamples} * 4 * 4};
    Fixture() {
        for (unsigned c = 0; c < 4; ++c) {
            chans.push_back(new AlignedBytes(size_t{kSamples} * 4));
            // The cast keeps the low byte: byte 40 of channel 2 is 282, stored as 26.
            for (size_t i = 0; i < chans[c]->n; ++i) chans[c]->p[i] = static_cast<uint8_t>(i * 7 + c);
            bufs[c] = chans[c]->p;
        }
    }
    ~Fixture() {
        for (auto *c : chans) delete c;
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_build_tx(benchmark::State &st) {
    Fixture &f = fixture();
    uint64_t stamps[16];
    for (auto _ : st) {
        spread_timestamp(stamps, kChannels4, 1000);
        tx_request req;
        req.buffers = f.bufs;
        req.mask = kChannels4;
        req.n = kSamples;
        req.timestamps = stamps;
        benchmark::DoNotOptimize(build_tx({f.staging.p, f.staging.n}, req, tx_layout{}));
        benchmark::ClobberMemory();
    }
    // 16 is four channels times 4 bytes. Packet headers are left out, so the rate compares
    // directly with the memcpy run.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * uint64_t{kSamples} * 16));
}

// The same payload bytes, channel by channel, into the staging buffer.
void BM_memcpy_tx(benchmark::State &st) {
    Fixture &f = fixture();
    for (auto _ : st) {
        for (unsigned c = 0; c < 4; ++c) std::memcpy(f.staging.p + size_t{c} * kSamples * 4, f.bufs[c], size_t{kSamples} * 4);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * uint64_t{kSamples} * 16));
}

// A received block: frames of 30720 samples, no padding, as the links read it.
struct RxBlock {
    static constexpr uint32_t kFrame = 30720;
    // 34 frames make 1,044,480 samples, which must not exceed kSamples because the fixture's
    // channel buffers take the output. A 35th frame would overrun them.
    static constexpr uint32_t kN = kFrame * 34;  // about 16 MiB over four channels
    AlignedBytes block{static_cast<size_t>(rx_bytes(kN, kChannels4, kFrame, rx_layout{}))};
    RxBlock() {
        size_t pos = 0;
        for (uint32_t f = 0; f < kN / kFrame; ++f)
            for (unsigned c = 0; c < 4; ++c) {
                // Packets lie frame by frame, with the four channels of a frame side by side under
                // one timestamp; frame 2 carries 61441. Only headers are written, and the payload
                // stays zero from the allocation.
                TAMLO_META_V2 m{};
                m.head = kMagic;
                m.nsamples = static_cast<uint16_t>(kFrame);
                m.port = static_cast<uint8_t>(c);
                m.timestamp = 1 + f * kFrame;
                encode_meta(block.p + pos, m);
                pos += kHeaderBytes + size_t{kFrame} * 4;
            }
    }
};

RxBlock &rx_block() {
    static RxBlock b;
    return b;
}

void BM_walk_rx(benchmark::State &st) {
    Fixture &f = fixture();
    RxBlock &b = rx_block();
    for (auto _ : st) {
        rx_request req;
        req.buffers = f.bufs;
        req.mask = kChannels4;
        req.n = RxBlock::kN;
        // A new walker for each iteration puts its setup and finish() inside the measured time.
        rx_walker w(req, rx_layout{});
        // The second argument is the number of packets in the block, 34 frames times four
        // channels, or 136.
        benchmark::DoNotOptimize(w.walk({b.block.p, b.block.n}, uint64_t{RxBlock::kN / RxBlock::kFrame} * 4));
        benchmark::DoNotOptimize(w.finish());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * uint64_t{RxBlock::kN} * 16));
}

void BM_memcpy_rx(benchmark::State &st) {
    Fixture &f = fixture();
    RxBlock &b = rx_block();
    for (auto _ : st) {
        // The block is cut into four equal runs without regard to headers, so the buffers do not
        // receive clean channels; what matters is that 16,711,680 bytes are moved, as many as the
        // walk's payload.
        for (unsigned c = 0; c < 4; ++c) std::memcpy(f.bufs[c], b.block.p + size_t{c} * RxBlock::kN * 4, size_t{RxBlock::kN} * 4);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * uint64_t{RxBlock::kN} * 16));
}

BENCHMARK(BM_memcpy_tx);
BENCHMARK(BM_build_tx);
BENCHMARK(BM_memcpy_rx);
BENCHMARK(BM_walk_rx);


}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    // Memcpy time is the numerator, so 0.50x means the packet code took twice as long as the copy.
    std::fprintf(stderr, "build_tx: %.2fx memcpy\nwalk_rx:  %.2fx memcpy\n", rec.times["BM_memcpy_tx"] / rec.times["BM_build_tx"],
                 rec.times["BM_memcpy_rx"] / rec.times["BM_walk_rx"]);
    benchmark::Shutdown();
    return 0;
}
