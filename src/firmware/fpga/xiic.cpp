#include "firmware/fpga/xiic.h"

#include "common/delay.h"
#include "firmware/fpga/poll.h"
#include "firmware/window.h"

using namespace tamlo::fpga;

namespace {

uint32_t rd(uint32_t base, uint32_t reg) { return callback_reg_recv(base + reg); }
void wr(uint32_t base, uint32_t reg, uint32_t v) { callback_reg_send(base + reg, v); }

// Flags are cleared by writing back the register masked to them.
void clear_flags(uint32_t base, uint32_t flags) { wr(base, iic_reg::kIntrStatus, rd(base, iic_reg::kIntrStatus) & flags); }

bool wait_status(uint32_t base, uint32_t bit, bool set) {
    return poll_until([&] { return ((rd(base, iic_reg::kStatus) & bit) != 0) == set; });
}

// Waits for `flag`, giving up at once when one of `errors` shows first.
Poll wait_flag(uint32_t base, uint32_t flag, uint32_t errors) {
    return poll_bounded([&] {
        const uint32_t isr = rd(base, iic_reg::kIntrStatus);
        if (isr & errors) return Poll::kFail;
        return (isr & flag) ? Poll::kDone : Poll::kWait;
    });
}

// A wait that timed out: leave the controller enabled and idle.
void give_up(uint32_t base) { wr(base, iic_reg::kControl, iic_ctl::kEnable); }

// Control := `control` starts the transfer: waits for the bus to turn busy, then clears the
// bus-not-busy flag. false (the controller left idle) when it never does.
bool start(uint32_t base, uint32_t control) {
    wr(base, iic_reg::kControl, control);
    if (!wait_status(base, iic_sts::kBusBusy, true)) {
        give_up(base);
        return false;
    }
    clear_flags(base, iic_intr::kBusNotBusy);
    return true;
}

// After the last byte: the bus comes free. false (the controller left idle) when it never does.
bool last_byte_done(uint32_t base) {
    if (poll_until([&] { return (rd(base, iic_reg::kIntrStatus) & iic_intr::kBusNotBusy) != 0; })) return true;
    give_up(base);
    return false;
}

constexpr uint32_t kErrors = iic_intr::kArbitrationLost | iic_intr::kTxError | iic_intr::kBusNotBusy;
constexpr uint32_t kLastReadErrors = iic_intr::kArbitrationLost | iic_intr::kBusNotBusy;

}  // namespace

const XIic_Config *XIic_LookupConfig(uint16_t device_id) { return lookup_row(XIic_ConfigTable, device_id); }

bool XIic_CheckIsBusBusy(uint32_t base) { return (rd(base, iic_reg::kStatus) & iic_sts::kBusBusy) != 0; }

int XIic_WaitBusFree(uint32_t base) {
    unsigned looks = 0;
    while (XIic_CheckIsBusBusy(base)) {
        if (looks++ == kIicBusFreeLooks) return 1;
        udelay(kIicBusFreePauseUs);
    }
    return 0;
}

unsigned XIic_Send(uint32_t base, uint8_t address, uint8_t *data, unsigned count, uint8_t option) {
    (void)option;  // the boards always end with a stop
    if (XIic_WaitBusFree(base) != 0) return 0;
    wr(base, iic_reg::kTxFifo, static_cast<uint32_t>(address) << 1);
    if ((rd(base, iic_reg::kControl) & iic_ctl::kRepeatedStart) == 0) {
        clear_flags(base, iic_intr::kArbitrationLost | iic_intr::kTxError | iic_intr::kTxEmpty);
        if (!start(base, iic_ctl::kEnable | iic_ctl::kMaster | iic_ctl::kTransmit)) return 0;
    }
    // A written byte is confirmed by the transmit-empty flag before the next one, the last by
    // the bus coming free after it; a time-out counts only confirmed bytes.
    unsigned remaining = count;
    while (remaining > 0) {
        const Poll p = wait_flag(base, iic_intr::kTxEmpty, kErrors);
        if (p == Poll::kTimeout) {
            give_up(base);
            const unsigned queued = count - remaining;
            return queued > 0 ? queued - 1 : 0;
        }
        if (p == Poll::kFail) break;
        if (remaining == 1) wr(base, iic_reg::kControl, iic_ctl::kEnable | iic_ctl::kTransmit);
        wr(base, iic_reg::kTxFifo, *data++);
        --remaining;
        clear_flags(base, iic_intr::kTxEmpty);
    }
    if (remaining == 0 && count > 0 && !last_byte_done(base)) return count - 1;
    const uint32_t control = rd(base, iic_reg::kControl);
    if ((control & iic_ctl::kRepeatedStart) == 0) {
        if (control & iic_ctl::kMaster) wr(base, iic_reg::kControl, control & ~iic_ctl::kMaster);
        if (rd(base, iic_reg::kStatus) & iic_sts::kAddressedAsSlave) {
            wr(base, iic_reg::kControl, 0);
        } else if (!wait_status(base, iic_sts::kBusBusy, false)) {
            give_up(base);
            return remaining == 0 && count > 0 ? count - 1 : count - remaining;
        }
    }
    return count - remaining;
}

unsigned XIic_Recv(uint32_t base, uint8_t address, uint8_t *data, unsigned count, uint8_t option) {
    (void)option;
    clear_flags(base, iic_intr::kArbitrationLost | iic_intr::kTxError | iic_intr::kRxFull);
    wr(base, iic_reg::kRxFifoDepth, 0);
    if ((rd(base, iic_reg::kControl) & iic_ctl::kRepeatedStart) == 0) {
        wr(base, iic_reg::kTxFifo, (static_cast<uint32_t>(address) << 1) | 1);
        if (!start(base, count == 1 ? iic_ctl::kEnable | iic_ctl::kMaster | iic_ctl::kNoAck
                                    : iic_ctl::kEnable | iic_ctl::kMaster))
            return 0;
    }
    unsigned remaining = count;
    while (remaining > 0) {
        const Poll p = wait_flag(base, iic_intr::kRxFull, remaining == 1 ? kLastReadErrors : kErrors);
        if (p == Poll::kTimeout) {
            give_up(base);
            return count - remaining;
        }
        if (p == Poll::kFail) break;
        if (remaining == 2) wr(base, iic_reg::kControl, rd(base, iic_reg::kControl) | iic_ctl::kNoAck);
        if (remaining == 1) wr(base, iic_reg::kControl, iic_ctl::kEnable);
        *data++ = static_cast<uint8_t>(rd(base, iic_reg::kRxFifo));
        --remaining;
        clear_flags(base, iic_intr::kArbitrationLost | iic_intr::kTxError | iic_intr::kRxFull);
    }
    if (remaining == 0 && count > 0 && !last_byte_done(base)) return count - 1;
    if ((rd(base, iic_reg::kControl) & iic_ctl::kRepeatedStart) == 0) wr(base, iic_reg::kControl, 0);
    if (XIic_WaitBusFree(base) != 0) return 0;
    return count - remaining;
}
