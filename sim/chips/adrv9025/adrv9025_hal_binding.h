// A direct binding of the transceiver layers' platform hooks to a simulated transceiver, installed
// for the object's life (the hooks it replaced come back after). halHandle names the model: each
// SPI hook call is one chip-select frame, and the write receives into its buffer as the board's
// SPI does. Wait_us and Wait_ms wait on the platform clock and answer 13 for a null handle;
// HwOpen, HwClose, HwReset (level recorded; the line going high after a low resets the model),
// HwVerify and SpiInit answer 0; the stream, log and
// BBIC hooks stay null.
//
// Faults on demand: the k-th call of a hook (counted from the rule's installation), or the next n
// calls, return a given code, either before their transfer (nothing sent) or after it.
//
// An SPI hook given a null handle transfers nothing and answers 13. A chosen register can fail every
// frame that addresses it.
//
// A failing bus: a write frame is one call of the SPI write hook (one chip select, one transaction,
// whatever its length; a retry of a failed transaction is a frame of its own). Frames are counted
// from the moment the fault is armed, frame 1 being the first write hook call after it; from frame
// n on every write hook call answers the code and sends nothing to the chip, until the faults are
// cleared. Read frames are not counted and still pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/chips/adrv9025/adrv9025_model.h"

namespace sim {

class Adrv9025HalBinding {
public:
    enum class Hook { SpiWrite, SpiRead, Wait_us, Wait_ms, HwOpen, HwReset, HwVerify };

    struct Call {
        Hook hook;
        void *handle;
        uint32_t argument;  // wait length, reset level, byte count
    };

    Adrv9025HalBinding();
    ~Adrv9025HalBinding();
    Adrv9025HalBinding(const Adrv9025HalBinding &) = delete;
    Adrv9025HalBinding &operator=(const Adrv9025HalBinding &) = delete;

    // The k-th next call (1 = the next) of `hook` returns `code`.
    void fail_call(Hook hook, uint32_t k, int32_t code, bool after_transfer = false);
    // The next n calls of `hook` return `code`.
    void fail_next(Hook hook, uint32_t n, int32_t code, bool after_transfer = false);
    // From the n-th write frame (1 = the next) on, every SPI write fails with `code`, untransferred.
    void fail_writes_from(uint32_t n, int32_t code);
    void clear_faults() { rules_.clear(); }
    // Every SPI frame with an access to `address` returns `code` untransferred, until cleared.
    void fail_register(uint16_t address, int32_t code) {
        fail_address_ = address;
        fail_address_code_ = code;
    }
    void clear_register_fault() { fail_address_code_ = 0; }

    const std::vector<Call> &calls() const { return calls_; }
    std::vector<Call> calls_of(Hook hook) const;
    void clear_calls() { calls_.clear(); }

    // The hooks' bodies (called through the installed functions).
    int32_t spi(void *handle, const uint8_t *tx, uint8_t *rx, uint32_t count, Hook hook);
    int32_t simple(Hook hook, void *handle, uint32_t argument);

    static Adrv9025HalBinding *current();

private:
    struct rule {
        Hook hook;
        uint64_t first, last;  // call numbers of the hook, inclusive
        int32_t code;
        bool after;
    };
    // The injected result of this call, and whether it comes after the transfer.
    bool injected(Hook hook, int32_t *code, bool *after);

    std::vector<rule> rules_;
    std::vector<Call> calls_;
    uint64_t counts_[7] = {};
    bool reset_low_ = false;
    uint16_t fail_address_ = 0;
    int32_t fail_address_code_ = 0;
    void *saved_[13];
};

}  // namespace sim
