// The register window: every register access of the links and of the host-side firmware goes
// through one RegisterWindow, one 32-bit access per call, in call order, never merged. In the
// library it sits on the volatile mapping of the card's user space; in tests on a simulated bus.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace tamlo::firmware {

class RegisterWindow {
public:
    explicit RegisterWindow(std::unique_ptr<platform::RegisterSpace> space);
    RegisterWindow(const RegisterWindow &) = delete;
    RegisterWindow &operator=(const RegisterWindow &) = delete;

    // An access outside the mapping is dropped and logged (a read answers 0): an offset the
    // caller got wrong must not reach past the mapping.
    uint32_t read32(uint32_t offset);
    void write32(uint32_t offset, uint32_t value);
    uint64_t size() const { return size_; }
    bool contains(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }

private:
    std::unique_ptr<platform::RegisterSpace> space_;
    uint64_t size_;
};

// Maps `length` bytes of an open user device as a window; nullptr with *error set on failure.
std::unique_ptr<RegisterWindow> map_window(int fd, size_t length, int *error);

}  // namespace tamlo::firmware

// The window of the card whose command runs now (set by init_firmware_context and every
// switch_chip_ctx, under the process lock).
extern tamlo::firmware::RegisterWindow *g_reg_hook;

// One 32-bit store / load at `offset` in the window g_reg_hook selects. Without a window the
// access is dropped and logged (a load answers 0).
void *callback_reg_send(uint32_t offset, uint32_t value);
uint32_t callback_reg_recv(uint32_t offset);
