// The one bounded wait of the block drivers: it spins on a condition, reading its registers on
// every evaluation, and gives up once the platform clock has moved kPollLimitNs past the start,
// so a block that never answers cannot hang its caller.
#pragma once

#include <cstdint>

#include "common/delay.h"

namespace tamlo::fpga {

constexpr uint64_t kPollLimitNs = 100'000'000;  // 100 ms

enum class Poll { kWait, kDone, kFail, kTimeout };

// `step` returns kWait to keep polling, anything else to stop with that answer.
template <class Step>
Poll poll_bounded(Step step) {
    const uint64_t start = tamlo::now_ns();
    for (;;) {
        const Poll p = step();
        if (p != Poll::kWait) return p;
        if (tamlo::now_ns() - start >= kPollLimitNs) return Poll::kTimeout;
    }
}

// The plain form: true once `cond` held, false on time-out.
template <class Cond>
bool poll_until(Cond cond) {
    return poll_bounded([&] { return cond() ? Poll::kDone : Poll::kWait; }) == Poll::kDone;
}

}  // namespace tamlo::fpga
