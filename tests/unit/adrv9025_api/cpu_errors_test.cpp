// Decoding of failed mailbox commands and the mailbox error-code table.
#include <cstring>

#include "adrv9025/api/cpu_errors.h"
#include "cpu_fixture.h"

namespace {

using CpuErrors = CpuTest;

TEST(CpuErrorFlags, TableOfKnownPairs) {
    struct Case {
        uint32_t word;
        uint8_t flag;
    } cases[] = {
        {0x0C6301, 0}, {0x0C6302, 2}, {0x0C6307, 7}, {0x0A7701, 1}, {0x0A7702, 0}, {0x0A7307, 0},
        {0x0A7306, 6}, {0x0C4003, 3}, {0x0C4004, 0}, {0x020007, 7}, {0x020107, 0}, {0x0A6300, 0},
        {0x0C7801, 1}, {0x0E0001, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(adrv9025_CpuErrorFlagGet(c.word), c.flag) << std::hex << c.word;
}

TEST(CpuErrorTable, SortedRowsAndQuotedTexts) {
    ASSERT_EQ(adrv9025_error_table_ErrorCode_count, 465u);
    for (uint32_t i = 1; i < adrv9025_error_table_ErrorCode_count; ++i)
        ASSERT_LE(adrv9025_error_table_ErrorCode[i - 1].errCode, adrv9025_error_table_ErrorCode[i].errCode) << i;
    EXPECT_EQ(adrv9025_error_table_ErrorCode[0].errCode, 0u);
    struct Case {
        uint32_t code;
        const char *text;
    } cases[] = {
        {0x0000, "No Error"},
        {0x0001, "TXBBF:TX is disabled"},
        {0x0002, "TXBBF:Error 0x0002"},
        {0x1D01, "TxCFR:configuration error"},
        {0x1E05, "SERDES:Invalid temperature"},
        {0x8001, "DeviceProfile:Checksum error"},
        {0xB102, "Stream:Timer expired waiting for stream completion"},
        {0xFF57, "System:ARMD did not complete booting"},
        {0xFF58, "System:pll and jesd gain ramp down event active"},
        {0x3801, "Initial calibration not done"},
        {0xFC02, "TestModeSerdes:Error 0xFC02"},
        // Codes with two rows: the search lands on the second.
        {0x0B0A, "TxLOLExtInit:Wrong baseband is active"},
        {0x320A, "TxLOLTrack:Capture timed-out"},
        {0x3804, "Status request argument invalid"},
    };
    adrv9025_device dev{};
    for (const auto &c : cases) {
        const char *t = adrv9025_CpuErrCodeToString(&dev, c.code);
        ASSERT_NE(t, nullptr) << std::hex << c.code;
        EXPECT_STREQ(t, c.text) << std::hex << c.code;
    }
    for (uint32_t code : {0x0200u, 0x000Au, 0xFF59u, 0x10000u}) EXPECT_EQ(adrv9025_CpuErrCodeToString(&dev, code), nullptr);
}

TEST_F(CpuErrors, HandlerPaths) {
    // Flag 0: the caller's action back, nothing recorded.
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x0A6300, -4), -4);
    EXPECT_EQ(err().errCode, 0);
    // A word outside the table: 0, nothing recorded.
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x0A9904, -4), 0);
    EXPECT_EQ(err().errCode, 0);
    // A known pair: the flag's text with action -2.
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x0A6304, -4), -2);
    EXPECT_EQ(err().errSource, ERRSRC_CPU_CMD);
    EXPECT_EQ(err().errCode, 0x0A6304);
    EXPECT_STREQ(err().varName, "detErr");
    EXPECT_STREQ(err().errMsg, "ADRV9025 CPU Command is not supported\n");
    // No address record for a third CPU: refused before any register access.
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 2, ERRSRC_CPU_CMD, 0x0A6304, -4), -2);
    EXPECT_STREQ(err().varName, "cpuAddr");
    EXPECT_TRUE(model.log().empty());
}

TEST_F(CpuErrors, RunInitCalsCommandErrorRecordsTheMailboxCode) {
    // A pending error is cleared before the mailbox code is read.
    adi_common_ErrorReport(&dev, ERRSRC_CPU_CMD, 3, -2, "f", "g", 1, ADRV_NO_VAR, "status wait failed");
    model.poke(0x00D5, 0x01);
    model.poke(0x00D6, 0x1D);
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x02000E, -4), -3);
    EXPECT_EQ(err().errSource, ERRSRC_CPU_CMD);
    EXPECT_EQ(err().errCode, 0x1D01);
    EXPECT_STREQ(err().varName, "mailboxErrCode");
    EXPECT_STREQ(err().errMsg, "TxCFR:configuration error");
    EXPECT_EQ(err().lastAction, -3);  // the flag record came first, with the same action
    EXPECT_EQ(frames(), want({"80 D5 00", "80 D6 00"}));
    // The object byte of a run-init-cals word does not matter for the action...
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x02050E, -4), -3);
    // ...and a code that no row holds still makes its record, with an empty text.
    adi_common_ErrorClear(&dev);
    model.poke(0x00D5, 0x00);
    model.poke(0x00D6, 0x02);
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x02000E, -4), -3);
    EXPECT_EQ(err().errCode, 0x0200);
    EXPECT_STREQ(err().errMsg, "");
}

TEST_F(CpuErrors, OtherFlagsTakeTheirTextWithTheCallersObject) {
    // A run-init-cals word with an object byte other than 0 is known (object taken as 0) but its text
    // is looked up with the caller's object.
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x020506, -4), -2);
    EXPECT_STREQ(err().errMsg, "Invalid CPU error passed, not in error list\n");
    adi_common_ErrorClear(&dev);
    EXPECT_EQ(adrv9025_CpuCmdErrorHandler(&dev, 0, ERRSRC_CPU_CMD, 0x020006, -4), -2);
    EXPECT_STREQ(err().errMsg, "ADRV9025 CPU Invalid State\n");
}

}  // namespace
