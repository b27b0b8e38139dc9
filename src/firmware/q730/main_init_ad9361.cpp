/*
 * Builds the board context and brings the hardware up in dependency order: memory, tuning voltage,
 * GPIO, clock chips, AD9361, then the FPGA registers. The context becomes the current one right
 * after its allocation, because the SPI, GPIO and register helpers find their controller through
 * it. A failed allocation or AD9361 start undoes everything through one exit. EEPROM, DDR3 and GPS
 * results are only logged or replaced by a default, so they don't stop the bring-up.
 */
#include "firmware/q730/main_init_ad9361.h"

#include <cstdlib>

#include "common/delay.h"
#include "common/log.h"
#include "firmware/fpga/board_regs.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/fpga/platform_iic.h"
#include "firmware/fpga/xadc.h"
#include "firmware/q730/q730_platform.h"

namespace tamlo::q730 {
namespace {

namespace reg = tamlo::board_reg;
using namespace tamlo::ad9361;

// Compared with the low byte of the status register; gps_read_info_ubl tests the same two values
// as literals, so they must change together.
constexpr int kGpsFix2d = 2, kGpsFix3d = 3;

// Runs as a driver hook and works on the current context. The sample rate is passed as a pointer
// into that context, so it must outlive the driver's use of it; the other settings are copies.
int board_settings(ad9361_board_settings *s) {
    s->sample_rate = set_ad9361_sample_rate();
    s->tx_lo_freq = get_ad9361_tx_lo_freq();
    s->rx_lo_freq = get_ad9361_rx_lo_freq();
    s->bandwidth = get_ad9361_bandwidth();
    s->gain = get_ad9361_gain();
    s->txatt = get_ad9361_txatt();
    s->regr = get_ad9361_regr();
    return 0;
}

// A failed bring-up leaves nothing behind: the driver records, the context, the current one.
ad9361_para *give_up(ad9361_para *ctx) {
    // The driver records are reached through the context, so they go before it. Clearing the
    // current pointer last keeps the accessors from following freed memory.
    ad9361_free(ctx);
    std::free(ctx);
    set_ad9361_ctx(nullptr);
    return nullptr;
}

// Without a fix it logs the warning and skips position and time, which would mean nothing.
void log_gps() {
    TLOG(LOG_INFO, "**************************************************\n");
    TLOG(LOG_INFO, "******************Q730 gps check******************\n");
    TLOG(LOG_INFO, "**************************************************\n");
    gps_info g{};
    if (gps_read_info_ubl(&g) == 0) {
        TLOG(LOG_INFO, "warning: GPS is unlocked!\n");
        return;
    }
    TLOG(LOG_INFO, "GPS is locked successfully!\n");
    TLOG(LOG_INFO, "GPS_UTC:%4d-%02d-%02d,%02d:%02d:%02d,", static_cast<int>(g.year), g.month, g.day, g.hour, g.minute,
         g.second);
    TLOG(LOG_INFO, "Longitude=%0.3f,Latitude=%0.3f,Altitude:%0.3fm", static_cast<double>(g.lon),
         static_cast<double>(g.lat), static_cast<double>(g.alt));
    // Bits 8 to 15 hold the satellite count and bits 0 to 7 the fix: a status of 0x0903 is nine
    // satellites with a 3D fix.
    TLOG(LOG_INFO, "The number of satellites is %d \n", static_cast<int>((g.status >> 8) & 0xFF));
    const uint32_t fix = g.status & 0xFF;
    if (fix == kGpsFix3d) TLOG(LOG_INFO, "GPS in 3D Fix Mode!\n");
    if (fix == kGpsFix2d) TLOG(LOG_INFO, "GPS in 2D Fix Mode!\n");
}

}  // namespace

// Both limits are accepted. The 0 that eeprom_read_mv returns for a failed read is below the
// range, so it ends up as the default too, as does 65535 from two 0xFF bytes.
uint32_t trusted_mv(uint32_t mv) {
    if (mv >= kAuxdacLowMv && mv <= kAuxdacHighMv) return mv;
    TLOG(LOG_INFO, "auxdac default value %d\n", static_cast<int>(kDefaultAuxdacMv));
    return kDefaultAuxdacMv;
}

// The low byte is stored first: 0xCA at address 0 and 0x05 at address 1 give 0x05CA, which is 1482
// mV.
uint16_t eeprom_read_mv(XIic *iic) {
    uint8_t b0 = 0, b1 = 0;
    const int r0 = i2c_reg_read(iic, fpga::kEepromAddress, 0, &b0);
    mdelay(10);
    const int r1 = i2c_reg_read(iic, fpga::kEepromAddress, 1, &b1);
    mdelay(10);
    // A byte that did not arrive makes the stored value untrusted as a whole.
    if (r0 != 0 || r1 != 0) return 0;
    return static_cast<uint16_t>(b0 | b1 << 8);
}

ad9361_para *main_init_ad9361() {
    TLOG(LOG_INFO, "**************************************************\n\r");
    TLOG(LOG_INFO, "***********Q730 PCIE standalone begin*************\n\r");
    TLOG(LOG_INFO, "**************************************************\n\r");
    auto *ctx = static_cast<ad9361_para *>(zmalloc(sizeof(ad9361_para)));
    if (ctx == nullptr) {
        TLOG(LOG_INFO, "calloc ad9361_para error\n");
        return nullptr;
    }
    // Must precede the platform calls below: _spi_init and the chip writes dereference the current
    // context without a check.
    set_ad9361_ctx(ctx);
    ad9361_para_defaults(ctx);

    // Each record is stored in the context as soon as it is allocated, so give_up can reach
    // whatever exists when a later allocation fails.
    ctx->rf_phy = static_cast<ad9361_rf_phy *>(zmalloc(sizeof(ad9361_rf_phy)));
    if (ctx->rf_phy == nullptr) {
        TLOG(LOG_INFO, "zmalloc ad9361_phy error\n");
        return give_up(ctx);
    }
    ad9361_rf_phy *phy = ctx->rf_phy;
    phy->spi = static_cast<ad9361_spi_dev *>(zmalloc(sizeof(ad9361_spi_dev)));
    if (phy->spi == nullptr) {
        TLOG(LOG_INFO, "zmalloc spi error\n");
        return give_up(ctx);
    }
    phy->clk_refin = static_cast<ad9361_clock *>(zmalloc(sizeof(ad9361_clock)));
    if (phy->clk_refin == nullptr) {
        TLOG(LOG_INFO, "zmalloc clk_refin error\n");
        return give_up(ctx);
    }
    phy->pdata = static_cast<ad9361_pdata *>(zmalloc(sizeof(ad9361_pdata)));
    if (phy->pdata == nullptr) {
        TLOG(LOG_INFO, "zmalloc pdata error\n");
        return give_up(ctx);
    }
    // The chip id selects the slave-select pattern in _spi_read, so both must be set before the
    // first transfer to these chips.
    ctx->ad5683_spi.id_no = kAd5683Chip;
    ctx->adf4002_spi.id_no = kAdf4002Chip;

    // The VCXO tuning voltage stored on the board.
    if (iic_init(&ctx->IicInstance, kQ730DeviceId, fpga::kEepromAddress) == 0) TLOG(LOG_INFO, "IIC Setup PASSED\r\n");
    const uint16_t stored = eeprom_read_mv(&ctx->IicInstance);
    TLOG(LOG_INFO, "auxdac value read from eeprom %d\n", static_cast<int>(stored));
    ctx->auxdac1 = trusted_mv(stored);

    ctx->gpio_config = _gpio_init(kQ730DeviceId);
    // The test runs before the decrement, so the body sees pins 6 down to 0 and the unsigned
    // counter never wraps inside it.
    for (uint32_t pin = 7; pin-- > 0;) _gpio_direction(ctx->gpio_config, pin, 1);
    mdelay(100);
    // Indexed by pin: 0 and 4 start low, the others high, including pin 2 (trx_sw) and pin 3
    // (fdd_tdd_sel). Pin 0 is the AD9361 reset given to the driver below.
    constexpr uint32_t kPinLevels[7] = {0, 1, 1, 1, 0, 1, 1};
    for (uint32_t pin = 0; pin < 7; ++pin) _gpio_set_value(ctx->gpio_config, pin, kPinLevels[pin]);

    // The VCXO runs free on the stored voltage; the ADF4002 stands by for an external reference.
    _spi_init(kQ730DeviceId, 0);
    _auxdac_update_register(&ctx->ad5683_spi, ctx->auxdac1);
    _auxdac_update_register(&ctx->ad5683_spi, ctx->auxdac1);
    _auxdac_pd_register(&ctx->ad5683_spi, 0);
    // A rejected reference leaves both counters as they were.
    _adf4002_calc_gcd(ctx->refclk_ext, &ctx->ncount, &ctx->rcount);
    _spi_init(kQ730DeviceId, 0);
    _adf4002_config(&ctx->adf4002_spi, 1, ctx->ncount, ctx->rcount);

    default_init_param.gpio_reset = 0;
    default_init_param.gpio_sync = -1;
    default_init_param.gpio_cal_sw1 = -1;
    default_init_param.gpio_cal_sw2 = -1;
    // The hooks go in before ad9361_init, so the driver has the board's SPI transfer, reset pin
    // and settings from its first access.
    ad9361_set_spi_hook(ad9361_board_spi);
    ad9361_set_reset_pin_hook(ad9361_board_reset_pin);
    ad9361_set_board_settings_hook(board_settings);
    // The AD9361 is driven with clock phase 1 and the two clock chips with phase 0, so the
    // controller is switched over here.
    _spi_init(kQ730DeviceId, 1);
    if (ad9361_init(&ctx->rf_phy, &default_init_param) != 0) {
        TLOG(LOG_INFO, "ad9361_init error\n");
        return give_up(ctx);
    }
    // The driver was given the address of the pointer and may have replaced it, so the local copy
    // is fetched again.
    phy = ctx->rf_phy;

    ad9361_spi_write(phy->spi, 0x007, 0x40);
    const int product = ad9361_config(phy);
    TLOG(LOG_INFO, "ad9361_phy, REG_PRODUCT_ID = %ld\n\r", static_cast<long>(product));
    // Both LO reads share lo_freq_hz, so each is logged before the next one overwrites it; the
    // receive LO is what remains.
    ad9361_get_tx_lo_freq(phy, &ctx->lo_freq_hz);
    TLOG(LOG_INFO, "tx_lo_freq = %lluHz\n\r", static_cast<unsigned long long>(ctx->lo_freq_hz));
    ad9361_get_rx_lo_freq(phy, &ctx->lo_freq_hz);
    TLOG(LOG_INFO, "rx_lo_freq = %lluHz\n\r", static_cast<unsigned long long>(ctx->lo_freq_hz));

    const uint32_t base = ctx->axi_lite_addr;
    TLOG(LOG_INFO, "register addr=0x0 read out = %ld\n\r", static_cast<long>(reg::read(base, reg::kModelCode) & 0xFFFF));
    TLOG(LOG_INFO, "The FPGA firmware version = 0x%2lx\n\r", static_cast<unsigned long>(reg::read(base, reg::kFpgaVersion)));
    TLOG(LOG_INFO, "The lasted build at %s %s\n\r", __DATE__, __TIME__);

    reg::write(base, reg::kPpsSource, 0);
    reg::write(base, reg::kSampleRate, ctx->sample_rate);
    reg::write(base, reg::kTxOnAhead, 100);
    reg::write(base, reg::kTxOffDelay, 100);
    // Four times the sample rate: 40000000 gives 160000000.
    reg::write(base, reg::kSampleClock, 4 * ctx->sample_rate);
    reg::write(base, reg::kClockConfig, 127);
    reg::write(base, reg::kQ730Reg36, 4);
    reg::write(base, reg::kTxRun, 1);
    TLOG(LOG_INFO, "The MAX sample rate is 61.44MHz\n\r");
    // Read before the write to the same register below; a failure is logged and the bring-up goes
    // on.
    if (reg::read(base, reg::kDdr3Ready) == 1)
        TLOG(LOG_INFO, "PL DDR3 initial successful!\n\r");
    else
        TLOG(LOG_INFO, "PL DDR3 initial failed!\n\r");
    reg::write(base, reg::kDdr3Ready, 1);

    _spi_init(kQ730DeviceId, 1);
    TLOG(LOG_INFO, "rf1_ad9361 temp = %ld℃\n", static_cast<long>(ad9361_get_temp(phy)));
    xadc_initial(kQ730DeviceId, &ctx->SysMonInst);
    // Starts at 0 so the log line has a defined value even if the read stores nothing.
    float fpga_temp = 0;
    xadc_read_temp(&fpga_temp, &ctx->SysMonInst);
    TLOG(LOG_INFO, "fpga temp = %.1f℃\n", static_cast<double>(fpga_temp));

    log_gps();
    return ctx;
}

}  // namespace tamlo::q730
