// The bitfield frame: each write-cache state's traffic, the queue limits, the read paths.
#include "adrv9025/regs/bitfield.h"
#include "regs_fixture.h"

namespace {

using Frame = RegsTest;
using Frames = std::vector<std::vector<uint8_t>>;

// A read sets bit 15 of the address, so register 0x0200 goes out as 82 00. The host then clears
// the mask bits and puts in the shifted value: 0xF0 & ~0x04 is 0xF0, and with 1 << 2 it becomes
// 0xF4.
TEST_F(Frame, StateZeroIsAHostReadModifyWrite) {
    hal.registers[0x0200] = 0xF0;
    cache().HW_RMW_Enabled = 1;  // state 0 still reads and writes back
    EXPECT_EQ(adrv9025_BfFieldWrite(&dev, 0x0200, 1, 0x04, 2), 0);
    EXPECT_EQ(hal.frames(), (Frames{hex("82 00 00"), hex("02 00 F4")}));
    EXPECT_EQ(cache().wrCacheIdx, 0);
}

TEST_F(Frame, StateOneSendsOneMaskedWriteAtOnce) {
    cache().HW_RMW_Enabled = 1;
    EXPECT_EQ(adrv9025_BfWriteCacheEn(&dev, 1), 0);
    EXPECT_EQ(adrv9025_BfFieldWrite(&dev, 0x0200, 1, 0x04, 2), 0);
    EXPECT_EQ(adrv9025_BfFieldWrite(&dev, 0x0200, 0x3C, 0xFF, 0), 0);
    EXPECT_EQ(adrv9025_BfByteWrite(&dev, 0x0201, 0x11), 0);
    // The 12-byte masked write fills four chip registers in rising order: 0x00FF takes the low
    // address byte, 0x0100 the high one, 0x0101 the mask and 0x0102 the value already shifted (1
    // << 2 = 04). A field with mask 0xFF covers its register and goes out as a plain 3-byte write.
    EXPECT_EQ(hal.frames(), (Frames{hex("00 FF 00 01 00 02 01 01 04 01 02 04"), hex("02 00 3C"), hex("02 01 11")}));
    EXPECT_EQ(cache().wrCacheIdx, 0);
    EXPECT_EQ(cache().spiWrBufferCnt, 0);
    // Without masked writes state 1 reads and writes back like state 0.
    hal.calls.clear();
    cache().HW_RMW_Enabled = 0;
    EXPECT_EQ(adrv9025_BfFieldWrite(&dev, 0x0200, 1, 0x04, 2), 0);
    // The 04 written back also shows that hal.registers keeps its preset values: had the earlier
    // 3C been stored there, its other bits would have survived and the byte would be 3C.
    EXPECT_EQ(hal.frames(), (Frames{hex("82 00 00"), hex("02 00 04")}));
}

TEST_F(Frame, WriteOnlyModeRefusesHostFieldWritesButNotByteWrites) {
    cache().wrOnly = 1;
    // With masked writes off, a partial field needs a host read first, which write-only mode
    // forbids. A byte write needs no read and passes.
    EXPECT_EQ(adrv9025_BfFieldWrite(&dev, 0x0200, 1, 0x04, 2), -2);
    EXPECT_EQ(err().errSource, ERRSRC_BITFIELD);
    EXPECT_STREQ(err().varName, "device->common.cacheInfo.wrOnly");
    EXPECT_STREQ(err().errMsg, "Cannot write this field with manual RMW since wrOnly is true");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_BfByteWrite(&dev, 0x0200, 7), 0);
    EXPECT_EQ(hal.frames(), (Frames{hex("02 00 07")}));
    uint8_t v = 9;
    EXPECT_EQ(adrv9025_BfFieldRead(&dev, 0x0200, &v, 1, 0), -2);
    EXPECT_EQ(adrv9025_BfByteRead(&dev, 0x0200, &v, 0), -2);
    EXPECT_STREQ(err().errMsg, "Read Operations cannot be called when wrOnly is enabled");
    EXPECT_EQ(v, 9);
}

