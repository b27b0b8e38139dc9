// Register access: the bytes of each transaction, the retry, the buffer limits and every refusal.
#include <cstring>
#include <functional>

#include "adrv9025/regs/spi_access.h"
#include "regs_fixture.h"

namespace {

using Spi = RegsTest;
using Frames = std::vector<std::vector<uint8_t>>;

TEST_F(Spi, SingleRegisterTransactions) {
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0x111, 0x08), 0);
    hal.registers[0x6A8E] = 0x5C;
    uint8_t v = 0;
    EXPECT_EQ(adi_adrv9025_SpiByteRead(&dev, 0x6A8E, &v), 0);
    EXPECT_EQ(v, 0x5C);
    // Bit 15 of an address is not sent: the 15-bit address space wraps.
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0xFFFF, 0x01), 0);
    // A frame is the high address byte, the low address byte and the data. A read sets bit 15,
    // turning 0x6A8E into EA 8E; a write must have it clear, or 0xFFFF would go out as a read of
    // 0x7FFF.
    EXPECT_EQ(hal.frames(), (Frames{hex("01 11 08"), hex("EA 8E 00"), hex("7F FF 01")}));
    EXPECT_FALSE(hal.calls[0].read);
    EXPECT_TRUE(hal.calls[1].read);
    // The hook must receive the device's own halHandle, since that is how a platform tells its
    // devices apart.
    EXPECT_EQ(hal.calls[0].handle, &handle_token);
}

TEST_F(Spi, FieldWriteMaskedOrOnTheHost) {
    cache().HW_RMW_Enabled = 1;
    EXPECT_EQ(adi_adrv9025_SpiFieldWrite(&dev, 0x111, 3, 0x30, 4), 0);
    // A whole-byte mask is a plain write even with masked writes available.
    EXPECT_EQ(adi_adrv9025_SpiFieldWrite(&dev, 0x111, 0x5A, 0xFF, 0), 0);
    cache().HW_RMW_Enabled = 0;
    hal.registers[0x111] = 0xC5;
    EXPECT_EQ(adi_adrv9025_SpiFieldWrite(&dev, 0x111, 3, 0x30, 4), 0);
    // The masked form carries address 0x0111 low byte first, then mask 0x30 and value 3 << 4 =
    // 0x30. On the host path 0xC5 & ~0x30 stays 0xC5, and adding 0x30 gives 0xF5.
    EXPECT_EQ(hal.frames(), (Frames{hex("00 FF 11 01 00 01 01 01 30 01 02 30"), hex("01 11 5A"),
                                    hex("81 11 30"),  // the host read sends the new bits as its third byte
                                    hex("01 11 F5")}));
}

