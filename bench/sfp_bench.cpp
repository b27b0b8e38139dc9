// The SFP link's sample streams against plain socket loops on the same connections of the same
// simulated radio: multi-channel receive into caller buffers against a recv loop draining the same
// byte stream, and transmit against a send loop of the same bytes, at 1, 2 and 4 channels.
// Prints each library figure as a ratio to its plain loop.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "links/sfp/sfp_handle.h"
#include "sim/links/sfp/sfp_radio.h"
#include "tamlo/tamlo_api.h"

namespace {

constexpr uint32_t kFrame = 30720;
// 30720 x 8 = 245760 samples, a whole number of frames, which block_bytes relies on when it
// divides.
constexpr uint32_t kPerCall = kFrame * 8;  // samples per channel per call
const char *kAddress = "127.0.9.201";

// Starts the radio on first use and keeps it for the whole process, so all benchmarks share it.
// Its 4 channels cover the largest Arg below. If it cannot start, the program exits, as no
// benchmark could run.
sim::SfpRadio &radio() {
    static std::unique_ptr<sim::SfpRadio> r = [] {
        sim::SfpRadio::Options o;
        o.channels = 4;
        o.record_tx_packets = false;
        auto p = std::make_unique<sim::SfpRadio>(kAddress, o);
        std::string error;
        if (!p->start(&error)) {
            std::fprintf(stderr, "sfp_bench: %s\n", error.c_str());
            std::exit(1);
        }
        return p;
    }();
    return *r;
}

// One open device with a buffer per channel. The open may fail and leave dev null, so each
// benchmark checks it before use. The mask has one bit per channel: 4 channels give 0xF. bufs has
// room for 16.
struct Device {
    tamlo_device *dev = nullptr;
    std::vector<std::vector<uint32_t>> store;
    void *bufs[16] = {};
    uint32_t mask;
    explicit Device(unsigned channels) : mask((1u << channels) - 1) {
        // The radio must be running before the open tries to connect to it.
        radio();
        tamlo_set_log_level(0);
        dev = tamlo_open_device((std::string("sfp:") + kAddress).c_str());
        tamlo_set_log_level(0);  // the open set it back to 3
        store.resize(channels);
        for (unsigned c = 0; c < channels; ++c) {
            // Puts the channel number in both 16-bit halves, so channel 3 holds 0x00030003. The
            // vectors are not resized afterwards, which keeps the pointers in bufs valid.
            store[c].assign(kPerCall, 0x00010001u * c);
            bufs[c] = store[c].data();
        }
    }
    ~Device() {
        if (dev != nullptr) tamlo_close_device(dev);
    }
    tamlo::sfp::sfp_handle *handle() const { return tamlo::sfp::handle_of(dev->transport); }
    // Bytes on the stream for one receive call: per channel, 8 frames with 64 bytes of overhead
    // each plus 4 bytes per sample, 512 + 983040 = 983552.
    uint64_t block_bytes() const { return store.size() * (uint64_t{kPerCall / kFrame} * 64 + uint64_t{kPerCall} * 4); }
};

void BM_LibraryReceive(benchmark::State &state) {
    Device d(static_cast<unsigned>(state.range(0)));
    uint64_t ts = 0;
    // This first read is untimed, so whatever the first call sets up stays out of the measurement.
    if (d.dev == nullptr || tamlo_read_samples_multiport(d.dev, d.bufs, kPerCall, d.mask, &ts) < 0) {
        state.SkipWithError("receive set-up failed");
        return;
    }
    for (auto _ : state) {
        if (tamlo_read_samples_multiport(d.dev, d.bufs, kPerCall, d.mask, &ts) != static_cast<int>(kPerCall)) {
            state.SkipWithError("receive failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.block_bytes()));
}

// Lets the library set up the stream with one read, then takes the bytes straight from its socket.
// The library must not read from this device again, since the loop takes no notice of its packet
// boundaries.
void BM_PlainReceive(benchmark::State &state) {
    Device d(static_cast<unsigned>(state.range(0)));
    uint64_t ts = 0;
    if (d.dev == nullptr || tamlo_read_samples_multiport(d.dev, d.bufs, kPerCall, d.mask, &ts) < 0) {
        state.SkipWithError("receive set-up failed");
        return;
    }
    const int fd = d.handle()->sock[1];
    std::vector<uint8_t> sink(d.block_bytes());
    for (auto _ : state) {
        size_t got = 0;
        // recv may return less than asked, so it repeats until a whole block is in. Zero means the
        // peer closed and is treated as a failure too.
        while (got < sink.size()) {
            const ssize_t r = ::recv(fd, sink.data() + got, sink.size() - got, 0);
            if (r <= 0) {
                state.SkipWithError("recv failed");
                return;
            }
            got += static_cast<size_t>(r);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.block_bytes()));
}

// Bytes of one transmit call, split into fragments of up to 65504 samples, the last padded to a
// multiple of 16. For 245760 samples: 4 fragments, the last of 49248, which needs no padding, so
// 256 + 983040 = 983296 bytes per channel.
uint64_t tx_block_bytes(unsigned channels) {
    const uint64_t frags = (kPerCall + 65503) / 65504;
    const uint64_t last = kPerCall - (frags - 1) * 65504;
    const uint64_t pad = last % 16 ? 16 - last % 16 : 0;
    return channels * (frags * 64 + (uint64_t{kPerCall} + pad) * 4);
}

void BM_LibraryTransmit(benchmark::State &state) {
    Device d(static_cast<unsigned>(state.range(0)));
    if (d.dev == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        // A short count is a failure as well, because the byte total assumes that every call sent
        // a full block.
        if (tamlo_write_samples_multiport(d.dev, d.bufs, kPerCall, d.mask, 1000, 1) != static_cast<int>(kPerCall)) {
            state.SkipWithError("transmit failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tx_block_bytes(d.store.size())));
}

void BM_PlainTransmit(benchmark::State &state) {
    Device d(static_cast<unsigned>(state.range(0)));
    if (d.dev == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    // The same packets, built once by the library, sent again and again.
    if (tamlo_write_samples_multiport(d.dev, d.bufs, kPerCall, d.mask, 1000, 1) != static_cast<int>(kPerCall)) {
        state.SkipWithError("transmit set-up failed");
        return;
    }
    // Reads the packets of all channels as one continuous run from tx_buf[0], so tx_block_bytes
    // must match what the library laid out there.
    const auto *block = static_cast<const uint8_t *>(d.dev->transport->tx_buf[0]);
    const uint64_t bytes = tx_block_bytes(d.store.size());
    const int fd = d.handle()->sock[0];
    for (auto _ : state) {
        uint64_t sent = 0;
        while (sent < bytes) {
            // MSG_NOSIGNAL makes a closed connection return an error here instead of raising
            // SIGPIPE, which would end the program.
            const ssize_t r = ::send(fd, block + sent, bytes - sent, MSG_NOSIGNAL);
            if (r <= 0) {
                state.SkipWithError("send failed");
                return;
            }
            sent += static_cast<uint64_t>(r);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Rates use wall-clock time, since time blocked on a socket is not CPU time. MinTime and
// UseRealTime also extend the run names, and main spells out that suffix, so change them together.
BENCHMARK(BM_PlainReceive)->Arg(1)->Arg(2)->Arg(4)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LibraryReceive)->Arg(1)->Arg(2)->Arg(4)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PlainTransmit)->Arg(1)->Arg(2)->Arg(4)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LibraryTransmit)->Arg(1)->Arg(2)->Arg(4)->MinTime(1.0)->UseRealTime();

// Collects bytes per second by name, to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            // A run that failed before SetBytesProcessed has no such counter and gets no entry.
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rate[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *dir : {"Receive", "Transmit"}) {
        for (int ch : {1, 2, 4}) {
            // Rebuilds the full run name, for example
            // BM_LibraryReceive/2/min_time:1.000/real_time.
            const std::string suffix = "/" + std::to_string(ch) + "/min_time:1.000/real_time";
            const double lib = reporter.rate[std::string("BM_Library") + dir + suffix];
            const double plain = reporter.rate[std::string("BM_Plain") + dir + suffix];
            // A missing name reads as 0 from the map, so a pair with a filtered or failed run is
            // left out rather than divided by zero.
            if (lib > 0 && plain > 0)
                std::printf("%-8s %d channel(s): library %.2f GB/s, plain loop %.2f GB/s, ratio %.2f\n", dir, ch,
                            lib / 1e9, plain / 1e9, lib / plain);
        }
    }
    benchmark::Shutdown();
    return 0;
}
