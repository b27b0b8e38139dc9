// Images, stream load and the main CPU's start on the simulated transceiver.
#include <cstring>

#include "adrv9025/api/cpu_boot.h"
#include "adrv9025/api/device_init.h"
#include "adrv9025/api/profile_upload.h"
#include "cpu_fixture.h"
#include "support/adrv9025_profile_4ch.h"
#include "support/capture.h"

namespace {

using Hook = sim::Adrv9025HalBinding::Hook;

// CRC-32 one bit at a time, highest bit first, starting from 0 with no final inversion, as a
// reference independent of the driver. The single byte 0x01 enters as 0x01000000, seven shifts
// bring it to 0x80000000, and the eighth drops that bit and leaves 0x04C11DB7. No bytes give 0.
uint32_t bitwise_crc(const std::vector<uint8_t> &bytes) {
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The range is half open: `to` is the offset just past the last byte.
std::vector<uint8_t> image(const uint8_t *p, size_t from, size_t to) { return std::vector<uint8_t>(p + from, p + to); }

class Boot : public CpuTest {
protected:
    void SetUp() override {
        CpuTest::SetUp();
        model.set_stream_image(ADRV9025_STREAM_bin, sizeof ADRV9025_STREAM_bin);
    }
    // Sets the channel mask by hand, so a test can load images without running the full device
    // initialisation. Replacing devStateInfo wipes the mask, so this call has to follow such a
    // reset.
    void initialise(uint32_t channels) {
        dev.devStateInfo.initializedChannels = channels;
    }
    // Profiles with a good CRC, as the profile upload leaves them.
    void place_profiles(uint32_t profile, uint32_t adc) {
        // The lengths leave out the CRC word written right after the data: 1348 + 4 = 1352 bytes
        // for the device profile and 680 + 4 = 684 for the ADC profile.
        for (auto [addr, len] : {std::pair<uint32_t, size_t>{profile, 1348}, {adc, 680}}) {
            std::vector<uint8_t> p(len);
            for (size_t i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(i * 13 + 1);
            model.set_mem(addr, p);
            model.set_mem32(static_cast<uint32_t>(addr + len), bitwise_crc(p));
        }
    }
    // The whole bring-up in the order it needs: the CPU image comes before the profiles because
    // the addresses they go to are read out of that image. The ADC profiles are derived from the
    // same init record. A failing ASSERT leaves only this helper, not the test that called it.
    void load_and_start() {
        const adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
        ASSERT_EQ(adi_adrv9025_Initialize(&dev, &init), 0);
        ASSERT_EQ(adi_adrv9025_StreamImageLoad(&dev, "ignored"), 0);
        ASSERT_EQ(adi_adrv9025_CpuImageLoad(&dev, "ignored"), 0);
        adrv9025_adc_profiles adc{};
        ASSERT_EQ(adrv9025_AdcProfilesInit(&dev, &init, &adc), 0);
        ASSERT_EQ(adi_adrv9025_CpuAdcProfilesWrite(&dev, &adc), 0);
        ASSERT_EQ(adi_adrv9025_CpuProfileWrite(&dev, &init), 0);
        ASSERT_EQ(adi_adrv9025_CpuStart(&dev), 0);
    }
};

// Values written to one register, oldest first; reads are skipped. Repeated writes are all kept,
// so a bit that is set and then cleared shows up as two entries.
std::vector<uint8_t> writes_to(const sim::Adrv9025Model &m, uint16_t reg) {
    std::vector<uint8_t> out;
    for (const auto &a : m.accesses())
        if (!a.read && a.address == reg) out.push_back(a.value);
    return out;
}

TEST_F(Boot, StreamImageLoadsTheBlobsOfInitialisedChannels) {
    initialise(0xF3FF);
    ASSERT_EQ(adi_adrv9025_StreamImageLoad(&dev, nullptr), 0);
    EXPECT_EQ(dev.devStateInfo.devState & 0x2, 0x2u);
    // The two-value expectations differ only in bit 0, written as 1 and then as 0: 0x81 then 0x80
    // here, 0xC1 then 0xC0 and 0xFD then 0xFC below. The comparison covers the order and also
    // rules out extra writes.
    EXPECT_EQ(writes_to(model, 0x00DB), (std::vector<uint8_t>{0x81, 0x80}));
    EXPECT_EQ(writes_to(model, 0x00DC), (std::vector<uint8_t>{0x50}));
    EXPECT_EQ(writes_to(model, 0x00DD), (std::vector<uint8_t>{0xE8}));
    EXPECT_EQ(writes_to(model, 0x00DE), (std::vector<uint8_t>{0xAE}));
    EXPECT_EQ(writes_to(model, 0x1EAD), (std::vector<uint8_t>{0xC1, 0xC0}));
    EXPECT_EQ(writes_to(model, 0x1EB0), (std::vector<uint8_t>{0x19}));
    EXPECT_EQ(writes_to(model, 0x19A8), (std::vector<uint8_t>{0xC1, 0xC0}));
    EXPECT_EQ(writes_to(model, 0x19AB), (std::vector<uint8_t>{0x31}));
    EXPECT_EQ(writes_to(model, 0x1D73), (std::vector<uint8_t>{0xFD, 0xFC}));
    EXPECT_EQ(writes_to(model, 0x1D74), (std::vector<uint8_t>{0x10}));
    EXPECT_EQ(writes_to(model, 0x1D76), (std::vector<uint8_t>{0x63}));
    // Three blobs are compared with their ranges in the image file. The last one ends at 0x5800,
    // which is 22528, the number of stream bytes that StartCheckFailures skips to reach the CPU
    // image.
    EXPECT_EQ(model.mem(0x2004E800, 0x1800), image(ADRV9025_STREAM_bin, 0, 0x1800));
    EXPECT_EQ(model.mem(0x80100000, 0x400), image(ADRV9025_STREAM_bin, 0x2800, 0x2C00));
    EXPECT_EQ(model.mem(0xC8100000, 0x1000), image(ADRV9025_STREAM_bin, 0x4800, 0x5800));
}

// The mask decides which blobs go out. 0x1001 has bits 0 and 12 set and loads three of them; an
// empty mask loads none, yet the load still succeeds and sets its state bit.
TEST_F(Boot, OnlyStreamsOfInitialisedChannelsAreWritten) {
    struct Case {
        uint32_t channels;
        std::vector<uint32_t> loaded, skipped;
    } cases[] = {
        {0x1001, {0x2004E800, 0xA0100000, 0x80100000}, {0xA8100000, 0x88100000, 0xC0100000, 0xC8100000}},
        {0x0000, {}, {0x2004E800, 0xA0100000, 0x80100000}},
    };
    for (const auto &c : cases) {
        // The model's memory has to start at zero for each case, because a skipped blob is
        // recognised by its first word still being 0. The mask is set last, since the fresh state
        // record clears it.
        model.reset();
        dev.devStateInfo = adrv9025_dev_state_info{};
        adrv9025_CpuInitialize(&dev);
        initialise(c.channels);
        ASSERT_EQ(adi_adrv9025_StreamImageLoad(&dev, nullptr), 0);
        EXPECT_EQ(dev.devStateInfo.devState & 0x2, 0x2u) << c.channels;
        for (uint32_t a : c.loaded) EXPECT_NE(model.mem32(a), 0u) << std::hex << a;
        for (uint32_t a : c.skipped) EXPECT_EQ(model.mem32(a), 0u) << std::hex << a;
    }
}

TEST_F(Boot, ChunkedLoadsAndTheirRefusals) {
    initialise(0xF3FF);
    // 64 bytes is below the minimum of 68, so the call is refused. The error is then cleared so
    // that the chunks start from an empty record.
    EXPECT_EQ(adi_adrv9025_StreamImageWrite(&dev, 0, ADRV9025_STREAM_bin, 64), -2);
    EXPECT_STREQ(err().errMsg, "Invalid byteCount. Must be 68 or greater.");
    adi_common_ErrorClear(&dev);
    // The cuts fall inside blobs on purpose of the check: 0x1000 splits the one at 0 to 0x1800,
    // and 0x1000 + 0x1A00 = 0x2A00 splits the one at 0x2800 to 0x2C00. Both must still arrive
    // whole, and the loaded bit may appear only after the final chunk.
    EXPECT_EQ(adi_adrv9025_StreamImageWrite(&dev, 0, ADRV9025_STREAM_bin, 0x1000), 0);
    EXPECT_EQ(adi_adrv9025_StreamImageWrite(&dev, 0x1000, ADRV9025_STREAM_bin + 0x1000, 0x1A00), 0);
    EXPECT_EQ(dev.devStateInfo.devState & 0x2, 0u);
    EXPECT_EQ(adi_adrv9025_StreamImageWrite(&dev, 0x2A00, ADRV9025_STREAM_bin + 0x2A00, sizeof ADRV9025_STREAM_bin - 0x2A00), 0);
    EXPECT_EQ(dev.devStateInfo.devState & 0x2, 0x2u);
    EXPECT_EQ(model.mem(0x2004E800, 0x1800), image(ADRV9025_STREAM_bin, 0, 0x1800));
    EXPECT_EQ(model.mem(0x80100000, 0x400), image(ADRV9025_STREAM_bin, 0x2800, 0x2C00));

    // CPU image chunks split at the profile address words.
    struct Case {
        // The profile address is the image word at 0x274 and the ADC address the word at 0x278.
        // Until a chunk covers a word, the state keeps its default, the word's own place in
        // program memory: 0x01018000 + 0x274 = 0x01018274. A chunk ending at 0x278 therefore
        // yields the first address only, and one ending at 0x27C yields both.
        uint32_t first_end;
        uint32_t profile, adc;  // after the first chunk
    } cases[] = {{0x274, 0x01018274, 0x01018278}, {0x278, 0x20028214, 0x01018278}, {0x27C, 0x20028214, 0x2002875C}};
    for (const auto &c : cases) {
        // Puts the default addresses back; otherwise the values found by the previous case would
        // hide a word that was not read.
        adrv9025_CpuInitialize(&dev);
        ASSERT_EQ(adi_adrv9025_CpuImageWrite(&dev, 0, 0, ADRV9025_FW_bin, c.first_end), 0);
        EXPECT_EQ(dev.devStateInfo.cpuState.profileAddress, c.profile) << c.first_end;
        EXPECT_EQ(dev.devStateInfo.cpuState.adcProfileAddress, c.adc) << c.first_end;
        ASSERT_EQ(adi_adrv9025_CpuImageWrite(&dev, 0, c.first_end, ADRV9025_FW_bin + c.first_end, 0x400 - c.first_end), 0);
        EXPECT_EQ(dev.devStateInfo.cpuState.profileAddress, 0x20028214u);
        EXPECT_EQ(dev.devStateInfo.cpuState.adcProfileAddress, 0x2002875Cu);
    }
    // Count, offset and CPU number are each checked: 8 bytes at offset 0 pass, while 4 bytes,
    // offset 2 and CPU 2 are each refused with -2.
    EXPECT_EQ(adi_adrv9025_CpuImageWrite(&dev, 1, 0, ADRV9025_DPDCORE_FW_bin, 8), 0);
    EXPECT_EQ(adi_adrv9025_CpuImageWrite(&dev, 1, 0, ADRV9025_DPDCORE_FW_bin, 4), -2);
    EXPECT_STREQ(err().errMsg, "Invalid byteCount. Must be larger than 8.");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuImageWrite(&dev, 1, 2, ADRV9025_DPDCORE_FW_bin, 8), -2);
    EXPECT_STREQ(err().errMsg, "Invalid byteOffset. Must be multiple of 4.");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuImageWrite(&dev, 2, 0, ADRV9025_DPDCORE_FW_bin, 8), -2);
    EXPECT_STREQ(err().varName, "cpuAddr");
}

// The main CPU's image on a bus that fails from a chosen write frame on. Its write frames, from
// the documented layout: stack pointer (0x009A..0x009D) and boot address (0x0096..0x0099), one
// register each (frames 1-8); the DMA control byte (9) and address (10); then the image as
// (data register, byte) pairs, 85 a frame (229376 pairs: frames 11-2709, the last holding 46);
// then the DMA back to read mode, control (2710) and address (2711).
TEST_F(Boot, CpuImageLoadEndsAtTheFirstFailingFrame) {
    struct Case {
        const char *name;
        // Counted from 1 over this load alone. Frame 6 is the second boot address register,
        // 0x0097.
        uint32_t frame;  // the first failing write frame of the load
        const char *func, *msg;
        // The defaults remain when a register frame fails. Once image data is being sent, both
        // addresses already come from the image, even though the load fails.
        uint32_t profile, adc;  // as the failed load leaves them
        uint32_t image_bytes;   // of the image committed to program memory
    } cases[] = {
        {"first frame: stack pointer", 1, "adrv9025_CpuStackPtrWrite", "Error while writing byte to Spi", 0x01018274,
         0x01018278, 0},
        {"boot address", 6, "adrv9025_CpuBootAddrWrite", "Error while writing byte to Spi", 0x01018274, 0x01018278, 0},
        // 99 data frames passed: 8415 pairs, 2103 whole words; the 2104th lacks its 0x0C2 byte.
        {"inside the image data", 10 + 100, "adi_adrv9025_CpuImageWrite", "CpuImageWrite Failed", 0x20028214,
         0x2002875C, 2103 * 4},
        {"DMA back to read mode", 2710, "adi_adrv9025_CpuImageWrite", "CpuImageWrite Failed", 0x20028214, 0x2002875C,
         229376},
    };
    for (const auto &c : cases) {
        model.reset();
        dev = adrv9025_device{};
        // The fresh device record has no HAL handle, so it must be set again before any call that
        // reaches the bus.
        dev.halHandle = &model;
        adrv9025_CpuInitialize(&dev);
        initialise(0xF3FF);
        ASSERT_EQ(adi_adrv9025_StreamImageLoad(&dev, nullptr), 0) << c.name;
        model.clear_log();
        binding.clear_calls();
        // Armed only after the stream load has finished and the logs are empty, so that frame
        // numbers and call counts start at the CPU image's first frame.
        binding.fail_writes_from(c.frame, 7);
        std::string log;
        {
            tamlo::test::StdoutCapture cap;
            EXPECT_EQ(adi_adrv9025_CpuImageLoad(&dev, nullptr), -3) << c.name;
            log = cap.text();
        }
        binding.clear_faults();
        // The text is the same for every case, even when the very first frame fails, so both lines
        // are printed before anything is sent.
        EXPECT_EQ(log, "ADRV9025_FW_bin size=229376\r\nADRV9025_FW_bin size=229376\r\n") << c.name;
        EXPECT_EQ(err().errSource, ERRSRC_API) << c.name;
        EXPECT_EQ(err().errCode, 3) << c.name;
        EXPECT_EQ(err().newAction, -3) << c.name;
        EXPECT_EQ(err().lastAction, -3) << c.name;  // the failed frame's own record came first
        EXPECT_STREQ(err().errFunc, c.func) << c.name;
        EXPECT_STREQ(err().errMsg, c.msg) << c.name;
        EXPECT_STREQ(err().varName, "((void *)0)") << c.name;
        EXPECT_EQ(dev.devStateInfo.cpuState.cpu[0].enabled, 0) << c.name;
        EXPECT_EQ(dev.devStateInfo.cpuState.cpu[1].enabled, 0) << c.name;
        EXPECT_EQ(dev.devStateInfo.cpuState.profileAddress, c.profile) << c.name;
        EXPECT_EQ(dev.devStateInfo.cpuState.adcProfileAddress, c.adc) << c.name;
        // The failing frame and its one retry end the load: no hook call of any kind after them.
        const auto &calls = binding.calls();
        // The frames that passed, the failing one and its retry: for frame 6 that is 5 + 1 + 1 = 7
        // calls.
        ASSERT_EQ(calls.size(), c.frame + 1u) << c.name;
        for (const auto &call : calls) EXPECT_EQ(call.hook, Hook::SpiWrite) << c.name;
        // Indices start at 0, so frame - 1 is the failed attempt and frame is its retry, which
        // must carry the same argument.
        EXPECT_EQ(calls[c.frame].argument, calls[c.frame - 1].argument) << c.name;
        EXPECT_EQ(model.log().size(), c.frame - 1u) << c.name;
        // What did reach the chip begins with the register frames: image bytes 0-3, then 4-7.
        const uint8_t regs[8] = {0x9A, 0x9B, 0x9C, 0x9D, 0x96, 0x97, 0x98, 0x99};
        // The loop also stops at the end of the log: a failure at frame 1 leaves nothing to
        // compare, and one at frame 6 leaves five frames.
        for (size_t i = 0; i < 8 && i < model.log().size(); ++i)
            EXPECT_EQ(model.log()[i].out, (std::vector<uint8_t>{0x00, regs[i], ADRV9025_FW_bin[i]})) << c.name << i;
        EXPECT_EQ(model.mem(0x01018000, c.image_bytes), image(ADRV9025_FW_bin, 0, c.image_bytes)) << c.name;
        // The word after the committed part must be untouched. The last case has the whole image
        // in memory, so no image word follows.
        if (c.image_bytes < sizeof ADRV9025_FW_bin) {
            EXPECT_EQ(model.mem32(0x01018000 + c.image_bytes), 0u) << c.name;
        }
        // Nothing of the DPD core's image, no start.
        for (const auto &a : model.accesses()) EXPECT_FALSE(a.address >= 0x015F && a.address <= 0x0167) << c.name;
        EXPECT_EQ(model.mem(0x01000000, 8), std::vector<uint8_t>(8, 0)) << c.name;
        EXPECT_TRUE(writes_to(model, 0x008C).empty()) << c.name;
        EXPECT_EQ(model.boots(), 0) << c.name;
    }
}

TEST_F(Boot, StartWithoutAnImageWritesNothingAndClearsTheRecord) {
    // An old error with action -2 is planted so that the check below can tell a cleared record
    // from one that was never filled.
    adi_common_ErrorReport(&dev, ERRSRC_API, 1, -2, "f", "g", 1, ADRV_NO_VAR, "earlier");
    EXPECT_EQ(adi_adrv9025_CpuStart(&dev), 0);
    EXPECT_EQ(err().newAction, 0);
    EXPECT_TRUE(model.log().empty());
}

TEST_F(Boot, FromOpenToAStartedCpuWithVerifiedChecksums) {
    load_and_start();
    const uint64_t t0 = now();
    EXPECT_EQ(adi_adrv9025_CpuStartStatusCheck(&dev, 1000000), 0) << err().errMsg;
    // 0xB is bits 0x1, 0x2 and 0x8. The stream load sets 0x2 and a passed start check sets 0x8;
    // 0x4, which marks a start accepted on status 9, stays clear.
    EXPECT_EQ(dev.devStateInfo.devState, 0xBu);
    EXPECT_EQ(dev.devStateInfo.initializedChannels, 0xF3FFu);
    EXPECT_EQ(model.mem(0x01018000, sizeof ADRV9025_FW_bin), image(ADRV9025_FW_bin, 0, sizeof ADRV9025_FW_bin));
    EXPECT_EQ(model.mem(0x01000000, sizeof ADRV9025_DPDCORE_FW_bin),
              image(ADRV9025_DPDCORE_FW_bin, 0, sizeof ADRV9025_DPDCORE_FW_bin));
    // The firmware's calculated checksum comes 300 ms after the boot: the read waits two 200 ms steps.
    EXPECT_EQ(binding.calls_of(Hook::Wait_us).back().argument, 200000u);
    EXPECT_GE(now() - t0, 400000000u);
    adrv9025_checksum_table table{};
    uint8_t valid = 0;
    EXPECT_EQ(adi_adrv9025_CpuChecksumTableGet(&dev, 0, &table, &valid), 0);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(table.words[0], table.words[1]);
    // The image carries its expected checksum in its last four bytes, and the calculated word has
    // to equal it.
    EXPECT_EQ(table.words[0], model.mem32(0x01018000 + sizeof ADRV9025_FW_bin - 4));
    EXPECT_EQ(table.extra[0], 0xA0);
    // Both profiles end in the CRC of what precedes it.
    const auto profile = model.mem(0x20028214, 1352);
    const auto adc = model.mem(0x2002875C, 684);
    // Reads a little-endian word: bytes 78 56 34 12 give 0x12345678. The top byte is widened to
    // unsigned before the shift, since as an int it could run into the sign bit.
    auto le = [](const std::vector<uint8_t> &v, size_t at) {
        return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
    };
    EXPECT_EQ(le(profile, 1348), bitwise_crc(std::vector<uint8_t>(profile.begin(), profile.begin() + 1348)));
    EXPECT_EQ(le(adc, 680), bitwise_crc(std::vector<uint8_t>(adc.begin(), adc.begin() + 680)));
}

// Each fault must give its own source, code, action and text. For boot statuses the code is
// 0x12020000 plus the status, so status 18 gives 0x12020012 and status 16 gives 0x12020010.
TEST_F(Boot, StartCheckFailures) {
    struct Case {
        const char *name;
        std::function<void(sim::Adrv9025Model &)> fault;
        int32_t source, code, action;
        const char *msg;
    } cases[] = {
        {"stuck powering up", [](auto &m) { m.force_boot_status(0); }, ERRSRC_DEVICE_HAL, 0x12020000, -4,
         "CpuBootStatus_e: 1 - : CPU is stuck in Powerup mode"},
        {"status 18", [](auto &m) { m.force_boot_status(18); }, ERRSRC_CPU_BOOT_STATUS, 0x12020012, -2,
         "CpuBootStatus_e: CPU Unknown error during bootup"},
        {"status 2", [](auto &m) { m.force_boot_status(2); }, ERRSRC_CPU_BOOT_STATUS, 0x12020002, -2,
         "CpuBootStatus_e: 2 - CPU Firmware checksum error"},
        // The chip is reset (and the SPI set up again) before the report.
        {"status 16", [](auto &m) { m.force_boot_status(16); }, ERRSRC_CPU_BOOT_STATUS, 0x12020010, -6,
         "CpuBootStatus_e: 16 - LDO Configured Incorrectly"},
        {"checksum never computed", [](auto &m) { m.set_checksum_never_set(true); }, ERRSRC_CPU_BOOT, 3, -2,
         "Checksum is invalid"},
        // The read reports "FW checksum is invalid"; the check re-reports the same action with its text.
        {"wrong stored checksum", [](auto &m) { m.set_wrong_stored_checksum(true); }, ERRSRC_API, 3, -2,
         "CpuStartStatusCheck Failed"},
        // One byte of the main CPU's image lands flipped (after the 22528 bytes of stream blobs).
        {"flipped image byte", [](auto &m) { m.flip_dma_byte(22528 + 5000); }, ERRSRC_API, 3, -2,
         "CpuStartStatusCheck Failed"},
    };
    for (const auto &c : cases) {
        model.reset();
        // Takes back what an earlier case forced: -1 means no forced status, so the checksum cases
        // boot normally and fail only at the checksum.
        model.force_boot_status(-1);
        model.set_checksum_never_set(false);
        model.set_wrong_stored_checksum(false);
        dev = adrv9025_device{};
        dev.halHandle = &model;
        // The fault has to be set before the load, because the flipped byte is counted along the
        // bytes sent during it: 22528 + 5000 is byte 5000 of the CPU image.
        c.fault(model);
        load_and_start();
        binding.clear_calls();
        const uint64_t t0 = now();
        EXPECT_EQ(adi_adrv9025_CpuStartStatusCheck(&dev, 1000000), c.action) << c.name;
        EXPECT_EQ(err().errSource, c.source) << c.name;
        EXPECT_EQ(err().errCode, c.code) << c.name;
        EXPECT_STREQ(err().errMsg, c.msg) << c.name;
        EXPECT_EQ(dev.devStateInfo.devState & 0x8, 0u) << c.name;
        if (std::string(c.name) == "stuck powering up") {
            // The 1000000 us timeout is spent in steps of 1000 us, hence 1000 waits, and one
            // second is 1000000000 ns on the virtual clock.
            EXPECT_EQ(binding.calls_of(Hook::Wait_us).size(), 1000u);
            EXPECT_GE(now() - t0, 1000000000u);
        }
        if (std::string(c.name) == "checksum never computed") {
            size_t long_waits = 0;
            // The comparison adds 1 for each 200 ms wait and 0 for the shorter poll waits. Forty
            // of them mean the read gives up after 8 seconds.
            for (const auto &w : binding.calls_of(Hook::Wait_us)) long_waits += w.argument == 200000;
            EXPECT_EQ(long_waits, 40u);
        }
    }
}

TEST_F(Boot, ChecksumReadNamesTheFirmwareMismatch) {
    model.set_wrong_stored_checksum(true);
    load_and_start();
    // One second is well past the 300 ms the firmware needs for its checksum, so the read finds a
    // finished value.
    platform->clock().advance(1000000000);
    adrv9025_checksum_table table{};
    uint8_t valid = 0;
    EXPECT_EQ(adi_adrv9025_CpuChecksumTableGet(&dev, 0, &table, &valid), -2);
    // valid tells that a checksum was computed, not that it matches; the mismatch is reported
    // through the return value and the error record.
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(err().errSource, ERRSRC_CPU_BOOT);
    EXPECT_STREQ(err().varName, "calculatedChecksum");
    EXPECT_STREQ(err().errMsg, "FW checksum is invalid");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuChecksumTableGet(&dev, 1, &table, &valid), -2);
    EXPECT_STREQ(err().errMsg, "This function can only be called for CPU-C");
}

