/*
 * Bounds-checks 32-bit register accesses and passes them to a platform mapping. map_window obtains
 * the mapping and hands its ownership to a RegisterWindow, whose read32 and write32 test the range
 * first. The callback functions at the end forward to whichever window g_reg_hook points at, so it
 * must be set before they can reach a register.
 */
#include "firmware/window.h"

#include "common/log.h"

tamlo::firmware::RegisterWindow *g_reg_hook = nullptr;

namespace tamlo::firmware {

// size_ is taken from space_, as the parameter is already moved from; a null space gives size 0,
// so contains refuses each 4-byte access.
RegisterWindow::RegisterWindow(std::unique_ptr<platform::RegisterSpace> space)
    : space_(std::move(space)), size_(space_ ? space_->size() : 0) {}

uint32_t RegisterWindow::read32(uint32_t offset) {
    if (!contains(offset, 4)) {
        TLOG(LOG_ERROR, "register read at 0x%x is outside the 0x%llx-byte window\n", offset,
             static_cast<unsigned long long>(size_));
        return 0;
    }
    return space_->read32(offset);
}

void RegisterWindow::write32(uint32_t offset, uint32_t value) {
    if (!contains(offset, 4)) {
        TLOG(LOG_ERROR, "register write at 0x%x is outside the 0x%llx-byte window\n", offset,
             static_cast<unsigned long long>(size_));
        return;
    }
    space_->write32(offset, value);
}

std::unique_ptr<RegisterWindow> map_window(int fd, size_t length, int *error) {
    int e = 0;
    auto space = platform::get().map_registers(fd, length, &e);
    if (!space) {
        // A failure without a code is reported as -12, so a null window never comes with error 0.
        if (error) *error = e != 0 ? e : -12;
        return nullptr;
    }
    if (error) *error = 0;
    return std::make_unique<RegisterWindow>(std::move(space));
}

}  // namespace tamlo::firmware

void *callback_reg_send(uint32_t offset, uint32_t value) {
    if (g_reg_hook == nullptr) {
        TLOG(LOG_ERROR, "register write at 0x%x without a register window\n", offset);
        return nullptr;
    }
    g_reg_hook->write32(offset, value);
    return nullptr;
}

uint32_t callback_reg_recv(uint32_t offset) {
    if (g_reg_hook == nullptr) {
        TLOG(LOG_ERROR, "register read at 0x%x without a register window\n", offset);
        return 0;
    }
    return g_reg_hook->read32(offset);
}
