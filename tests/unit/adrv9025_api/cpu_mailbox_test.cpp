// The main CPU's mailbox: command write, status nibbles, waits and their time-outs, the exception word.
#include "adrv9025/api/cpu_errors.h"
#include "cpu_fixture.h"

namespace {

using Mailbox = CpuTest;
using Hook = sim::Adrv9025HalBinding::Hook;

TEST_F(Mailbox, CommandWritesExtendedDataThenTheOpcode) {
    const uint8_t ext[] = {0x63, 0x01};
    sim::Adrv9025Model::MailboxReply reply;
    reply.get_data = {0x10, 0x20};
    // The reply is keyed by opcode 0x0C and object 0x63, the first extended byte sent below.
    model.set_reply(0x0C, 0x63, reply);
    EXPECT_EQ(adi_adrv9025_CpuCmdWrite(&dev, 0, 0x0C, ext, 2), 0);
    // The set top bit of 0x80 marks a read: 0x00C3 is read first to see that the mailbox is free.
    // The extended bytes then go to 0x00C4 and 0x00C5, and the opcode goes last into 0x00C3, the
    // same register that holds the busy bit.
    EXPECT_EQ(frames(), want({"80 C3 00", "00 C4 63", "00 C5 01", "00 C3 0C"}));
    ASSERT_EQ(model.commands().size(), 1u);
    EXPECT_EQ(model.commands()[0].opcode, 0x0C);
    // Busy until the reply's time has passed.
    uint8_t busy = 0;
    EXPECT_EQ(adi_adrv9025_CpuMailboxBusyGet(&dev, 0, &busy), 0);
    EXPECT_EQ(busy, 1);
    uint8_t status = 0;
    EXPECT_EQ(adi_adrv9025_CpuCmdStatusWait(&dev, 0, 0x0C, &status, 1000000, 1000), 0);
    EXPECT_EQ(status, 0);
    uint8_t get[2] = {};
    // The reply's get_data is read from CPU 0 data memory at 0x20028100, after the status wait has
    // returned with status 0.
    EXPECT_EQ(adi_adrv9025_CpuMemRead(&dev, 0x20028100, get, 2, true), 0);
    EXPECT_EQ(get[0], 0x10);
    EXPECT_EQ(get[1], 0x20);
}

TEST_F(Mailbox, BusyMailboxGivesUpWithTheExceptionWord) {
    // The recorded code follows the exception word: 0 gives 3, 5 is passed through unchanged, and
    // both words with the top bit set give 8.
    struct Case {
        uint32_t exception;
        int32_t code;
    } cases[] = {{0, 3}, {0xFFFFFFFF, 8}, {0x80000001, 8}, {5, 5}};
    for (const auto &c : cases) {
        adi_common_ErrorClear(&dev);
        // Dropping the earlier hook calls keeps the count of 2001 waits to this case alone.
        binding.clear_calls();
        model.set_mem32(0x20028210, c.exception);
        // Bit 7 of 0x00C3 is the busy flag. Nothing clears it during the call, so the write has to
        // run through all its retries.
        model.poke(0x00C3, 0x80);
        const uint64_t t0 = now();
        EXPECT_EQ(adi_adrv9025_CpuCmdWrite(&dev, 0, 0x0A, nullptr, 0), -2) << c.exception;
        EXPECT_EQ(err().errSource, ERRSRC_CPU_CMD);
        EXPECT_EQ(err().errCode, c.code) << c.exception;
        EXPECT_STREQ(err().errMsg, "CPU Mailbox Busy. Command not executed in adi_adrv9025_CpuCmdWrite()");
        const auto waits = binding.calls_of(Hook::Wait_us);
        EXPECT_EQ(waits.size(), 2001u);
        // 2001 waits of at least 1,000,000 ns each, so the write gives up after just over two
        // seconds of simulated time.
        EXPECT_GE(now() - t0, 2001u * 1000000u);
        EXPECT_TRUE(model.commands().empty());
    }
    model.poke(0x00C3, 0x00);
}

TEST_F(Mailbox, StatusNibbleOfEachOpcode) {
    // For the even opcodes here the register is 0x00CB + opcode / 4, with the low nibble when
    // opcode % 4 is 0 and the high one when it is 2. Opcode 0x0A gives 0x00CB + 2 = 0x00CD, high
    // nibble, so byte 0x5A yields 0x5. Opcode 0x1F is the exception with a two-bit field: 0x80 >>
    // 6 = 2.
    struct Case {
        uint8_t opcode;
        uint16_t reg;
        uint8_t byte, status;
    } cases[] = {
        {0x1F, 0x00D2, 0x80, 0x2},  // bits 7..6 of byte 7
        {0x0A, 0x00CD, 0x5A, 0x5},  // bits 7..4 of byte 2
        {0x0C, 0x00CE, 0x5A, 0xA},  // bits 3..0 of byte 3
        {0x02, 0x00CB, 0x31, 0x3},  // bits 7..4 of byte 0
        {0x00, 0x00CB, 0x31, 0x1},
    };
    for (const auto &c : cases) {
        model.poke(c.reg, c.byte);
        uint8_t status = 0xFF;
        const uint64_t t0 = now();
        EXPECT_EQ(adi_adrv9025_CpuCmdStatusOpcodeGet(&dev, 0, c.opcode, &status), 0);
        EXPECT_EQ(status, c.status) << int(c.opcode);
        // An exact match, so the register reads themselves must not advance the simulated clock.
        EXPECT_EQ(now() - t0, 10000000u);  // two reads 10 ms apart
        model.poke(c.reg, 0);
    }
    // A status that changes between the two reads counts as pending, with the first read's errors.
    model.poke(0x00CD, 0x40);
    model.set_flicker(0x00CD, true);
    uint8_t status = 0;
    EXPECT_EQ(adi_adrv9025_CpuCmdStatusOpcodeGet(&dev, 0, 0x0A, &status), 0);
    // Byte 0x40 gives nibble 0x4 for opcode 0x0A; the mismatch adds the pending bit 0x1, which
    // makes 0x5.
    EXPECT_EQ(status, 0x5);
}

TEST_F(Mailbox, InvalidOpcodesAndCpuTypes) {
    // A marker value: the check near the end shows that refused calls leave the caller's output
    // untouched.
    uint8_t v = 0x77;
    // The odd values 0x01 and 0x0B are refused, as is 0x20, whereas the odd 0x1F is accepted in
    // the status test above.
    for (uint8_t opcode : {0x01, 0x0B, 0x20, 0x1E + 2}) {
        adi_common_ErrorClear(&dev);
        EXPECT_EQ(adi_adrv9025_CpuCmdWrite(&dev, 0, opcode, nullptr, 0), -2);
        EXPECT_STREQ(err().errMsg, "Invalid CPU opcode given to adi_adrv9025_CpuCmdWrite()");
        EXPECT_EQ(adi_adrv9025_CpuCmdStatusOpcodeGet(&dev, 0, opcode, &v), -2);
        EXPECT_EQ(adi_adrv9025_CpuCmdStatusWait(&dev, 0, opcode, &v, 10, 1), -2);
        EXPECT_STREQ(err().errMsg, "Invalid CPU opcode given to adi_adrv9025_CpuCmdStatusWait()");
    }
    adi_common_ErrorClear(&dev);
    const uint8_t ext[5] = {};
    EXPECT_EQ(adi_adrv9025_CpuCmdWrite(&dev, 0, 0x0A, ext, 5), -2);
    EXPECT_STREQ(err().errMsg, "Invalid number of extended data in adi_adrv9025_CpuCmdWrite()");
    adi_common_ErrorClear(&dev);
    // A null pointer is refused here because the count is 1; with a count of 0 it is a valid
    // argument, as the busy-mailbox test relies on.
    EXPECT_EQ(adi_adrv9025_CpuCmdWrite(&dev, 0, 0x0A, nullptr, 1), -2);
    EXPECT_STREQ(err().varName, "extendedData");
    // No address record for a third CPU: refused before any traffic.
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuCmdWrite(&dev, 2, 0x0A, nullptr, 0), -2);
    EXPECT_STREQ(err().varName, "cpuAddr");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuCmdStatusOpcodeGet(&dev, 2, 0x0A, &v), -2);
    EXPECT_STREQ(err().varName, "cpuAddr");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuCmdStatusWait(&dev, 2, 0x0A, &v, 10, 1), -2);
    EXPECT_EQ(err().errCode, 2);
    EXPECT_STREQ(err().varName, "cpuAddr");
    EXPECT_STREQ(err().errMsg, "NULL Pointer passed");
    EXPECT_TRUE(model.log().empty());
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuMailboxBusyGet(&dev, 2, &v), -2);
    EXPECT_STREQ(err().errMsg, "Invalid Get for cpu type");
    uint32_t word = 0x1234;
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adi_adrv9025_CpuExceptionGet(&dev, 2, &word), -2);
    EXPECT_STREQ(err().errMsg, "Invalid CPU type selection for CpuExceptionGet");
    EXPECT_EQ(v, 0x77);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_TRUE(model.log().empty());
}

