// The error record's precedence rule, its clear, and the hook wrappers.
#include <cstring>

#include "adrv9025/common/adi_common.h"
#include "adrv9025/common/adi_hal_hooks.h"
#include "regs_fixture.h"

namespace {

using ErrorRecord = RegsTest;

// In these cases the second report wins when its code is positive and its action is not greater
// than the first: -3 then -2 keeps -3, while 3 then 1 takes 1. lastAction receives the action that
// was displaced and stays 0 if the second report is ignored.
TEST_F(ErrorRecord, PrecedenceOfTwoReports) {
    struct Case {
        int32_t first, second_code, second;
        int32_t want_new, want_last;
        const char *want_msg;
    } cases[] = {
        {-3, 1, -2, -3, 0, "first"},    // an error is not replaced by a milder one
        {-2, 1, -3, -3, -2, "second"},  // a worse one replaces it
        {-3, 1, -3, -3, -3, "second"},  // an equal one replaces it: the caller's texts win
        {3, 1, 9, 3, 0, "first"},       // among warnings the smaller wins
        {3, 1, 1, 1, 3, "second"},
        {3, 1, -1, -1, 3, "second"},    // an error replaces a warning
        {-6, 1, 9, -6, 0, "first"},
        {-2, 0, -15, -2, 0, "first"},   // error code 0 (a hook's success) changes nothing
        {-2, -1, -15, -2, 0, "first"},  // nor does a negative code
    };
    for (const auto &c : cases) {
        // A fresh device per case matters, because a record left from the case before would take
        // part in the comparison.
        adrv9025_device d{};
        adi_common_ErrorReport(&d, ERRSRC_API, 5, c.first, "a.c", "fa", 10, "v1", "first");
        adi_common_ErrorReport(&d, ERRSRC_HAL, c.second_code, c.second, "b.c", "fb", 20, "v2", "second");
        EXPECT_EQ(d.common.error.newAction, c.want_new) << c.first << " then " << c.second;
        EXPECT_EQ(d.common.error.lastAction, c.want_last) << c.first << " then " << c.second;
        EXPECT_STREQ(d.common.error.errMsg, c.want_msg) << c.first << " then " << c.second;
    }
}

TEST_F(ErrorRecord, RecordHoldsEveryFieldOfTheReport) {
    adi_common_ErrorReport(&dev, ERRSRC_HAL, 13, -3, "spi.c", "adi_x", 77, "var", "msg");
    EXPECT_EQ(err().errSource, ERRSRC_HAL);
    EXPECT_EQ(err().errCode, 13);
    EXPECT_EQ(err().errLine, 77u);
    EXPECT_STREQ(err().errFile, "spi.c");
    EXPECT_STREQ(err().errFunc, "adi_x");
    EXPECT_STREQ(err().varName, "var");
    EXPECT_STREQ(err().errMsg, "msg");
    // Null texts become empty ones.
    adi_common_ErrorReport(&dev, ERRSRC_HAL, 13, -3, nullptr, nullptr, 1, nullptr, nullptr);
    EXPECT_STREQ(err().errMsg, "");
    EXPECT_STREQ(err().varName, "");
}

TEST_F(ErrorRecord, ActionZeroClearsAndRemembersThePendingAction) {
    dev.common.error.logErrors = 1;
    pend(-2);
    adi_common_ErrorReport(&dev, ERRSRC_API, 3, 0, "f", "g", 1, ADRV_NO_VAR, "ok");
    EXPECT_EQ(err().newAction, 0);
    // The displaced -2 moves to lastAction, while logErrors is a setting and outlives the
    // clearing.
    EXPECT_EQ(err().lastAction, -2);
    EXPECT_EQ(err().errCode, 0);
    EXPECT_STREQ(err().errMsg, "");
    EXPECT_STREQ(err().errFunc, "");
    EXPECT_EQ(err().logErrors, 1);
    // Nothing pending: an action-0 report leaves the record as it is.
    adi_common_ErrorReport(&dev, ERRSRC_API, 3, 0, "f", "g", 1, ADRV_NO_VAR, "ok");
    EXPECT_EQ(err().lastAction, -2);
}

TEST_F(ErrorRecord, ClearEmptiesTextsAndKeepsLogFlag) {
    dev.common.error.logErrors = 1;
    pend(-3);
    EXPECT_EQ(adi_common_ErrorClear(&dev), 0);
    EXPECT_EQ(err().newAction, 0);
    // Unlike a report with action 0, this clear also forgets lastAction.
    EXPECT_EQ(err().lastAction, 0);
    EXPECT_EQ(err().errSource, 0);
    EXPECT_EQ(err().errLine, 0u);
    for (const char *t : {err().errMsg, err().errFunc, err().errFile, err().varName}) {
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, "");
    }
    EXPECT_EQ(err().logErrors, 1);
    EXPECT_EQ(adi_common_ErrorClear(nullptr), -2);
    // There is no record to write to, so the call must simply return.
    adi_common_ErrorReport(nullptr, ERRSRC_API, 3, -2, "f", "g", 1, ADRV_NO_VAR, "ignored");
}

