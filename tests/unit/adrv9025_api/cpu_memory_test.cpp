// The CPU memory window: transactions, paths by alignment and mode, address checks, streaming.
#include "adrv9025/regs/spi_access.h"
#include "cpu_fixture.h"
#include "support/adrv9025_recording_hal.h"

namespace {

using CpuMemory = CpuTest;

TEST_F(CpuMemory, WordWriteWithAutoIncrement) {
    const std::vector<uint8_t> data = hexbytes("11 22 33 44 55 66 77 88");
    EXPECT_EQ(adi_adrv9025_CpuMemWrite(&dev, 0x20028000, data.data(), 8, true), 0);
    EXPECT_EQ(frames(), want({"00 BA 4A", "00 BB 20 00 BC 02 00 BD 80 00 BE 00",
                              "00 BF 44 00 C0 33 00 C1 22 00 C2 11 00 BF 88 00 C0 77 00 C1 66 00 C2 55",
                              // back to read mode at the last address written
                              "00 BA CA", "00 BB 20 00 BC 02 00 BD 80 00 BE 07"}));
    EXPECT_EQ(model.mem(0x20028000, 8), data);
}

TEST_F(CpuMemory, ControlByteFollowsTheAddress) {
    struct Case {
        uint32_t address;
        bool write, autoinc;
        uint32_t count;
        const char *control;
    } cases[] = {
        {0x01000000, true, true, 4, "00 BA 0B"},    // CPU 1 program, words
        {0x01018000, true, true, 4, "00 BA 0A"},    // CPU 0 program
        {0x20000000, true, false, 4, "00 BA 49"},   // CPU 1 data, no auto-increment
        {0x20028210, false, true, 4, "00 BA C2"},   // CPU 0 exception word, read
        {0x20000000, false, true, 4, "00 BA C3"},   // CPU 1 exception word, read
        {0x20028001, true, true, 3, "00 BA 42"},    // unaligned: byte mode
    };
    for (const auto &c : cases) {
        model.clear_log();
        uint8_t buf[4] = {1, 2, 3, 4};
        const int32_t r = c.write ? adi_adrv9025_CpuMemWrite(&dev, c.address, buf, c.count, c.autoinc)
                                  : adi_adrv9025_CpuMemRead(&dev, c.address, buf, c.count, c.autoinc);
        EXPECT_EQ(r, 0) << std::hex << c.address;
        ASSERT_FALSE(model.log().empty());
        EXPECT_EQ(model.log()[0].out, hexbytes(c.control)) << std::hex << c.address;
    }
}

TEST_F(CpuMemory, EveryPathWritesAndReadsTheSameBytes) {
    struct Case {
        uint32_t address, count;
        bool autoinc;
        size_t data_frames;  // transactions carrying data
    } cases[] = {
        {0x20028000, 6, true, 6},      // not whole words: byte by byte
        {0x20028000, 8, true, 1},      // words, pairs batched
        {0x20028000, 8, false, 4},     // words, address rewritten after each
        {0x20028003, 5, false, 10},    // bytes, address rewritten after each
        {0x20028000, 344, true, 5},    // 344 pairs: 85, 85, 85, 85, 4
        {0x20028000, 340, true, 4},    // 340 pairs: four full transactions, no empty rest
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> data(c.count);
        for (uint32_t i = 0; i < c.count; ++i) data[i] = static_cast<uint8_t>(0x30 + i * 7);
        model.clear_log();
        ASSERT_EQ(adi_adrv9025_CpuMemWrite(&dev, c.address, data.data(), c.count, c.autoinc), 0) << c.count;
        // Set-up (2), data, closing set-up (2).
        EXPECT_EQ(model.log().size(), 4 + c.data_frames) << c.count << (c.autoinc ? " auto" : "");
        EXPECT_EQ(model.mem(c.address, c.count), data);
        std::vector<uint8_t> back(c.count, 0xEE);
        ASSERT_EQ(adi_adrv9025_CpuMemRead(&dev, c.address, back.data(), c.count, c.autoinc), 0);
        EXPECT_EQ(back, data) << c.count;
    }
}

TEST_F(CpuMemory, AddressChecks) {
    struct Case {
        uint32_t address, count;
        bool valid;
    } cases[] = {
        {0x01018000, 0x38000, true},   // CPU 0 program, whole
        {0x0104FFFC, 8, false},        // program into the gap
        {0x2004FFFC, 4, true},         // last word of CPU 0 data
        {0x2004FFFC, 5, false},
        {0x20027FFC, 8, false},        // CPU 1 data into CPU 0 data: two memories
        {0x01017FFC, 8, false},        // CPU 1 program into CPU 0 program
        {0x20000000, 0x28000, true},   // CPU 1 data, whole
        {0x2004FFF0, 0xFFFFFFF0u, false},  // a count that would wrap the address
        {0x00000000, 4, false},
    };
    const adrv9025_cpu_state &s = dev.devStateInfo.cpuState;
    for (const auto &c : cases)
        EXPECT_EQ(adrv9025_CpuValidateMemoryAddr(&s, c.address, c.count), c.valid) << std::hex << c.address << " " << c.count;

    uint8_t b[8] = {};
    EXPECT_EQ(adi_adrv9025_CpuMemWrite(&dev, 0x0104FFFC, b, 8, true), -2);
    EXPECT_STREQ(err().errMsg, "Invalid CPU Memory Address");
    EXPECT_STREQ(err().varName, "address");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuMemWrite(&dev, 0x20028000, b, 0, true), -2);
    EXPECT_STREQ(err().errMsg, "byteCount is zero");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuMemRead(&dev, 0x20028000, nullptr, 4, true), -2);
    EXPECT_STREQ(err().errMsg, "NULL Pointer passed");
    EXPECT_TRUE(model.log().empty());
}

