#include "firmware/fpga/clock_wizard.h"

#include "common/delay.h"
#include "common/log.h"
#include "firmware/window.h"

using namespace tamlo::fpga;

namespace {

constexpr unsigned kFirstWaitPolls = 101;
constexpr unsigned kAllPolls = 201;

// Waits while the status reads 0: each round tests it, then polls it (read, logged, a pause);
// a non-zero test or poll ends the wait. Polls count in `polls` up to `limit`.
void wait_lock(uint32_t base, unsigned *polls, unsigned limit) {
    while (*polls < limit) {
        if (callback_reg_recv(base + clkwiz_reg::kStatus) != 0) return;
        const uint32_t v = callback_reg_recv(base + clkwiz_reg::kStatus);
        TLOG(LOG_INFO, "clock lock=%u \n", v);
        mdelay(100);
        ++*polls;
        if (v != 0) return;
    }
}

}  // namespace

void clkwiz(uint32_t base, uint32_t rate_hz, uint32_t reload) {
    if (reload != 0) {
        TLOG(LOG_INFO, "clkwiz = %d\n", static_cast<int>(reload));
        callback_reg_send(base + clkwiz_reg::kConfig0, 0x00FA0801);  // divider 1, multiplier 8.250
    }
    // Output divider 4.125 for 245.76 MHz, else 8.250.
    callback_reg_send(base + clkwiz_reg::kConfig2, rate_hz == 245760000 ? 0x7D04 : 0xFA08);
    unsigned polls = 0;
    wait_lock(base, &polls, kFirstWaitPolls);
    callback_reg_send(base + clkwiz_reg::kLoad, 3);
    wait_lock(base, &polls, kAllPolls);
    TLOG(LOG_INFO, "mmcm clock rate is %uHz\n", rate_hz);
}
