#include "common/delay.h"

#include "platform/platform.h"

void udelay(uint32_t usecs) { tamlo::platform::get().sleep_ns(uint64_t{usecs} * 1000ULL); }

int mdelay(int msecs) {
    // 64-bit product: a long wait keeps its full length.
    if (msecs > 0) tamlo::platform::get().sleep_ns(static_cast<uint64_t>(msecs) * 1000000ULL);
    return 0;
}

namespace tamlo {
uint64_t now_ns() { return platform::get().now_ns(); }
uint64_t now_ms() { return platform::get().now_ns() / 1000000ULL; }
void sleep_ms(uint64_t ms) { platform::get().sleep_ns(ms * 1000000ULL); }
}  // namespace tamlo