TEST_F(Mailbox, StatusWaitTimesOutWithTheExceptionWord) {
    // The number of waits is timeout / interval in whole numbers, but at least one: 5000 / 1000
    // gives 5, 2500 / 1000 drops the remainder and gives 2, and a timeout of 0 still waits once.
    struct Case {
        uint32_t timeout, interval;
        size_t waits;
    } cases[] = {{0, 1000, 1}, {5000, 1000, 5}, {2500, 1000, 2}};
    for (const auto &c : cases) {
        adi_common_ErrorClear(&dev);
        binding.clear_calls();
        model.poke(0x00CD, 0x10);  // SET pending for ever
        // This word turns into error code 8, the same mapping as for a busy mailbox.
        model.set_mem32(0x20028210, 0xFFFFFFFF);
        uint8_t status = 0;
        EXPECT_EQ(adi_adrv9025_CpuCmdStatusWait(&dev, 0, 0x0A, &status, c.timeout, c.interval), -2);
        EXPECT_EQ(err().errSource, ERRSRC_CPU_CMD);
        EXPECT_EQ(err().errCode, 8);
        EXPECT_STREQ(err().errMsg, "CpuCmdStatusWait() failed due to thrown CPU error. CPU time out ");
        EXPECT_EQ(binding.calls_of(Hook::Wait_us).size(), c.waits) << c.timeout;
    }
    // Error bits end the wait at once.
    adi_common_ErrorClear(&dev);
    // The high nibble is 0x4: the pending bit is clear and an error bit is set, so the message
    // asks about the device state instead of reporting a time-out.
    model.poke(0x00CD, 0x40);
    uint8_t status = 0;
    EXPECT_EQ(adi_adrv9025_CpuCmdStatusWait(&dev, 0, 0x0A, &status, 5000, 1000), -2);
    EXPECT_STREQ(err().errMsg,
                 "CpuCmdStatusWait() failed due to thrown CPU error. Is device in correct state for calling command?");
    // The status is handed back even though the call returns -2, so a caller can still decode the
    // error bits.
    EXPECT_EQ(status, 0x4);
}