TEST_F(Spi, FieldReadShiftsByTheLowNibbleOfTheStartBit) {
    hal.registers[0x1234] = 0xB6;
    uint8_t v = 0;
    // 0xB6 & 0x70 is 0x30, and the low nibble of 4 | 0xC0 is 4, so the result is 3. Shifting by
    // the whole start value would lose the field.
    EXPECT_EQ(adi_adrv9025_SpiFieldRead(&dev, 0x1234, &v, 0x70, 4 | 0xC0), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(hal.frames(), (Frames{hex("92 34 00")}));
}

TEST_F(Spi, PackerLimitsOneTransaction) {
    uint8_t buf[256];
    uint16_t n = 0;
    // The packer appends at n and moves it on, so repeated calls build one transaction. 85 plain
    // writes of 3 bytes fill 255 of the buffer's 256 bytes.
    for (int i = 0; i < 85; ++i) ASSERT_EQ(adi_adrv9025_SpiDataPack(&dev, buf, &n, 0x10, 0xFF, 1, 0), 0);
    EXPECT_EQ(n, 255);
    EXPECT_EQ(adi_adrv9025_SpiDataPack(&dev, buf, &n, 0x10, 0xFF, 1, 0), -3);
    // A refused write leaves n alone, so the bytes packed before it still form a complete
    // transaction.
    EXPECT_EQ(n, 255);
    EXPECT_EQ(err().errSource, ERRSRC_HAL);
    EXPECT_EQ(err().errCode, ERRCODE_HAL_BUFFER);
    EXPECT_STREQ(err().errMsg, "Buffer size Exceeded error");

    adi_common_ErrorClear(&dev);
    cache().HW_RMW_Enabled = 1;
    n = 0;
    // A partial mask costs 12 bytes, so 21 writes make 252 and a 22nd would need 264.
    for (int i = 0; i < 21; ++i) ASSERT_EQ(adi_adrv9025_SpiDataPack(&dev, buf, &n, 0x10, 0x0F, 1, 0), 0);
    EXPECT_EQ(n, 252);
    EXPECT_EQ(adi_adrv9025_SpiDataPack(&dev, buf, &n, 0x10, 0x0F, 1, 0), -3);

    // A masked write needs the chip's masked-write registers; the read flag's lowest bit only counts.
    adi_common_ErrorClear(&dev);
    cache().HW_RMW_Enabled = 0;
    n = 0;
    // The record had to be cleared first: the -3 from the full buffer outranks this -2 and would
    // hide it.
    EXPECT_EQ(adi_adrv9025_SpiDataPack(&dev, buf, &n, 0x10, 0x0F, 1, 0), -2);
    EXPECT_EQ(err().errSource, ERRSRC_DEVICE_HAL);
    EXPECT_STREQ(err().varName, "device->common.cacheInfo.HW_RMW_Enabled");
    adi_common_ErrorClear(&dev);
    // The read flag is 2, whose lowest bit is 0, so this is packed as a write: the address stays
    // 01 23 and does not become 81 23.
    EXPECT_EQ(adi_adrv9025_SpiDataPack(&dev, buf, &n, 0x0123, 0xFF, 0x44, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), hex("01 23 44"));
    EXPECT_EQ(adi_adrv9025_SpiDataPack(&dev, nullptr, &n, 0, 0xFF, 0, 0), -2);
    EXPECT_STREQ(err().varName, "wrData");
    // No clear is needed between these two checks, because an equal action replaces the record and
    // varName follows the latest call.
    EXPECT_EQ(adi_adrv9025_SpiDataPack(&dev, buf, nullptr, 0, 0xFF, 0, 0), -2);
    EXPECT_STREQ(err().varName, "numWrBytes");
    EXPECT_TRUE(hal.calls.empty());
}

TEST_F(Spi, MultiAccessTransactions) {
    const uint16_t addr[] = {0x0BB, 0x0BC, 0x4321};
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(adi_adrv9025_SpiBytesWrite(&dev, addr, data, 3), 0);
    EXPECT_EQ(adi_adrv9025_SpiBytesWrite(&dev, addr, data, 0), 0);  // still one call, empty
    cache().HW_RMW_Enabled = 1;
    // The mask byte of an entry picks its form. 0x01110330 has mask 0x03 and becomes a 12-byte
    // masked write; 0x2000FF7E has mask 0xFF and becomes the 3 bytes 20 00 7E. The value byte is
    // sent as it stands, with no further shift.
    const uint32_t entries[] = {0x01110330, 0x2000FF7E};
    EXPECT_EQ(adi_adrv9025_SpiCacheWrite(&dev, entries, 2), 0);
    // The word is split most significant byte first over rising addresses: 0x0BB gets 20, 0x0BC
    // gets 02, 0x0BD gets 80 and 0x0BE gets 00.
    EXPECT_EQ(adi_adrv9025_SpiDmaWordWrite(&dev, 0x20028000, 0x0BB), 0);
    EXPECT_EQ(hal.frames(), (Frames{hex("00 BB 01 00 BC 02 43 21 03"), {}, hex("00 FF 11 01 00 01 01 01 03 01 02 30 20 00 7E"),
                                    hex("00 BB 20 00 BC 02 00 BD 80 00 BE 00")}));

    // 86 pairs fill no transaction: the buffer error, nothing sent.
    hal.calls.clear();
    std::vector<uint16_t> many_addr(86, 0x10);
    std::vector<uint8_t> many_data(86, 0);
    // 86 pairs need 258 bytes. The call does not split them or send the 85 that would fit, so a
    // caller with more data must divide it beforehand.
    EXPECT_EQ(adi_adrv9025_SpiBytesWrite(&dev, many_addr.data(), many_data.data(), 86), -3);
    EXPECT_STREQ(err().errMsg, "Buffer size Exceeded error");
    EXPECT_TRUE(hal.calls.empty());

    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_SpiBytesWrite(&dev, nullptr, data, 1), -2);
    EXPECT_STREQ(err().varName, "addr");
    EXPECT_EQ(adi_adrv9025_SpiBytesWrite(&dev, addr, nullptr, 1), -2);
    EXPECT_STREQ(err().varName, "data");
    EXPECT_EQ(adi_adrv9025_SpiCacheWrite(&dev, nullptr, 1), -2);
    EXPECT_STREQ(err().varName, "wrCache");
    EXPECT_STREQ(err().errMsg, "NULL Pointer passed");
    EXPECT_TRUE(hal.calls.empty());
}