TEST_F(Frame, NullHandleByteWriteSendsNothingInStatesZeroAndOne) {
    dev.halHandle = nullptr;
    // Without a handle both direct states still return 0, so the return value alone does not tell
    // a caller that the byte reached the chip.
    for (uint8_t state : {0, 1}) {
        cache().wrCacheState = state;
        EXPECT_EQ(adrv9025_BfByteWrite(&dev, 0x0200, 7), 0) << int(state);
    }
    EXPECT_TRUE(hal.calls.empty());
}

TEST_F(Frame, StartBitAboveSevenFails) {
    EXPECT_EQ(adrv9025_BfFieldWrite(&dev, 0x0200, 1, 0x04, 8), ACT_ERR_BITFIELD);
    EXPECT_STREQ(err().errMsg, "startbit exceeded its max value of 7 ");
    EXPECT_TRUE(hal.calls.empty());
}

TEST_F(Frame, CachingNeedsMaskedWritesOrWriteOnlyMode) {
    // A refused state must leave the device in state 0, or later writes would be queued with no
    // way to send a partial field.
    for (uint8_t state : {2, 3, 8}) {
        adi_common_ErrorClear(&dev);
        EXPECT_EQ(adrv9025_BfWriteCacheEn(&dev, state), -2) << int(state);
        EXPECT_STREQ(err().errMsg, "Caching not available");
        EXPECT_EQ(cache().wrCacheState, 0);
    }
    adi_common_ErrorClear(&dev);
    cache().wrOnly = 1;
    // Write-only mode alone opens the cache, with masked writes still off. Choosing state 8 also
    // sets the merge depth to 1, so a field write is compared with the last queued entry alone.
    EXPECT_EQ(adrv9025_BfWriteCacheEn(&dev, 8), 0);
    EXPECT_EQ(cache().wrCacheState, 8);
    EXPECT_EQ(cache().wrCacheMergeDepth, 1);
}

TEST_F(Frame, StateThreeQueuesUntilAFlush) {
    cache().HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 3), 0);
    // One pass plays one accessor: init, write, flush. The init has to hold the flush back again,
    // because the previous pass left it enabled; without that the second pass would already send.
    for (uint16_t reg : {0x0300, 0x0301, 0x0302}) {
        ASSERT_EQ(adrv9025_BfWriteCacheInit(&dev), 0);
        ASSERT_EQ(adrv9025_BfByteWrite(&dev, reg, static_cast<uint8_t>(reg)), 0);
        ASSERT_EQ(adrv9025_BfWriteCacheFlush(&dev), 0);  // the accessor's own flush: not yet enabled
    }
    EXPECT_TRUE(hal.calls.empty());
    EXPECT_EQ(cache().wrCacheIdx, 3);
    EXPECT_EQ(cache().spiWrBufferCnt, 9);
    // The last accessor's flush left wrFlushEn 1: an explicit flush sends all three at once.
    EXPECT_EQ(adrv9025_BfWriteCacheFlush(&dev), 0);
    EXPECT_EQ(hal.frames(), (Frames{hex("03 00 00 03 01 01 03 02 02")}));
    EXPECT_EQ(cache().wrCacheIdx, 0);
    EXPECT_EQ(cache().spiWrBufferCnt, 0);
    EXPECT_EQ(cache().wrCache[0], 0u);
}

TEST_F(Frame, StateTwoSendsAtTheEndOfTheAccessor) {
    cache().HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 2), 0);
    ASSERT_EQ(adrv9025_BfWriteCacheInit(&dev), 0);
    ASSERT_EQ(adrv9025_BfFieldWrite(&dev, 0x0300, 1, 0x01, 0), 0);
    ASSERT_EQ(adrv9025_BfByteWrite(&dev, 0x0301, 0x22), 0);
    EXPECT_TRUE(hal.calls.empty());
    // One masked field (12 bytes) and one byte write (3 bytes) make 15. Unlike in state 3, the
    // accessor's own flush sends them, joined in one transaction in queue order.
    EXPECT_EQ(cache().spiWrBufferCnt, 15);
    EXPECT_EQ(adrv9025_BfWriteCacheFlush(&dev), 0);
    EXPECT_EQ(hal.frames(), (Frames{hex("00 FF 00 01 00 03 01 01 01 01 02 01 03 01 22")}));
}

