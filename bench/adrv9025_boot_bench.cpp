// The transceiver's boot against an instant simulated chip: SPI frames and bytes per payload byte
// (images, loaded stream blobs, profiles, FIR coefficients; the floor is 3 SPI bytes per payload
// byte), and host time against a loop packing the same payload into (register, byte) pairs.
// JSON on stdout, ratios on stderr.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "adrv9025/api/cpu_boot.h"
#include "adrv9025/api/device_init.h"
#include "adrv9025/api/profile_upload.h"
#include "bench/ratio_recorder.h"
#include "sim/chips/adrv9025/adrv9025_hal_binding.h"
#include "sim/chips/adrv9025/adrv9025_model.h"
#include "sim/core/sim_platform.h"
#include "tests/support/adrv9025_profile_4ch.h"

namespace {

// Images, all eleven blobs (the four-channel profile initialises every channel), both profiles and
// the FIR coefficients (Rx, ORx and loopback 24 taps each, Tx 20, two bytes a tap).
constexpr size_t kPayload = sizeof ADRV9025_FW_bin + sizeof ADRV9025_DPDCORE_FW_bin + sizeof ADRV9025_STREAM_bin +
                            ADRV9025_DEVICE_PROFILE_BYTES + ADRV9025_ADC_PROFILES_BYTES + (10 * 24 + 4 * 20) * 2;

struct traffic {
    size_t frames = 0, bytes = 0;
};

traffic boot_once(sim::Adrv9025Model &model, const adrv9025_init_settings &init) {
    adrv9025_device dev{};
    dev.halHandle = &model;
    model.reset();
    adi_adrv9025_Initialize(&dev, &init);
    adi_adrv9025_StreamImageLoad(&dev, nullptr);
    adi_adrv9025_CpuImageLoad(&dev, nullptr);
    adrv9025_adc_profiles adc{};
    adrv9025_AdcProfilesInit(&dev, &init, &adc);
    adi_adrv9025_CpuAdcProfilesWrite(&dev, &adc);
    adi_adrv9025_CpuProfileWrite(&dev, &init);
    adi_adrv9025_CpuStart(&dev);
    adi_adrv9025_CpuStartStatusCheck(&dev, 1000000);
    traffic t;
    for (const auto &f : model.log()) {
        ++t.frames;
        t.bytes += f.out.size();
    }
    model.clear_log();
    model.clear_dma_log();
    if ((dev.devStateInfo.devState & 0x8) == 0) std::fprintf(stderr, "boot did not complete: %s\n", dev.common.error.errMsg);
    return t;
}

struct bench_chip {
    sim::PlatformScope platform;
    sim::Adrv9025Model model{nullptr};  // instant: no boot or checksum delay
    sim::Adrv9025HalBinding binding;
    adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
    bench_chip() {
        model.set_stream_image(ADRV9025_STREAM_bin, sizeof ADRV9025_STREAM_bin);
        model.set_boot_time(0);
        model.set_checksum_delay(0);
        model.set_fault_handler([](const std::string &) {});
    }
};

void BM_boot(benchmark::State &st) {
    bench_chip chip;
    for (auto _ : st) benchmark::DoNotOptimize(boot_once(chip.model, chip.init));
}

// The same payload packed into (register, byte) pairs and 3-byte frames, with nothing sent.
void BM_pack(benchmark::State &st) {
    std::vector<uint8_t> payload(kPayload);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> frames(kPayload * 3);
    for (auto _ : st) {
        for (size_t i = 0; i < payload.size(); ++i) {
            const uint16_t reg = static_cast<uint16_t>(0x0BF + (i & 3));
            frames[3 * i] = static_cast<uint8_t>(reg >> 8);
            frames[3 * i + 1] = static_cast<uint8_t>(reg);
            frames[3 * i + 2] = payload[i];
        }
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_boot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::JSONReporter json;
    RatioRecorder rec(&json);
    benchmark::RunSpecifiedBenchmarks(&rec);
    bench_chip chip;
    const traffic t = boot_once(chip.model, chip.init);
    std::fprintf(stderr, "boot: %zu SPI frames, %zu SPI bytes for %zu payload bytes: %.2f bytes per payload byte (floor 3)\n",
                 t.frames, t.bytes, kPayload, double(t.bytes) / kPayload);
    std::fprintf(stderr, "host time: boot %.2fx the packing loop\n", rec.times["BM_boot"] / rec.times["BM_pack"]);
    benchmark::Shutdown();
    return 0;
}
