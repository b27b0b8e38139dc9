/*
 * Redirects the driver's global hook pointers to free functions that forward to the one live
 * binding, which logs, counts and can fail each forwarded call before it reaches the simulated
 * chip. The SPI and plain hook bodies start alike: record the call, advance that hook's count,
 * look for a fault rule, then act. Rules hold absolute call numbers, so arming one adds the count
 * so far. The constructor saves the former hooks and the destructor restores them, so the
 * forwarding functions may run only between the two.
 */
#include "sim/chips/adrv9025/adrv9025_hal_binding.h"

#include "adrv9025/common/adi_hal_hooks.h"
#include "common/delay.h"

namespace sim {

namespace {

// The hooks are plain function pointers that carry no object, so they find the binding here and
// use it without a null check.
Adrv9025HalBinding *g_binding = nullptr;

// A wait or SPI hook given no handle answers this, as the board's do.
constexpr int32_t kNoHandle = 13;

using H = Adrv9025HalBinding::Hook;

// Passing tx as both buffers means the caller's transmit bytes are overwritten with the chip's
// answers.
int32_t hook_spi_write(void *h, uint8_t *tx, uint32_t n) { return g_binding->spi(h, tx, tx, n, H::SpiWrite); }
int32_t hook_spi_read(void *h, const uint8_t *tx, uint8_t *rx, uint32_t n) {
    return g_binding->spi(h, tx, rx, n, H::SpiRead);
}
int32_t hook_wait_us(void *h, uint32_t us) { return g_binding->simple(H::Wait_us, h, us); }
int32_t hook_wait_ms(void *h, uint32_t ms) { return g_binding->simple(H::Wait_ms, h, ms); }
int32_t hook_open(void *h) { return g_binding->simple(H::HwOpen, h, 0); }
int32_t hook_reset(void *h, uint8_t level) { return g_binding->simple(H::HwReset, h, level); }
int32_t hook_verify(void *h) { return g_binding->simple(H::HwVerify, h, 0); }
// Hooks bound to this are neither logged nor counted, which is why Hook has no value for them and
// no rule can fail them.
int32_t hook_zero(void *) { return 0; }
// Hands the caller's own pointer back as the handle, so nothing is allocated and the matching free
// hook has nothing to release.
void *hook_cfg_create(uint32_t, uint32_t, const char *, void *cfg) { return cfg; }

}  // namespace

Adrv9025HalBinding::Adrv9025HalBinding() {
    saved_[0] = reinterpret_cast<void *>(adi_hal_SpiWrite);
    saved_[1] = reinterpret_cast<void *>(adi_hal_SpiRead);
    saved_[2] = reinterpret_cast<void *>(adi_hal_Wait_us);
    saved_[3] = reinterpret_cast<void *>(adi_hal_Wait_ms);
    saved_[4] = reinterpret_cast<void *>(adi_hal_HwOpen);
    saved_[5] = reinterpret_cast<void *>(adi_hal_HwReset);
    saved_[6] = reinterpret_cast<void *>(adi_hal_HwVerify);
    saved_[7] = reinterpret_cast<void *>(adi_hal_HwClose);
    saved_[8] = reinterpret_cast<void *>(adi_hal_SpiInit);
    saved_[9] = reinterpret_cast<void *>(adi_hal_DevHalCfgCreate);
    saved_[10] = reinterpret_cast<void *>(adi_hal_DevHalCfgFree);
    saved_[11] = reinterpret_cast<void *>(adi_hal_CustomSpiStreamWrite);
    saved_[12] = reinterpret_cast<void *>(adi_hal_CustomSpiStreamRead);
    // Set before the first hook is installed, so an installed hook finds its binding.
    g_binding = this;
    adi_hal_SpiWrite = hook_spi_write;
    adi_hal_SpiRead = hook_spi_read;
    adi_hal_Wait_us = hook_wait_us;
    adi_hal_Wait_ms = hook_wait_ms;
    adi_hal_HwOpen = hook_open;
    adi_hal_HwReset = hook_reset;
    adi_hal_HwVerify = hook_verify;
    adi_hal_HwClose = hook_zero;
    adi_hal_SpiInit = hook_zero;
    adi_hal_DevHalCfgCreate = hook_cfg_create;
    adi_hal_DevHalCfgFree = hook_zero;
    adi_hal_CustomSpiStreamWrite = nullptr;
    adi_hal_CustomSpiStreamRead = nullptr;
}

Adrv9025HalBinding::~Adrv9025HalBinding() {
    // Each index must name the same hook as in the constructor; the casts would hide a mismatch
    // from the compiler.
    adi_hal_SpiWrite = reinterpret_cast<decltype(adi_hal_SpiWrite)>(saved_[0]);
    adi_hal_SpiRead = reinterpret_cast<decltype(adi_hal_SpiRead)>(saved_[1]);
    adi_hal_Wait_us = reinterpret_cast<decltype(adi_hal_Wait_us)>(saved_[2]);
    adi_hal_Wait_ms = reinterpret_cast<decltype(adi_hal_Wait_ms)>(saved_[3]);
    adi_hal_HwOpen = reinterpret_cast<decltype(adi_hal_HwOpen)>(saved_[4]);
    adi_hal_HwReset = reinterpret_cast<decltype(adi_hal_HwReset)>(saved_[5]);
    adi_hal_HwVerify = reinterpret_cast<decltype(adi_hal_HwVerify)>(saved_[6]);
    adi_hal_HwClose = reinterpret_cast<decltype(adi_hal_HwClose)>(saved_[7]);
    adi_hal_SpiInit = reinterpret_cast<decltype(adi_hal_SpiInit)>(saved_[8]);
    adi_hal_DevHalCfgCreate = reinterpret_cast<decltype(adi_hal_DevHalCfgCreate)>(saved_[9]);
    adi_hal_DevHalCfgFree = reinterpret_cast<decltype(adi_hal_DevHalCfgFree)>(saved_[10]);
    adi_hal_CustomSpiStreamWrite = reinterpret_cast<decltype(adi_hal_CustomSpiStreamWrite)>(saved_[11]);
    adi_hal_CustomSpiStreamRead = reinterpret_cast<decltype(adi_hal_CustomSpiStreamRead)>(saved_[12]);
    g_binding = nullptr;
}

Adrv9025HalBinding *Adrv9025HalBinding::current() { return g_binding; }

// After 5 calls, k = 1 gives call 6, since injected() counts a call before comparing. With k = 0
// the rule names a call already past and does not fire.
void Adrv9025HalBinding::fail_call(Hook hook, uint32_t k, int32_t code, bool after_transfer) {
    const uint64_t n = counts_[static_cast<int>(hook)] + k;
    rules_.push_back({hook, n, n, code, after_transfer});
}

// After 5 calls, n = 3 covers calls 6 to 8. With n = 0 the range ends before it starts and matches
// nothing.
void Adrv9025HalBinding::fail_next(Hook hook, uint32_t n, int32_t code, bool after_transfer) {
    const uint64_t first = counts_[static_cast<int>(hook)] + 1;
    rules_.push_back({hook, first, first + n - 1, code, after_transfer});
}

void Adrv9025HalBinding::fail_writes_from(uint32_t n, int32_t code) {
    const uint64_t first = counts_[static_cast<int>(Hook::SpiWrite)] + n;
    rules_.push_back({Hook::SpiWrite, first, UINT64_MAX, code, false});
}

// Counts calls that go on to fail as well. Where rules overlap, the one installed first wins;
// spent rules stay in the list but no longer match.
bool Adrv9025HalBinding::injected(Hook hook, int32_t *code, bool *after) {
    const uint64_t n = ++counts_[static_cast<int>(hook)];
    for (const rule &r : rules_) {
        if (r.hook == hook && n >= r.first && n <= r.last) {
            *code = r.code;
            *after = r.after;
            return true;
        }
    }
    return false;
}

std::vector<Adrv9025HalBinding::Call> Adrv9025HalBinding::calls_of(Hook hook) const {
    std::vector<Call> out;
    for (const Call &c : calls_)
        if (c.hook == hook) out.push_back(c);
    return out;
}

// An injected code that comes before the transfer wins over the null-handle answer, but one due
// after it does not, as a null handle gets no transfer.
int32_t Adrv9025HalBinding::spi(void *handle, const uint8_t *tx, uint8_t *rx, uint32_t count, Hook hook) {
    calls_.push_back({hook, handle, count});
    int32_t code = 0;
    bool after = false;
    const bool fails = injected(hook, &code, &after);
    if (fails && !after) return code;
    if (handle == nullptr) return kNoHandle;
    // A code of 0 means no register fault is set. Each whole 3-byte instruction is checked with
    // its read bit masked off, so 0x80 0x0A and 0x00 0x0A both match address 0x000A, and one match
    // rejects the frame before any byte is sent.
    if (fail_address_code_ != 0)
        for (uint32_t i = 0; i + 2 < count; i += 3)
            if ((static_cast<uint16_t>(tx[i] & 0x7F) << 8 | tx[i + 1]) == fail_address_) return fail_address_code_;
    auto *model = static_cast<Adrv9025Model *>(handle);
    // Copy first: the write hook receives into the buffer it transmits from.
    std::vector<uint8_t> out(tx, tx + count);
    model->set_cs(true);
    for (uint32_t i = 0; i < count; ++i) rx[i] = model->transfer(out[i]);
    model->set_cs(false);
    // With a rule that fires after the transfer, the chip has already acted and rx is filled
    // although the caller sees a failure.
    return fails ? code : 0;
}

int32_t Adrv9025HalBinding::simple(Hook hook, void *handle, uint32_t argument) {
    calls_.push_back({hook, handle, argument});
    int32_t code = 0;
    bool after = false;
    const bool fails = injected(hook, &code, &after);
    // Returning here also skips the delay and leaves the recorded reset level unchanged.
    if (fails && !after) return code;
    int32_t result = 0;
    // The reset line going high again after a low restarts the chip.
    if (hook == Hook::HwReset && handle != nullptr) {
        // Tests the former level before the next line replaces it; in the other order the rising
        // edge would be lost. Levels 0, 1, 1 reset the model once.
        if (argument != 0 && reset_low_) static_cast<Adrv9025Model *>(handle)->reset();
        reset_low_ = argument == 0;
    }
    if (hook == Hook::Wait_us) {
        // Time passes even for a null handle; only the answer differs.
        udelay(argument);
        if (handle == nullptr) result = kNoHandle;
    } else if (hook == Hook::Wait_ms) {
        mdelay(static_cast<int>(argument));
        if (handle == nullptr) result = kNoHandle;
    }
    return fails ? code : result;
}

}  // namespace sim
