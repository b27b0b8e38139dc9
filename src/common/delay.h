// Blocking waits on the platform clock. Both wait their full length, also when a signal arrives.
#pragma once

#include <cstdint>

void udelay(uint32_t usecs);
// The result is the sleep's, which no caller needs: always 0. A negative count waits nothing.
int mdelay(int msecs);

namespace tamlo {
// Monotonic time in nanoseconds and milliseconds (the platform clock).
uint64_t now_ns();
uint64_t now_ms();
void sleep_ms(uint64_t ms);
}  // namespace tamlo
