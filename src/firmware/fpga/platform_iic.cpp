/*
 * Gives the boards whole-message I2C transfers and, on top of them, single-byte register access
 * with 16-bit addresses. iic_init only stores the block's base address in the instance and touches
 * no register. Everything else goes through i2c_polled_write, which retries, and i2c_polled_read,
 * which does not; both turn a short byte count into 1.
 */
#include "firmware/fpga/platform_iic.h"

#include "common/log.h"
#include "firmware/window.h"

using namespace tamlo::fpga;

int iic_init(XIic *instance, uint16_t device_id, uint32_t unused) {
    (void)unused;
    const XIic_Config *cfg = XIic_LookupConfig(device_id);
    if (cfg == nullptr) {
        TLOG(LOG_ERROR, "XIic_LookupConfig failed\n");
        return 1;
    }
    instance->BaseAddress = cfg->BaseAddress;
    instance->IsReady = kComponentReady;
    return 0;
}

int i2c_polled_read(XIic *instance, uint8_t device_address, uint8_t *buffer, uint16_t count) {
    // A partial read also gives 1, and the buffer may then already hold the first bytes.
    return XIic_Recv(instance->BaseAddress, device_address, buffer, count, kIicStop) == count ? 0 : 1;
}

int i2c_polled_write(XIic *instance, uint8_t device_address, uint8_t *data, uint16_t count) {
    const uint32_t base = instance->BaseAddress;
    // Each try sends the message again from its first byte, so a device may see the start of it
    // more than once.
    for (unsigned attempt = 0; attempt < kIicWriteTries; ++attempt) {
        if (XIic_Send(base, device_address, data, count, kIicStop) == count) return 0;
        // Drop whatever the failed try left queued.
        const uint32_t control = callback_reg_recv(base + iic_reg::kControl);
        callback_reg_send(base + iic_reg::kControl, control | iic_ctl::kTxFifoReset);
        // Writing the enable bit alone releases the FIFO reset and also drops the master and
        // transmit bits before the next try.
        callback_reg_send(base + iic_reg::kControl, iic_ctl::kEnable);
    }
    return 1;
}

int i2c_read(XIic *instance, uint32_t device_address, uint8_t *buffer, uint32_t count) {
    // The casts keep the low 8 bits of the address and the low 16 bits of the count, so a count
    // must stay below 65536.
    return i2c_polled_read(instance, static_cast<uint8_t>(static_cast<uint16_t>(device_address)), buffer,
                           static_cast<uint16_t>(count));
}

int i2c_write(XIic *instance, uint32_t device_address, uint8_t *data, uint32_t count) {
    return i2c_polled_write(instance, static_cast<uint8_t>(device_address), data, static_cast<uint16_t>(count));
}

int i2c_reg_read(XIic *instance, uint8_t device_address, uint16_t reg_address, uint8_t *out) {
    // Checked before any bus traffic, so a null target leaves the device's address pointer alone.
    if (out == nullptr) return 1;
    uint8_t address[2] = {static_cast<uint8_t>(reg_address >> 8), static_cast<uint8_t>(reg_address)};
    // Sets the register address in a write of its own, for example 0x12 then 0x34 for 0x1234. The
    // read that follows is a separate transfer and carries no register address, so it relies on
    // the device remembering this one.
    if (i2c_polled_write(instance, device_address, address, 2) != 0) {
        TLOG(LOG_ERROR, "i2c wire read send Failed,Dev:0x%x\r\n", device_address);
        return 1;
    }
    if (i2c_polled_read(instance, device_address, out, 1) != 0) {
        TLOG(LOG_ERROR, "i2c wire read rcv Failed,Dev:0x%x\r\n", device_address);
        return 1;
    }
    return 0;
}

int i2c_reg_write(XIic *instance, uint8_t device_address, uint16_t reg_address, uint8_t value) {
    // Address and value travel in one message, so a retry repeats both.
    uint8_t frame[3] = {static_cast<uint8_t>(reg_address >> 8), static_cast<uint8_t>(reg_address), value};
    if (i2c_polled_write(instance, device_address, frame, 3) != 0) {
        TLOG(LOG_ERROR, "i2c wire write Failed,Dev:0x%x\r\n", device_address);
        return 1;
    }
    return 0;
}