TEST_F(ErrorRecord, WrappersRecordTheHookResultWithTheirAction) {
    struct Case {
        const char *name;
        // A plain function pointer is enough: the lambdas capture nothing and just fix the extra
        // argument, such as a wait of 7.
        int32_t (*call)(adrv9025_device *);
        // Points into the fixture's hal, so the loop can change what the hook answers between
        // calls. Both waits share wait_result because the millisecond wrapper uses the microsecond
        // hook.
        int32_t *hook_result;
        int32_t action;
        const char *msg;
    } cases[] = {
        {"HwOpen", adi_common_hal_HwOpen, &hal.open_result, -6, "Hardware can not be opened"},
        {"HwReset", [](adrv9025_device *d) { return adi_common_hal_HwReset(d, 1); }, &hal.reset_result, -6,
         "Hardware can not be opened"},
        {"Wait_us", [](adrv9025_device *d) { return adi_common_hal_Wait_us(d, 7); }, &hal.wait_result, -1,
         "Wait function failed"},
        {"Wait_ms", [](adrv9025_device *d) { return adi_common_hal_Wait_ms(d, 7); }, &hal.wait_result, -1,
         "Wait function failed"},
        {"HwVerify", adi_common_hal_HwVerify, &hal.verify_result, 9, "ERROR hardware verify failed"},
    };
    for (const auto &c : cases) {
        adi_common_ErrorClear(&dev);
        *c.hook_result = 0;
        EXPECT_EQ(c.call(&dev), 0) << c.name;
        EXPECT_EQ(err().errCode, 0) << c.name;
        *c.hook_result = 13;
        EXPECT_EQ(c.call(&dev), c.action) << c.name;
        EXPECT_EQ(err().errSource, ERRSRC_HAL) << c.name;
        EXPECT_EQ(err().errCode, 13) << c.name;
        EXPECT_STREQ(err().errMsg, c.msg) << c.name;
        EXPECT_STREQ(err().varName, "((void *)0)") << c.name;
        // A more negative pending action is what the wrapper returns.
        adi_common_ErrorClear(&dev);
        pend(-15);
        // The hook still answers 13 here, but the wrapper's own action is milder than -15. The
        // return value is the record's pending action, not the outcome of this one call.
        EXPECT_EQ(c.call(&dev), -15) << c.name;
        EXPECT_STREQ(err().errMsg, "earlier failure") << c.name;
        // A hook answering -1 counts as success.
        adi_common_ErrorClear(&dev);
        *c.hook_result = -1;
        // This follows from the record's rule that a negative code changes nothing.
        EXPECT_EQ(c.call(&dev), 0) << c.name;
        *c.hook_result = 0;
        // The hook result is back at 0, so the -2 can come from the null device alone.
        EXPECT_EQ(c.call(nullptr), -2) << c.name;
    }
}

TEST_F(ErrorRecord, MillisecondWaitGoesThroughTheMicrosecondHook) {
    int32_t (*saved_ms)(void *, uint32_t) = adi_hal_Wait_ms;
    // The hook is a global pointer shared with other tests, so it is saved first and put back
    // below. The checks in between are EXPECT, which do not leave the function early and skip the
    // restore.
    adi_hal_Wait_ms = [](void *, uint32_t) -> int32_t { ADD_FAILURE() << "millisecond hook called"; return 0; };
    EXPECT_EQ(adi_common_hal_Wait_ms(&dev, 5), 0);
    // The product is 32-bit: 4294968 ms wraps to 704 us.
    EXPECT_EQ(adi_common_hal_Wait_ms(&dev, 4294968), 0);
    adi_hal_Wait_ms = saved_ms;
    // 5 ms become 5000 us. 4294968 * 1000 is 4294968000, and taking off 2^32 = 4294967296 leaves
    // 704, so a very long wait turns into a very short one.
    EXPECT_EQ(hal.waits_us, (std::vector<uint32_t>{5000, 704}));
}

TEST_F(ErrorRecord, LogLevelCallsOnlyCheckTheHandle) {
    int32_t mask = 123;
    adi_common_LogLevelSet(&dev, 15);
    adi_common_LogLevelGet(&dev, &mask);
    EXPECT_EQ(err().newAction, 0);
    EXPECT_EQ(mask, 123);  // nothing is written to it
    // A null output pointer gives a warning, although a valid one is left unwritten.
    adi_common_LogLevelGet(&dev, nullptr);
    EXPECT_EQ(err().newAction, ACT_WARN_LOG);
    EXPECT_STREQ(err().errMsg, "Log level get error");
    adi_common_ErrorClear(&dev);
    dev.halHandle = nullptr;
    adi_common_LogLevelSet(&dev, 15);
    EXPECT_EQ(err().errSource, ERRSRC_BITFIELD);
    EXPECT_EQ(err().errCode, ERRCODE_LOG);
    EXPECT_EQ(err().newAction, ACT_WARN_LOG);
    EXPECT_STREQ(err().errMsg, "Log level set error");
    // A null device is left alone.
    adi_common_LogLevelSet(nullptr, 15);
    adi_common_LogLevelGet(nullptr, &mask);
}

}  // namespace