TEST_F(Frame, QueueLimitsForceAFlushFirst) {
    cache().HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 3), 0);
    // A queued byte write costs 3 bytes, so 85 of them make 255. One more would need 258, which no
    // longer fits one transaction.
    for (int i = 0; i < 85; ++i) ASSERT_EQ(adrv9025_BfByteWrite(&dev, static_cast<uint16_t>(0x0400 + i), 1), 0);
    EXPECT_TRUE(hal.calls.empty());
    EXPECT_EQ(cache().spiWrBufferCnt, 255);
    // The 86th goes out only after the 85 queued ones, in one 255-byte transaction.
    ASSERT_EQ(adrv9025_BfByteWrite(&dev, 0x0500, 2), 0);
    ASSERT_EQ(hal.calls.size(), 1u);
    EXPECT_EQ(hal.calls[0].tx.size(), 255u);
    EXPECT_EQ(cache().wrCacheIdx, 1);
    // An entry holds the address in its top 16 bits, the mask in the next 8 and the value in the
    // low 8: register 0x0500, mask 0xFF, value 2.
    EXPECT_EQ(cache().wrCache[0], 0x0500FF02u);
    EXPECT_EQ(cache().wrFlushEn, 0);  // restored to what it was before the forced flush

    // Field writes flush above 243 queued bytes: 20 masked writes (240) fit, 21 too (243 is not above).
    adrv9025_device d{};
    d.halHandle = &handle_token;
    d.common.cacheInfo.HW_RMW_Enabled = 1;
    // The state is set directly on a second, zeroed device, so its count starts at 0 and the entry
    // left in the first device's queue plays no part.
    d.common.cacheInfo.wrCacheState = 3;
    hal.calls.clear();
    // The threshold keeps room for a 12-byte masked write: 243 + 12 = 255. The 21st write finds
    // 240 bytes queued and is added, making 252; the 22nd finds 252 and forces the flush.
    for (int i = 0; i < 21; ++i) ASSERT_EQ(adrv9025_BfFieldWrite(&d, static_cast<uint16_t>(0x0400 + i), 1, 1, 0), 0);
    EXPECT_EQ(d.common.cacheInfo.spiWrBufferCnt, 252);
    EXPECT_TRUE(hal.calls.empty());
    ASSERT_EQ(adrv9025_BfFieldWrite(&d, 0x0500, 1, 1, 0), 0);
    ASSERT_EQ(hal.calls.size(), 1u);
    EXPECT_EQ(hal.calls[0].tx.size(), 252u);
}

TEST_F(Frame, FailedFlushKeepsItsEntries) {
    cache().HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 3), 0);
    ASSERT_EQ(adrv9025_BfByteWrite(&dev, 0x0300, 1), 0);
    cache().wrFlushEn = 1;
    // Two results are needed because a failed send is retried once. After both are used up the
    // hook succeeds again.
    hal.write_results = {4, 4};
    EXPECT_EQ(adrv9025_BfWriteCacheFlush(&dev), -3);
    // The record names the flush and not the hook's 4, as a later report with an equal action
    // replaces an earlier one.
    EXPECT_EQ(err().errSource, ERRSRC_BITFIELD);
    EXPECT_EQ(err().errCode, ERRCODE_INTERFACE_FAIL);
    EXPECT_STREQ(err().errMsg, "Wr Cache failure ");
    EXPECT_EQ(cache().wrCacheIdx, 1);
    EXPECT_EQ(cache().spiWrBufferCnt, 3);
    adi_common_ErrorClear(&dev);
    // The entry survived, so the same flush works once the record is cleared, without setting
    // wrFlushEn again. The three calls are the two failed tries and this one.
    EXPECT_EQ(adrv9025_BfWriteCacheFlush(&dev), 0);
    EXPECT_EQ(cache().wrCacheIdx, 0);
    EXPECT_EQ(hal.calls.size(), 3u);
    // A queue count above one transaction is refused.
    cache().spiWrBufferCnt = 257;
    EXPECT_EQ(adrv9025_BfWriteCacheFlush(&dev), ACT_ERR_BITFIELD);
    EXPECT_STREQ(err().errMsg, "Wr Cache index exceeded the spi cache Size ");
}