TEST_F(CpuMemory, FailedTransferIsReportedByTheCaller) {
    uint8_t b[4] = {1, 2, 3, 4};
    binding.fail_next(sim::Adrv9025HalBinding::Hook::SpiWrite, 2, 5);
    EXPECT_EQ(adi_adrv9025_CpuMemWrite(&dev, 0x20028000, b, 4, true), -3);
    EXPECT_EQ(err().errSource, ERRSRC_API);
    EXPECT_EQ(err().errCode, ERRCODE_API_FAIL);
    EXPECT_STREQ(err().errMsg, "CpuMemWrite failed during DMA transaction");
    adi_common_ErrorClear(&dev);
    binding.fail_next(sim::Adrv9025HalBinding::Hook::SpiRead, 2, 5);
    EXPECT_EQ(adi_adrv9025_CpuMemRead(&dev, 0x20028000, b, 4, true), -3);
    EXPECT_STREQ(err().errMsg, "adrv9025_CpuDmaMemRead() failed during DMA transaction");
}

TEST_F(CpuMemory, SpiConfigurationRegisters) {
    const adrv9025_spi_settings board = {1, 0, 0, 1, 1};
    EXPECT_EQ(adrv9025_SpiCfgSet(&dev, &board), 0);
    const adrv9025_spi_settings other = {0, 1, 1, 0, 0};
    EXPECT_EQ(adrv9025_SpiCfgSet(&dev, &other), 0);
    faults.clear();  // the second set switches streaming on, which the model refuses
    EXPECT_EQ(frames(), want({"00 00 18", "00 10 01", "00 01 80", "00 00 66", "00 10 00", "00 01 00"}));
    model.clear_log();
    const adrv9025_spi_settings bad = {1, 0, 0, 1, 2};
    EXPECT_EQ(adrv9025_SpiCfgSet(&dev, &bad), -2);
    EXPECT_STREQ(err().errMsg, "Invalid Cmos Pad Drive Strength\n");
    EXPECT_STREQ(err().varName, "spi->cmosPadDrvStrength");
    EXPECT_TRUE(model.log().empty());
}

// Streaming is never on with the board; its transactions are checked at the hook.
TEST(CpuMemoryStreaming, WordsGoAsStreamingTransactionsAndAFailureLeavesStreaming) {
    sim::PlatformScope platform;
    tamlo_test::RecordingHal hal;
    int token = 0;
    adrv9025_device dev{};
    dev.halHandle = &token;
    adrv9025_CpuInitialize(&dev);
    dev.spiSettings = {1, 1, 0, 1, 1};
    const std::vector<uint8_t> data = hexbytes("11 22 33 44 55 66 77 88");
    EXPECT_EQ(adi_adrv9025_CpuMemWrite(&dev, 0x20028000, data.data(), 8, true), 0);
    ASSERT_EQ(hal.calls.size(), 6u);
    EXPECT_EQ(hal.calls[2].tx, hexbytes("00 BF 44 33 22 11"));
    EXPECT_EQ(hal.calls[3].tx, hexbytes("00 BF 88 77 66 55"));

    hal.calls.clear();
    EXPECT_EQ(adi_adrv9025_CpuMemWrite(&dev, 0x20028000, data.data(), 4, false), 0);
    ASSERT_EQ(hal.calls.size(), 6u);
    EXPECT_EQ(hal.calls[2].tx, hexbytes("00 BB 20 02 80 00"));
    EXPECT_EQ(hal.calls[3].tx, hexbytes("00 BF 44 33 22 11"));

    // The stream fails twice: streaming is switched off on the chip too, and the failure stays.
    hal.calls.clear();
    hal.write_results = {0, 0, 7, 7};
    EXPECT_EQ(adi_adrv9025_CpuMemWrite(&dev, 0x20028000, data.data(), 8, true), -3);
    EXPECT_EQ(dev.spiSettings.enSpiStreaming, 0);
    ASSERT_GE(hal.calls.size(), 7u);
    EXPECT_EQ(hal.calls[4].tx, hexbytes("00 00 18"));
    EXPECT_EQ(hal.calls[5].tx, hexbytes("00 10 01"));
    EXPECT_EQ(hal.calls[6].tx, hexbytes("00 01 80"));
    EXPECT_EQ(hal.calls.size(), 7u);  // nothing after the failure reaches the chip
    EXPECT_STREQ(dev.common.error.errMsg, "CpuMemWrite failed during DMA transaction");
    EXPECT_EQ(dev.common.error.newAction, -3);
}

}  // namespace