TEST_F(Boot, UnsettledStatusUsesUpPollsWithoutWaits) {
    load_and_start();
    platform->clock().advance(1000000000);  // booted, checksums written
    // From here on the status register does not read steadily, so the check cannot settle on a
    // value. The 10000 us timeout is short, which keeps the number of polls small.
    model.set_flicker(0x00D3, true);
    binding.clear_calls();
    EXPECT_EQ(adi_adrv9025_CpuStartStatusCheck(&dev, 10000), 0);
    size_t poll_waits = 0;
    for (const auto &w : binding.calls_of(Hook::Wait_us)) poll_waits += w.argument == 1000;
    EXPECT_EQ(poll_waits, 1u);  // only after the first read, which saw 0
    EXPECT_EQ(dev.devStateInfo.devState & 0x8, 0x8u);  // polls used up: the checksums decide
}

TEST_F(Boot, StatusNineIsTakenAsStartedOnce) {
    model.force_boot_status(9);
    load_and_start();
    EXPECT_EQ(adi_adrv9025_CpuStartStatusCheck(&dev, 1000000), 0);
    // The first check returns success on status 9 but sets only 0x4. The second finds that mark
    // and sets 0x8 as well, which is why the mask covers both bits.
    EXPECT_EQ(dev.devStateInfo.devState & 0xC, 0x4u);
    // Drops the waits of the load and the first check, so the count below belongs to the second
    // check alone.
    binding.clear_calls();
    EXPECT_EQ(adi_adrv9025_CpuStartStatusCheck(&dev, 1000000), 0);
    EXPECT_EQ(dev.devStateInfo.devState & 0xC, 0xCu);
    EXPECT_EQ(binding.calls_of(Hook::Wait_us).size(), 1001u);  // every poll waited, no checksum read
}