TEST_F(Frame, StateEightMergesWritesToTheSameRegister) {
    cache().HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 8), 0);
    ASSERT_EQ(adrv9025_BfFieldWrite(&dev, 0x13A5, 3, 0x07, 0), 0);
    ASSERT_EQ(adrv9025_BfFieldWrite(&dev, 0x13A5, 5, 0x70, 4), 0);
    // The first write queues 0x13A50703. The second brings mask 0x70 and value 5 << 4 = 0x50, so
    // the masks join to 0x77 and the values to 0x53 in a single entry.
    EXPECT_EQ(cache().wrCacheIdx, 1);
    EXPECT_EQ(cache().wrCache[0], 0x13A57753u);
    // Outside the window (depth 1) a write to the same register is appended.
    ASSERT_EQ(adrv9025_BfFieldWrite(&dev, 0x13A6, 1, 0x01, 0), 0);
    // The last entry is now 0x13A6, so this write becomes a third entry although entry 0 holds the
    // same register.
    ASSERT_EQ(adrv9025_BfFieldWrite(&dev, 0x13A5, 1, 0x80, 7), 0);
    EXPECT_EQ(cache().wrCacheIdx, 3);
    // A byte write replaces every queued entry of its register.
    ASSERT_EQ(adrv9025_BfByteWrite(&dev, 0x13A5, 0x12), 0);
    // The replacement happens in place, so the count stays 3. Both 0x13A5 entries get the full
    // byte, and neither can bring back an older partial value when the queue is sent.
    EXPECT_EQ(cache().wrCacheIdx, 3);
    EXPECT_EQ(cache().wrCache[0], 0x13A5FF12u);
    EXPECT_EQ(cache().wrCache[2], 0x13A5FF12u);
    EXPECT_TRUE(hal.calls.empty());
}

TEST_F(Frame, StateOneLeavesTheQueueAlone) {
    cache().HW_RMW_Enabled = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 3), 0);
    ASSERT_EQ(adrv9025_BfByteWrite(&dev, 0x0300, 0x55), 0);
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 1), 0);
    ASSERT_EQ(adrv9025_BfFieldWrite(&dev, 0x0301, 1, 0x02, 1), 0);
    ASSERT_EQ(adrv9025_BfWriteCacheEn(&dev, 3), 0);
    cache().wrFlushEn = 1;
    ASSERT_EQ(adrv9025_BfWriteCacheFlush(&dev), 0);
    // Changing the state neither sends nor drops queued entries. The direct write to 0x0301
    // therefore overtakes the older one to 0x0300; code that needs the call order on the bus must
    // flush before it switches to state 1.
    EXPECT_EQ(hal.frames(), (Frames{hex("00 FF 01 01 00 03 01 01 02 01 02 02"), hex("03 00 55")}));
}

TEST_F(Frame, CacheEnableReturnsZeroSoAReReportClearsTheRecord) {
    pend(-3);
    // The call returns 0 even with -3 pending. Passing that 0 on as an action empties the record,
    // and the -3 is then found in lastAction alone.
    const int32_t result = adrv9025_BfWriteCacheEn(&dev, 1);
    EXPECT_EQ(result, 0);
    adi_common_ErrorReport(&dev, ERRSRC_API, ERRCODE_API_FAIL, result, "f", "caller", 1, ADRV_NO_VAR, "re-report");
    EXPECT_EQ(err().newAction, 0);
    EXPECT_EQ(err().lastAction, -3);
}

