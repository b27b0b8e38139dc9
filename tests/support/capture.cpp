/*
 * Captures standard output through GoogleTest: the constructor starts it, the first text() or the
 * destructor ends it, and later calls repeat the stored text.
 */
#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tamlo::test {

StdoutCapture::StdoutCapture() {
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

}  // namespace tamlo::test