TEST_F(Spi, CacheReadGivesTheReceivedBytesOnlyOnSuccess) {
    hal.registers[0x0012] = 0x34;
    hal.registers[0x6A00] = 0x77;
    const uint32_t entries[] = {0x00120000, 0x6A00FF05};
    // The output needs 3 bytes per entry, not one: the whole reply is copied, and the register
    // value is the third byte of its group.
    uint8_t out[6];
    EXPECT_EQ(adi_adrv9025_SpiCacheRead(&dev, entries, out, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), hex("00 00 34 00 00 77"));
    // The mask and value bytes of an entry play no part in a read: 0x6A00FF05 goes out as EA 00
    // 00.
    EXPECT_EQ(hal.frames(), (Frames{hex("80 12 00 EA 00 00")}));

    std::memset(out, 0xEE, sizeof out);
    hal.read_results = {4, 4};
    EXPECT_EQ(adi_adrv9025_SpiCacheRead(&dev, entries, out, 2), -3);
    // The 0xEE fill shows that a failed read copies nothing, not even part of a reply.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), hex("EE EE EE EE EE EE"));
}

TEST_F(Spi, StreamingWrite) {
    dev.spiSettings.enSpiStreaming = 1;
    const uint8_t data[] = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(adi_adrv9025_SpiDmaWordWriteStream(&dev, data, 8, 0x0BF), 0);
    // A streamed word is one 6-byte transaction, the address once and then four data bytes. The
    // source bytes are taken in reverse within a word, so 0 1 2 3 goes out as 03 02 01 00, and
    // both words use the same address.
    EXPECT_EQ(hal.frames(), (Frames{hex("00 BF 03 02 01 00"), hex("00 BF 07 06 05 04")}));

    // Streaming has to be enabled, and the count must be a non-zero multiple of 4. These checks
    // come before the first transaction, so a refused call sends no partial data.
    struct Case {
        uint8_t streaming;
        uint32_t count;
        const char *var, *msg;
    } refusals[] = {
        {0, 8, "device->spiSettings.enSpiStreaming", "Please enable spi streaming prior calling this function\n"},
        {1, 6, "count", "This function only supports full dma word transfers \n"},
        {1, 0, "count", "This function only supports full dma word transfers \n"},
    };
    for (const auto &c : refusals) {
        hal.calls.clear();
        adi_common_ErrorClear(&dev);
        dev.spiSettings.enSpiStreaming = c.streaming;
        EXPECT_EQ(adi_adrv9025_SpiDmaWordWriteStream(&dev, data, c.count, 0x0BF), -2) << c.count;
        EXPECT_EQ(err().errSource, ERRSRC_API);
        EXPECT_STREQ(err().varName, c.var);
        EXPECT_STREQ(err().errMsg, c.msg);
        EXPECT_TRUE(hal.calls.empty());
    }
    // A pending error stops the stream before its first transaction.
    adi_common_ErrorClear(&dev);
    dev.spiSettings.enSpiStreaming = 1;
    pend(-3);
    EXPECT_EQ(adi_adrv9025_SpiDmaWordWriteStream(&dev, data, 8, 0x0BF), -3);
    EXPECT_TRUE(hal.calls.empty());
    // A failing word stops the stream after its retry.
    adi_common_ErrorClear(&dev);
    // The first word succeeds; the second fails, as does its retry, which makes three calls. The
    // first word has already reached the chip when the call returns -3.
    hal.write_results = {0, 6, 6};
    EXPECT_EQ(adi_adrv9025_SpiDmaWordWriteStream(&dev, data, 8, 0x0BF), -3);
    EXPECT_EQ(hal.calls.size(), 3u);
    EXPECT_EQ(err().errCode, 6);
}

TEST_F(Spi, RetryResendsTheBytesAsBuilt) {
    // The hook receives into its buffer and fails once: the retry still sends the original bytes.
    hal.scribble = true;
    hal.write_results = {5};
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 0x111, 0x08), 0);
    EXPECT_EQ(hal.frames(), (Frames{hex("01 11 08"), hex("01 11 08")}));
    // A failure cured by the retry leaves no trace in the record.
    EXPECT_EQ(err().errCode, 0);

    hal.calls.clear();
    cache().HW_RMW_Enabled = 1;
    hal.write_results = {5};
    // The masked form is checked too, since a damaged resend could set the wrong address, mask or
    // value in the chip's masked-write registers.
    EXPECT_EQ(adi_adrv9025_SpiFieldWrite(&dev, 0x111, 3, 0x30, 4), 0);
    ASSERT_EQ(hal.calls.size(), 2u);
    EXPECT_EQ(hal.calls[0].tx, hal.calls[1].tx);
    EXPECT_EQ(hal.calls[1].tx, hex("00 FF 11 01 00 01 01 01 30 01 02 30"));
}

