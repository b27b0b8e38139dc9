/*
 * Turns stdout capture and log settings into scopes; text() ends the capture once and keeps the
 * result, so later calls and the destructor reuse it.
 */
#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/log.h"

namespace tamlo::test {

StdoutCapture::StdoutCapture() {
    // Text buffered earlier must not land in the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture() { (void)text(); }

std::string StdoutCapture::text() {
    if (active_) {
        std::fflush(stdout);
        text_ = ::testing::internal::GetCapturedStdout();
        active_ = false;
    }
    return text_;
}

DebugLevel::DebugLevel(bool levels) : saved_(log_get_level()) {
    log_set_level(LOG_DEBUG);
    log_set_fmt(levels ? LOG_FMT_LEVEL : 0);
}

DebugLevel::~DebugLevel() {
    log_set_level(saved_);
    log_set_fmt(0);
}

}  // namespace tamlo::test