TEST_F(Mailbox, CommandWithWaitDecodesAFailure) {
    sim::Adrv9025Model::MailboxReply reply;
    // Flag 2 sits above the pending bit in the status nibble, so the status read back is 2 << 1 =
    // 0x4.
    reply.error_flag = 2;
    model.set_reply(0x0C, 0x63, reply);
    const uint8_t ext[] = {0x63, 0x00};
    // The last argument repeats the object byte ext[0]; it becomes the middle byte of the error
    // word.
    EXPECT_EQ(adi_adrv9025_CpuCmdWriteWait(&dev, 0, 0x0C, ext, 2, 1000000, 1000, 0x63), -2);
    EXPECT_EQ(err().errSource, ERRSRC_CPU_CMD);
    // Opcode 0x0C, object 0x63 and status 0x04 packed into one word, from the highest byte down.
    EXPECT_EQ(err().errCode, 0x0C6304);
    EXPECT_STREQ(err().varName, "detErr");
    EXPECT_STREQ(err().errMsg, "ADRV9025 CPU Command is not supported\n");
    // An unknown (opcode, object) pair ends with flag 2 too.
    adi_common_ErrorClear(&dev);
    const uint8_t unknown[] = {0x99};
    // The word 0x0A9904 is not in the table of known pairs, so the error handler records nothing
    // and the message left by the status wait remains.
    EXPECT_EQ(adi_adrv9025_CpuCmdWriteWait(&dev, 0, 0x0A, unknown, 1, 1000000, 1000, 0x99), -2);
    EXPECT_STREQ(err().errMsg,
                 "CpuCmdStatusWait() failed due to thrown CPU error. Is device in correct state for calling command?");
}

TEST_F(Mailbox, ExceptionWordIsLittleEndian) {
    // Four different bytes in each word, so a wrong byte order would show. CPU 0 keeps its word at
    // 0x20028210 and CPU 1 at 0x20000000, and the different values also reveal a mix-up of the two
    // addresses.
    model.set_mem32(0x20028210, 0x11223344);
    model.set_mem32(0x20000000, 0xA0B0C0D0);
    uint32_t w = 0;
    EXPECT_EQ(adi_adrv9025_CpuExceptionGet(&dev, 0, &w), 0);
    EXPECT_EQ(w, 0x11223344u);
    EXPECT_EQ(adi_adrv9025_CpuExceptionGet(&dev, 1, &w), 0);
    EXPECT_EQ(w, 0xA0B0C0D0u);
}

}  // namespace