TEST_F(Spi, HookFailingTwiceRecordsTheLastResult) {
    struct Case {
        const char *name;
        std::function<int32_t(adrv9025_device *)> call;
        bool read_fails;  // which hook fails
        int32_t source, action;
        const char *msg;
    } cases[] = {
        {"ByteWrite", [](adrv9025_device *d) { return adi_adrv9025_SpiByteWrite(d, 1, 2); }, false, ERRSRC_HAL, -3,
         "SPI write error"},
        {"ByteRead", [](adrv9025_device *d) { uint8_t v; return adi_adrv9025_SpiByteRead(d, 1, &v); }, true,
         ERRSRC_HAL, -3, "SPI write error"},
        {"BytesWrite",
         [](adrv9025_device *d) {
             const uint16_t a = 1;
             const uint8_t v = 2;
             return adi_adrv9025_SpiBytesWrite(d, &a, &v, 1);
         },
         false, ERRSRC_HAL, -3, "SPI write error"},
        {"CacheWrite", [](adrv9025_device *d) { const uint32_t e = 0x0001FF02; return adi_adrv9025_SpiCacheWrite(d, &e, 1); },
         false, ERRSRC_HAL, -3, "SPI write error"},
        {"CacheRead",
         [](adrv9025_device *d) {
             const uint32_t e = 0x00010000;
             uint8_t out[3];
             return adi_adrv9025_SpiCacheRead(d, &e, out, 1);
         },
         true, ERRSRC_HAL, -3, "SPI write error"},
        {"DmaWordWrite", [](adrv9025_device *d) { return adi_adrv9025_SpiDmaWordWrite(d, 1, 0x0BB); }, false,
         ERRSRC_BITFIELD, -3, "SPI write error"},
        {"DmaWordWriteStream",
         [](adrv9025_device *d) {
             // Set on the case's own device, because the streaming call refuses to run without it.
             d->spiSettings.enSpiStreaming = 1;
             const uint8_t w[4] = {1, 2, 3, 4};
             return adi_adrv9025_SpiDmaWordWriteStream(d, w, 4, 0x0BF);
         },
         false, ERRSRC_API, -3, "SPI write error"},
        {"FieldWrite masked",
         [](adrv9025_device *d) {
             d->common.cacheInfo.HW_RMW_Enabled = 1;
             return adi_adrv9025_SpiFieldWrite(d, 1, 1, 0x02, 1);
         },
         false, ERRSRC_HAL, -3, "SPI write error"},
        {"FieldWrite host read", [](adrv9025_device *d) { return adi_adrv9025_SpiFieldWrite(d, 1, 1, 0x02, 1); }, true,
         ERRSRC_HAL, -3, "SPI read error"},
        {"FieldWrite host write", [](adrv9025_device *d) { return adi_adrv9025_SpiFieldWrite(d, 1, 1, 0x02, 1); },
         false, ERRSRC_HAL, -3, "SPI write error"},
        {"FieldRead", [](adrv9025_device *d) { uint8_t v; return adi_adrv9025_SpiFieldRead(d, 1, &v, 1, 0); }, true,
         ERRSRC_HAL, -4, "SPI write error"},
    };
    // The hook answers 5 and then 7, and the record must hold the 7 from the retry. The error
    // source depends on the function: the single DMA word reports ERRSRC_BITFIELD, the stream
    // ERRSRC_API and the rest ERRSRC_HAL. A failed field read gives -4, the others -3.
    for (const auto &c : cases) {
        // A new device per case keeps the pending error, the streaming flag and the masked-write
        // flag of one case out of the next.
        adrv9025_device d{};
        d.halHandle = &handle_token;
        hal.calls.clear();
        (c.read_fails ? hal.read_results : hal.write_results) = {5, 7};
        EXPECT_EQ(c.call(&d), c.action) << c.name;
        EXPECT_EQ(d.common.error.errCode, 7) << c.name;
        EXPECT_EQ(d.common.error.errSource, c.source) << c.name;
        EXPECT_STREQ(d.common.error.errMsg, c.msg) << c.name;
        // With both lists empty the hooks would succeed, so the failure of the second call below
        // can come from the pending record alone.
        hal.read_results.clear();
        hal.write_results.clear();
        // Once pending, the error blocks the next try before any traffic.
        hal.calls.clear();
        EXPECT_EQ(c.call(&d), c.action) << c.name;
        EXPECT_TRUE(hal.calls.empty()) << c.name;
    }
}