TEST_F(Boot, BadProfileChecksumEndsWithStatusFive) {
    const adrv9025_init_settings init = tamlo_test::adrv9025_profile_4ch();
    ASSERT_EQ(adi_adrv9025_Initialize(&dev, &init), 0);
    ASSERT_EQ(adi_adrv9025_StreamImageLoad(&dev, nullptr), 0);
    ASSERT_EQ(adi_adrv9025_CpuImageLoad(&dev, nullptr), 0);
    // The addresses are taken from the state after the image load, which is what fills them in.
    // Writing the profiles straight to memory bypasses the upload, so the stored CRC is under the
    // test's control.
    place_profiles(dev.devStateInfo.cpuState.profileAddress, dev.devStateInfo.cpuState.adcProfileAddress);
    // The pattern byte at offset 100 is 100 * 13 + 1 = 1301, or 0x15 in the low byte, so 0x5A
    // really changes it while the stored CRC stays as it was.
    model.set_mem(dev.devStateInfo.cpuState.profileAddress + 100, {0x5A});  // one byte off
    // The start itself succeeds; the bad profile shows only in the boot status, read by the check
    // that follows.
    ASSERT_EQ(adi_adrv9025_CpuStart(&dev), 0);
    EXPECT_EQ(adi_adrv9025_CpuStartStatusCheck(&dev, 1000000), -2);
    EXPECT_EQ(err().errCode, 0x12020005);
    EXPECT_STREQ(err().errMsg, "CpuBootStatus_e: 5 - Device profile checksum error");
}

}  // namespace
