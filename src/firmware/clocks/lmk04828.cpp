/*
 * Turns clock-chip operations into register writes: write() packs address and value into one word
 * and spi_write24 sends it. Registers are written whole, without reading the old value, so
 * operations that share a register replace each other's bits. SYSREF requests can also come from a
 * board GPIO pin, reached through the installed hooks.
 */
#include "firmware/clocks/lmk04828.h"

#include <cmath>

#include "common/delay.h"
#include "common/log.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/fpga/platform_gpio.h"
#include "lmk04828_rf_regs.h"

using namespace tamlo::lmk;

namespace tamlo::lmk {
int write(spi_desc *desc, uint16_t address, uint8_t value) { return spi_write24(desc, word(address, value)); }
}  // namespace tamlo::lmk

int _lmk04828_rf_init(spi_desc *desc) {
    // The words go out in table order with 10 ms after each; the chip ID read afterwards is only
    // logged.
    for (uint32_t w : lmk04828_rf_regs) {
        spi_write24(desc, w);
        mdelay(10);
    }
    TLOG(LOG_INFO, "total register number=%d\n", static_cast<int>(lmk04828_rf_regs.size()));
    TLOG(LOG_INFO, "lmk04828_reg[6]=%x\n", lmk04828_spi_read(desc, kChipId));
    return 0;
}

int lmk04828_update_clkin1(spi_desc *desc, uint32_t frequency_hz) {
    // An 80 kHz phase detector: R = f / 80 000, its upper part as f / (256 x 80 000).
    const uint32_t r = frequency_hz / 80000;
    // 122.88 MHz gives R = 1536 = 0x600, so 6 goes to the high register and 0 to the low one.
    write(desc, kClkin1DivHigh, static_cast<uint8_t>(frequency_hz / 20480000));
    write(desc, kClkin1DivLow, static_cast<uint8_t>(r & 0xFF));
    TLOG(LOG_DEBUG, "lmk04828 clkin1=%uKHz / 80KHz=%d\n", frequency_hz / 1000, static_cast<int>(r));
    return 0;
}

int lmk04828_update_sysref_pulse(spi_desc *desc) {
    write(desc, kSysrefDdly, 0xFF);
    write(desc, kSyncControl, 0x52);
    write(desc, kSysrefSource, 0x02);
    return 0;
}

int lmk04828_set_sysref_shots(spi_desc *desc, uint8_t code) {
    // Only the low two bits count: 3 asks for 8 pulses, while 4 wraps to code 0, one pulse.
    write(desc, kSysrefPulses, code & 3);
    return 0;
}

int lmk04828_set_sysref_sync_shots(spi_desc *desc) {
    // Bit 0x40 is written as 0, which undoes lmk04828_set_sysref_sync_cont.
    write(desc, kSysrefRequest, 0x20);
    return 0;
}

int lmk04828_set_sysref_sync_cont(spi_desc *desc) {
    write(desc, kSysrefRequest, 0x60);
    return 0;
}

int lmk04828_send_sync_pol(spi_desc *desc) {
    // The two values differ only in bit 0x20, so the pair sets that bit and then clears it.
    write(desc, kSyncControl, 0xB1);
    write(desc, kSyncControl, 0x91);
    return 0;
}

int lmk04828_sysref_ctl(spi_desc *desc, uint32_t count) {
    (void)desc;  // the request goes through the board's GPIO
    const board_clock_hooks *hooks = tamlo::clocks::installed_hooks();
    if (hooks == nullptr) return 0;
    const XGpio_Config *gpio = hooks->get_hvl3900_gpio_config();
    _gpio_set_value(gpio, kSysrefPin, 0);
    // Each request blocks for about 11 ms, so 255 take about 2.8 s; a count of 256 masks to 0 and
    // sends none.
    for (uint32_t i = 0; i < (count & 0xFF); ++i) {
        _gpio_set_value(gpio, kSysrefPin, 1);
        mdelay(1);
        _gpio_set_value(gpio, kSysrefPin, 0);
        mdelay(10);
    }
    return 0;
}

int lmk04828_holdover_en(spi_desc *desc, uint32_t on) {
    // Both values hold 2 in the DAC's bits 9:8 and the next write clears bits 7:0, so either
    // choice also puts the manual DAC at code 512, replacing what lmk04828_update_man_dac set.
    write(desc, kHoldoverDac, (on & 1) ? 0x1E : 0x16);
    write(desc, kManualDac, 0x00);
    return 0;
}

int lmk04828_update_man_dac(spi_desc *desc, uint16_t millivolts) {
    uint32_t code;
    // Clamping comes first, so the unsigned subtraction below cannot wrap. 1600 mV gives 1100 *
    // 1023 / 2200 = 511 (0x1FF), sent as 0x1D and 0xFF.
    if (millivolts < 500)
        code = 0;
    else if (millivolts > 2700)
        code = 1023;
    else
        code = (uint32_t{millivolts} - 500) * 1023 / 2200;
    TLOG(LOG_DEBUG, "man_dac=%d,dac_value=%d\n", millivolts, static_cast<int>(code));
    write(desc, kHoldoverDac, static_cast<uint8_t>(0x1C | code >> 8));
    write(desc, kManualDac, static_cast<uint8_t>(code & 0xFF));
    return 0;
}

int lmk04828_get_dac_value(spi_desc *desc, uint16_t *millivolts) {
    const uint8_t high = lmk04828_spi_read(desc, kDacReadHigh);
    const uint8_t low = lmk04828_spi_read(desc, kDacReadLow);
    // Register values 0x80 and 0x00 make code 512, which converts to 1600 mV.
    const uint32_t code = uint32_t{(high >> 6) & 3u} << 8 | low;
    TLOG(LOG_DEBUG, "dac_value=%d\n", static_cast<int>(code));
    const float mv = static_cast<float>(code) * 2200.0f / 1024.0f + 500.0f;
    if (millivolts != nullptr) *millivolts = static_cast<uint16_t>(std::lround(mv));
    return 0;
}

int auxdac_update_register(spi_desc *desc, uint32_t millivolts) {
    if (millivolts > 3300) {
        TLOG(LOG_ERROR, "auxdac setting value error!\n");
        return -1;
    }
    TLOG(LOG_INFO, "auxdac %umV\n", millivolts);
    uint32_t code = millivolts * 65536 / 3300;
    if (code > 0xFFFF) code = 0xFFFF;  // full scale, not a wrap to 0 V
    TLOG(LOG_INFO, "auxdac %u\n", code);
    // The code sits in bits 19:4: 1650 mV gives 0x8000 and the frame 0x380000.
    return spi_write24(desc, 0x300000 | ((code << 4) & 0xFFFF0));
}