TEST_F(Spi, HookResultsOfZeroOrLessAreSuccess) {
    hal.write_results = {-1, -1};
    // The record ignores codes of zero or less, so the caller gets 0 even though both tries
    // answered -1.
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 1, 2), 0);
    EXPECT_EQ(hal.calls.size(), 2u);  // any non-zero result is retried; -1 is never recorded
    EXPECT_EQ(err().errCode, 0);
}

TEST_F(Spi, WriteOnlyModeRefusesReads) {
    cache().wrOnly = 1;
    uint8_t v = 0x42;
    EXPECT_EQ(adi_adrv9025_SpiByteRead(&dev, 1, &v), -2);
    // The caller's value survives a refused read.
    EXPECT_EQ(v, 0x42);
    EXPECT_EQ(err().errSource, ERRSRC_DEVICE_HAL);
    EXPECT_STREQ(err().varName, "device->common.cacheInfo.wrOnly");
    EXPECT_STREQ(err().errMsg, "Read Operations cannot be called when wrOnly is enabled");
    EXPECT_EQ(adi_adrv9025_SpiFieldRead(&dev, 1, &v, 1, 0), -2);
    const uint32_t e = 0x00010000;
    uint8_t out[3];
    EXPECT_EQ(adi_adrv9025_SpiCacheRead(&dev, &e, out, 1), -2);
    // Masked writes are off here, so a partial field would need a host read and is refused with a
    // text of its own.
    EXPECT_EQ(adi_adrv9025_SpiFieldWrite(&dev, 1, 1, 1, 0), -2);
    EXPECT_STREQ(err().errMsg, "Cannot write to spi field when wrOnly is true and HW_RMW is not enabled");
    // A more negative pending action is returned and kept.
    adi_common_ErrorClear(&dev);
    pend(-3);
    // The refusal's -2 is milder than the pending -3, so neither the return value nor the text
    // mentions write-only mode.
    EXPECT_EQ(adi_adrv9025_SpiByteRead(&dev, 1, &v), -3);
    EXPECT_STREQ(err().errMsg, "earlier failure");
    EXPECT_TRUE(hal.calls.empty());
    // Writes still go out in write-only mode.
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(&dev, 1, 2), 0);
    EXPECT_EQ(hal.calls.size(), 1u);
}

TEST_F(Spi, NullArgumentsAndNullDevice) {
    EXPECT_EQ(adi_adrv9025_SpiByteRead(&dev, 1, nullptr), -2);
    EXPECT_STREQ(err().varName, "readData");
    EXPECT_EQ(adi_adrv9025_SpiFieldRead(&dev, 1, nullptr, 1, 0), -2);
    EXPECT_STREQ(err().varName, "fieldVal");
    const uint32_t e = 0;
    // With both pointers null the record names rdCache, so the entry list is reported ahead of the
    // output buffer.
    EXPECT_EQ(adi_adrv9025_SpiCacheRead(&dev, nullptr, nullptr, 1), -2);
    EXPECT_STREQ(err().varName, "rdCache");
    EXPECT_EQ(adi_adrv9025_SpiCacheRead(&dev, &e, nullptr, 1), -2);
    EXPECT_STREQ(err().varName, "readData");
    // Streaming is off here, yet the record names data: the null pointer is reported rather than
    // the missing setting.
    EXPECT_EQ(adi_adrv9025_SpiDmaWordWriteStream(&dev, nullptr, 4, 0), -2);
    EXPECT_STREQ(err().varName, "data");
    EXPECT_EQ(err().errSource, ERRSRC_API);
    EXPECT_EQ(err().errCode, ERRCODE_NULL_PARAM);
    // Without a device there is no record to fill, so the -2 is the caller's sole sign of the
    // failure.
    EXPECT_EQ(adi_adrv9025_SpiByteWrite(nullptr, 1, 2), -2);
    EXPECT_EQ(adi_adrv9025_HwVerify(nullptr), -2);
    EXPECT_TRUE(hal.calls.empty());
    adi_common_ErrorClear(&dev);
    hal.verify_result = 2;
    // The verify result is a warning, which a pending error would outrank; the clear above lets it
    // become the returned action.
    EXPECT_EQ(adi_adrv9025_HwVerify(&dev), ACT_WARN_HW_VERIFY);
}

}  // namespace