TEST_F(Frame, ReadsOfPartsAndTheirFailures) {
    hal.registers[0x0600] = 0xB4;
    uint8_t part = 0;
    // 0xB4 & 0x3C is 0x34, and shifting right by 2 gives 0x0D. The 0xC0 bits in the start position
    // do not change the shift.
    EXPECT_EQ(adrv9025_BfFieldRead(&dev, 0x0600, &part, 0x3C, 2 | 0xC0), 0);
    EXPECT_EQ(part, 0x0D);
    EXPECT_EQ(adrv9025_BfByteRead(&dev, 0x0600, &part, 0xC0), 0);
    EXPECT_EQ(part, 0xB4);

    hal.read_results = {4, 4};
    part = 0x66;
    // A failed field read gives -4 where a failed byte read below gives -3. The caller's 0x66 must
    // stay, so a failed read cannot pass for data.
    EXPECT_EQ(adrv9025_BfFieldRead(&dev, 0x0600, &part, 0x3C, 2), -4);
    EXPECT_EQ(err().errSource, ERRSRC_BITFIELD);
    EXPECT_EQ(err().errCode, ERRCODE_INTERFACE_FAIL);
    EXPECT_STREQ(err().errMsg, "Bitfield read failure");
    EXPECT_EQ(part, 0x66);
    adi_common_ErrorClear(&dev);
    hal.read_results = {4, 4};
    EXPECT_EQ(adrv9025_BfByteRead(&dev, 0x0600, &part, 0), -3);
    EXPECT_EQ(err().errSource, ERRSRC_BITFIELD);
    EXPECT_EQ(err().errCode, ERRCODE_INTERFACE_FAIL);
    EXPECT_STREQ(err().errMsg, "SPI byte read failure");

    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_BfFieldRead(&dev, 0x0600, nullptr, 1, 0), -2);
    EXPECT_STREQ(err().varName, "fieldVal");
    EXPECT_EQ(adrv9025_BfByteRead(&dev, 0x0600, nullptr, 0), -2);
    EXPECT_STREQ(err().varName, "regVal");
}

TEST_F(Frame, AssembleJoinsPartsMostSignificantFirst) {
    const uint8_t parts[] = {0x07, 0xFF, 0x01};
    uint64_t v = 0;
    EXPECT_EQ(adrv9025_BfReadAssembleData(&dev, parts, 3, &v), 0);
    EXPECT_EQ(v, 0x07FF01u);
    // With zero parts the call succeeds and leaves the output as it was, so a caller has to
    // initialise the variable.
    EXPECT_EQ(adrv9025_BfReadAssembleData(&dev, parts, 0, &v), 0);
    EXPECT_EQ(v, 0x07FF01u);
    EXPECT_EQ(adrv9025_BfReadAssembleData(&dev, nullptr, 3, &v), -2);
    EXPECT_STREQ(err().varName, "rxBfData");
    EXPECT_EQ(adrv9025_BfReadAssembleData(&dev, parts, 3, nullptr), -2);
    EXPECT_STREQ(err().varName, "rxData");
}

TEST_F(Frame, ReadCacheQueuesAndRebuildsTheField) {
    hal.registers[0x0700] = 0x05;  // bits 2..0 of a 10-bit field... here mask 0x03
    hal.registers[0x06FF] = 0xA7;
    cache().rdCacheState = 1;
    uint8_t parts[2] = {};
    ASSERT_EQ(adrv9025_BfReadCacheInit(&dev), 0);
    ASSERT_EQ(adrv9025_BfFieldRead(&dev, 0x0700, &parts[0], 0x03, 0), 0);
    ASSERT_EQ(adrv9025_BfByteRead(&dev, 0x06FF, &parts[1], 0xC0), 0);
    EXPECT_TRUE(hal.calls.empty());
    EXPECT_EQ(cache().spiRdBufferCnt, 6);
    uint64_t v = 0;
    // The queued reads fetched nothing, so the transaction happens here and the value comes from
    // its reply. The first part gives 0x05 & 0x03 = 1, the second 0xA7, joined as 1 << 8 | 0xA7 =
    // 0x1A7.
    ASSERT_EQ(adrv9025_BfReadAssembleData(&dev, parts, 2, &v), 0);
    EXPECT_EQ(v, 0x1A7u);
    EXPECT_EQ(hal.frames(), (Frames{hex("87 00 00 86 FF 00")}));
    EXPECT_EQ(cache().rdCacheIdx, 0);
    EXPECT_EQ(cache().spiRdBufferCnt, 0);

    // The queue refuses a read beyond one transaction.
    cache().spiRdBufferCnt = 253;
    // Three more bytes would bring the queue to 256.
    EXPECT_EQ(adrv9025_BfByteRead(&dev, 0x06FF, &parts[1], 0), -2);
    EXPECT_STREQ(err().errMsg, "Rx Cache size exceeded error");
    adi_common_ErrorClear(&dev);
    cache().spiRdBufferCnt = 257;
    uint16_t count = 0;
    EXPECT_EQ(adrv9025_BfReadCacheFlush(&dev, &v, &count), ACT_ERR_BITFIELD);
    EXPECT_STREQ(err().errMsg, "Rd Cache index exceeded the spi cache Size ");
}

}  // namespace
