// The transceiver's radio calls and its full bring-up against the simulated chip: host time per
// call against its SPI transactions times one bare byte write, the transactions per call, the PLL
// set's virtual time against its status-read pause, and the full bring-up's virtual time against
// the waits it must make. JSON on stdout, ratios on stderr.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "adrv9025/api/bringup.h"
#include "adrv9025/api/cpu.h"
#include "adrv9025/api/device_open.h"
#include "adrv9025/api/pll.h"
#include "adrv9025/api/rx_gain.h"
#include "adrv9025/api/tx_atten.h"
#include "adrv9025/regs/spi_access.h"
#include "adrv9025_images.h"
#include "bench/ratio_recorder.h"
#include "sim/chips/adrv9025/adrv9025_hal_binding.h"
#include "sim/chips/adrv9025/adrv9025_model.h"
#include "sim/core/sim_platform.h"
#include "tests/support/adrv9025_profile_4ch.h"

namespace {

// A chip with a device handle that is ready for radio calls without a bring-up. With clocked false
// the model gets a null clock, which suits host-time runs; the virtual-time functions pass true.
// The platform is declared before the model because the model takes its clock.
struct bench_chip {
    sim::PlatformScope platform;
    sim::Adrv9025Model model;
    sim::Adrv9025HalBinding binding;
    adrv9025_device dev{};
    explicit bench_chip(bool clocked) : model(clocked ? &platform->clock() : nullptr) {
        model.set_fault_handler([](const std::string &) {});
        dev.halHandle = &model;
        // The state fields are filled in by hand in place of a bring-up, so that a single radio
        // call can be measured alone. full_init_ns() wipes them again.
        dev.devStateInfo.initializedChannels = 0xF3FF;
        dev.devStateInfo.profilesValid = 0x7;
        dev.common.cacheInfo.HW_RMW_Enabled = 1;
        for (int i = 0; i < 4; ++i) dev.devStateInfo.txAttenMode[i] = 1;
        // The widest limits an 8-bit index allows, so the index 200 in kGain lies inside them.
        for (auto &l : dev.devStateInfo.rxGainIndexLimits) l = {0, 255};
        adrv9025_CpuInitialize(&dev);
    }
};

// The mask 0x2 is also the one rx_gain_get() reads, and the 0x1 of kAtten the one tx_atten_get()
// reads, so each set and get pair works on the same channel.
const adrv9025_rx_gain kGain{0x2, 200};
const adrv9025_tx_attenuation kAtten{0x1, 10000};

using call_fn = void (*)(adrv9025_device *);
// These wrappers fix the arguments of each call and share one signature, so the same function can
// be a template argument of BM_call and a plain pointer for transactions().
void rx_gain_set(adrv9025_device *d) { adi_adrv9025_RxGainSet(d, &kGain, 1); }
void rx_gain_get(adrv9025_device *d) {
    adrv9025_rx_gain g{};
    adi_adrv9025_RxGainGet(d, 0x2, &g);
}
void tx_atten_set(adrv9025_device *d) { adi_adrv9025_TxAttenSet(d, &kAtten, 1); }
void tx_atten_get(adrv9025_device *d) {
    adrv9025_tx_attenuation a{};
    adi_adrv9025_TxAttenGet(d, 0x1, &a);
}
// The frequency needs a 64-bit constant: 5,500,000,000 is above the 32-bit limit of 4,294,967,295.
void pll_set(adrv9025_device *d) { adi_adrv9025_PllFrequencySet(d, 1, 5500000000ull); }
void byte_write(adrv9025_device *d) { adi_adrv9025_SpiByteWrite(d, 0x1453, 0xC8); }

// Times F on one chip that is kept for the whole loop. Both logs are emptied on each iteration so
// they can't grow with the iteration count; byte_write pays for the same clearing, so the unit
// that main() divides by contains it too.
template <call_fn F>
void BM_call(benchmark::State &st) {
    bench_chip chip(false);
    for (auto _ : st) {
        F(&chip.dev);
        chip.model.clear_log();
        chip.model.clear_dma_log();
    }
}

// Runs the call once on a new chip outside any timed loop, since BM_call empties the log after
// each iteration and leaves no count behind.
size_t transactions(call_fn f) {
    bench_chip chip(false);
    f(&chip.dev);
    return chip.model.log().size();
}

// The names given here are the keys into rec.times. main() looks up "byte_write" and the names in
// its row table, so a renamed benchmark has to be renamed there as well.
BENCHMARK_TEMPLATE(BM_call, byte_write)->Name("byte_write");
BENCHMARK_TEMPLATE(BM_call, rx_gain_set)->Name("RxGainSet");
BENCHMARK_TEMPLATE(BM_call, rx_gain_get)->Name("RxGainGet");
BENCHMARK_TEMPLATE(BM_call, tx_atten_set)->Name("TxAttenSet");
BENCHMARK_TEMPLATE(BM_call, tx_atten_get)->Name("TxAttenGet");
BENCHMARK_TEMPLATE(BM_call, pll_set)->Name("PllFrequencySet");

// The full bring-up on a clocked chip with no boot, checksum or lock delay; virtual ns.
uint64_t full_init_ns() {
    bench_chip chip(true);
    // Drops the state the constructor filled in, so that the bring-up starts from a zeroed device.
    // This clears halHandle too, which is why it is set again on the next line.
    chip.dev = adrv9025_device{};
    chip.dev.halHandle = &chip.model;
    chip.model.set_stream_image(ADRV9025_STREAM_bin, sizeof ADRV9025_STREAM_bin);
    chip.model.set_boot_time(0);
    chip.model.set_checksum_delay(0);
    adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
    adrv9025_post_mcs_init post = tamlo_test::adrv9025_post_mcs_4ch();
    adrv9025_table_file rx[1]{}, tx[1]{};
    rx[0].tableChannelMask = 0xFF;
    tx[0].tableChannelMask = 0x0F;
    const adrv9025_spi_settings spi = {1, 0, 0, 1, 1};
    adrv9025_device *d = &chip.dev;
    // Read after the model and the settings are prepared, so the result covers the device calls
    // alone.
    const uint64_t t0 = chip.platform->clock().now_ns();
    // Standard output carries the JSON, so log lines from the loads must not land in it. The
    // stream pointer itself is swapped, which glibc allows, and put back once the sequence is
    // over.
    std::FILE *saved = stdout;
    stdout = std::fopen("/dev/null", "w");  // the loads' log lines
    adi_adrv9025_HwOpen(d, &spi);
    adi_adrv9025_HwReset(d);
    adi_adrv9025_PreMcsInit_v2(d, &init, "", "", rx, 1, tx, 1);
    adi_adrv9025_PreMcsInit_NonBroadCast(d, &init);
    adi_adrv9025_MultichipSyncSet(d, 1);
    // The SYSREF pulse has to arrive while multichip sync is switched on, so it sits between the
    // call that enables it and the one that disables it.
    chip.model.sysref_pulse();
    adi_adrv9025_MultichipSyncSet(d, 0);
    adi_adrv9025_PostMcsInit(d, &post);
    adrv9025_init_cals cals{0x40000000, 0x0F};
    adi_adrv9025_InitCalsRun(d, &cals);
    uint8_t flag = 0;
    adi_adrv9025_InitCalsWait(d, 60000, &flag);
    const uint64_t masks[2] = {0, 0};
    adi_adrv9025_GpIntInit(d, masks);
    adi_adrv9025_TrackingCalsEnableSet(d, 0xFFFF, 1);
    std::fclose(stdout);
    stdout = saved;
    // The return values above are not looked at; the final state word stands for the whole
    // sequence. If it differs, the last error message is printed and the elapsed time is still
    // returned.
    if (d->devStateInfo.devState != 0x1B) std::fprintf(stderr, "bring-up did not complete: %s\n", d->common.error.errMsg);
    return chip.platform->clock().now_ns() - t0;
}

// Needs the clocked chip, and reads the clock after construction so that setup is left out.
uint64_t pll_set_ns() {
    bench_chip chip(true);
    const uint64_t t0 = chip.platform->clock().now_ns();
    pll_set(&chip.dev);
    return chip.platform->clock().now_ns() - t0;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    // The cost of one bare byte write, the unit for the ratios below. These benchmarks all keep
    // the default time unit, so it cancels out.
    const double one = rec.times["byte_write"];
    struct row {
        const char *name;
        call_fn fn;
    };
    for (const row r : {row{"RxGainSet", rx_gain_set}, row{"RxGainGet", rx_gain_get}, row{"TxAttenSet", tx_atten_set},
                        row{"TxAttenGet", tx_atten_get}, row{"PllFrequencySet", pll_set}}) {
        // Example of the ratio: 20 transactions at 100 ns per byte write predict 2000 ns, so a
        // call that takes 3000 ns prints 1.50x. The excess is time spent outside the plain
        // transfers.
        const size_t n = transactions(r.fn);
        std::fprintf(stderr, "%s: %zu SPI transactions, host time %.2fx transactions x one byte write\n", r.name, n,
                     rec.times[r.name] / (double(n) * one));
    }
    std::fprintf(stderr, "PllFrequencySet: virtual %.1f ms against its 10 ms status-read pause\n", pll_set_ns() / 1e6);
    // Waits outside the radio functions (about 3.27 s) plus 10 ms per mailbox command of theirs
    // (two PLL sets, eight stream triggers).
    const double mandatory_ms = 3270.0 + 10 * 10.0;
    // The mandatory waits add up to 3270 + 100 = 3370 ms, so a bring-up of 3707 ms of virtual time
    // would print 1.10x.
    const double full_ms = full_init_ns() / 1e6;
    std::fprintf(stderr, "full bring-up: virtual %.1f ms, %.2fx the %.0f ms of mandatory waits\n", full_ms,
                 full_ms / mandatory_ms, mandatory_ms);
    benchmark::Shutdown();
    return 0;
}
