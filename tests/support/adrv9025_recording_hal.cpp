/*
 * Replaces the global HAL function pointers with recording versions for the lifetime of one
 * RecordingHal, then puts the earlier ones back. The replacements log their arguments in the
 * current instance and return results the test has set there. They find it through g_current,
 * which the destructor clears, so only one instance may live at a time.
 */
#include "adrv9025_recording_hal.h"

#include "adrv9025/common/adi_hal_hooks.h"

namespace tamlo_test {

namespace {

RecordingHal *g_current = nullptr;

// Each queued result is used once, in order; an empty queue means success (0). The wait, open,
// reset and verify results are instead repeated on every call.
int32_t next_result(std::deque<int32_t> &q) {
    if (q.empty()) return 0;
    const int32_t r = q.front();
    q.pop_front();
    return r;
}

int32_t rec_write(void *h, uint8_t *tx, uint32_t n) {
    RecordingHal &r = *g_current;
    // The bytes are copied before the scribble below overwrites the caller's buffer, so the log
    // keeps what was sent.
    r.calls.push_back({false, h, std::vector<uint8_t>(tx, tx + n)});
    if (r.scribble)
        for (uint32_t i = 0; i < n; ++i) tx[i] = r.scribble_byte;
    return next_result(r.write_results);
}

int32_t rec_read(void *h, const uint8_t *tx, uint8_t *rx, uint32_t n) {
    RecordingHal &r = *g_current;
    r.calls.push_back({true, h, std::vector<uint8_t>(tx, tx + n)});
    for (uint32_t i = 0; i < n; ++i) rx[i] = 0;
    // Frames are three bytes: read flag and high address bits, low address, data. For example,
    // 0x81 0x23 0x00 reads register 0x0123 into rx[2]. Write frames and a trailing partial frame
    // leave zeros.
    for (uint32_t i = 0; i + 3 <= n; i += 3) {
        if ((tx[i] & 0x80) == 0) continue;
        const uint16_t addr = static_cast<uint16_t>(((tx[i] & 0x7F) << 8) | tx[i + 1]);
        auto it = r.registers.find(addr);
        rx[i + 2] = it == r.registers.end() ? 0 : it->second;
    }
    return next_result(r.read_results);
}

int32_t rec_wait(void *, uint32_t us) {
    g_current->waits_us.push_back(us);
    return g_current->wait_result;
}
int32_t rec_open(void *) {
    ++g_current->open_calls;
    return g_current->open_result;
}
int32_t rec_reset(void *, uint8_t level) {
    g_current->resets.push_back(level);
    return g_current->reset_result;
}
int32_t rec_verify(void *) {
    ++g_current->verify_calls;
    return g_current->verify_result;
}

}  // namespace

RecordingHal::RecordingHal() {
    // The pointers must be saved before they are replaced, and the destructor relies on this same
    // index order.
    saved_[0] = reinterpret_cast<void *>(adi_hal_SpiWrite);
    saved_[1] = reinterpret_cast<void *>(adi_hal_SpiRead);
    saved_[2] = reinterpret_cast<void *>(adi_hal_Wait_us);
    saved_[3] = reinterpret_cast<void *>(adi_hal_HwOpen);
    saved_[4] = reinterpret_cast<void *>(adi_hal_HwReset);
    saved_[5] = reinterpret_cast<void *>(adi_hal_HwVerify);
    g_current = this;
    adi_hal_SpiWrite = rec_write;
    adi_hal_SpiRead = rec_read;
    adi_hal_Wait_us = rec_wait;
    adi_hal_HwOpen = rec_open;
    adi_hal_HwReset = rec_reset;
    adi_hal_HwVerify = rec_verify;
}

RecordingHal::~RecordingHal() {
    adi_hal_SpiWrite = reinterpret_cast<decltype(adi_hal_SpiWrite)>(saved_[0]);
    adi_hal_SpiRead = reinterpret_cast<decltype(adi_hal_SpiRead)>(saved_[1]);
    adi_hal_Wait_us = reinterpret_cast<decltype(adi_hal_Wait_us)>(saved_[2]);
    adi_hal_HwOpen = reinterpret_cast<decltype(adi_hal_HwOpen)>(saved_[3]);
    adi_hal_HwReset = reinterpret_cast<decltype(adi_hal_HwReset)>(saved_[4]);
    adi_hal_HwVerify = reinterpret_cast<decltype(adi_hal_HwVerify)>(saved_[5]);
    g_current = nullptr;
}

RecordingHal *RecordingHal::current() { return g_current; }

std::vector<std::vector<uint8_t>> RecordingHal::frames() const {
    std::vector<std::vector<uint8_t>> out;
    // Reads and writes are both included, in call order.
    for (const auto &c : calls) out.push_back(c.tx);
    return out;
}

}  // namespace tamlo_test
