/*
 * Takes the board from an empty context to a running radio. main_headless allocates the context,
 * makes it current, picks a profile from the base clock and opens the transceiver. If the board
 * already runs at a fitting rate it is kept; otherwise _main_adrv9026 programs the clock chip,
 * runs the transceiver's bring-up steps and then sets the radio defaults and the FPGA registers.
 * The stages share state through the current context, which most helpers reach by cur() or by
 * getters rather than by an argument, so it has to be set before they run and cleared when it is
 * freed.
 */
#include "firmware/hvl3900/headless.h"

#include <cstdlib>
#include <cstring>

#include "adrv9025/api/cpu.h"
#include "common/delay.h"
#include "common/log.h"
#include "firmware/clocks/board_clock_hooks.h"
#include "firmware/clocks/lmk04828.h"
#include "firmware/clocks/spi_words.h"
#include "firmware/fpga/board_regs.h"
#include "firmware/fpga/clock_wizard.h"
#include "firmware/fpga/fir_loader.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/fpga/platform_iic.h"
#include "firmware/fpga/xadc.h"
#include "firmware/hvl3900/adrv90xx_core.h"
#include "firmware/hvl3900/adrv90xx_init.h"
#include "firmware/hvl3900/adrv90xx_phases.h"
#include "firmware/hvl3900/adrv90xx_radio.h"
#include "firmware/hvl3900/profiles.h"
#include "firmware/jesd/jesb_init.h"

using namespace tamlo;
using tamlo::hvl3900::kDefaultAuxdac;

namespace {

constexpr uint32_t kClkwizBase = 0x80000;
constexpr uint32_t kRate245 = 245760000;
constexpr uint64_t kDefaultLoHz = 2600000000ULL;
constexpr uint8_t kDefaultGainIndex = 200;
constexpr uint16_t kDefaultAtten_mdB = 10000;
constexpr uint16_t kFailedAtten_mdB = 40000;
constexpr unsigned kGpioResetPin = 0;

adrv902x_ctx &cur() { return *get_adrv902x_ctx(); }

uint32_t board_read(uint32_t offset) { return board_reg::read(get_axi_lite_addr(), offset); }
void board_write(uint32_t offset, uint32_t value) { board_reg::write(get_axi_lite_addr(), offset, value); }

// Reads channel 0 of the profile at the time of the call, so the clock drivers follow whichever
// profile the current context holds.
lane_clocks_khz profile_lane_clocks() {
    const adrv9025_init_settings *init = get_deviceInitInst();
    return {init->clocks.deviceClock_kHz, init->tx.txChannelCfg[0].txIqRate_kHz,
            init->rx.rxChannelCfg[0].rxIqRate_kHz};
}

// Holds functions rather than values, so each lookup sees the current context. Its static lifetime
// keeps the pointer given to set_board_clock_hooks valid.
constexpr board_clock_hooks kClockHooks = {get_axi_lite_addr, get_hvl3900_gpio_config, get_spi_desc_lmkrf,
                                           get_headless_flag, profile_lane_clocks};

// Needs headless_flag to be set already, because the JESD settings and buffer sizes depend on it.
// It runs after select_profile so that the device clock written at its end is the one that stays.
void fill_defaults(adrv902x_ctx &c, uint32_t base_clk) {
    c.axi_lite_addr = firmware::hvl3900_map::kBoardRegs;
    c.spi_param_lmkrf = {0, 25000000, 0, 2, 0};
    c.spi_param_adrv = {0, 1000000, 0, 1, 0};
    // Both JESD cores get the same value, 4 in headless mode and 2 otherwise, so the two
    // directions agree.
    const uint8_t f = c.headless_flag ? 4 : 2;
    c.jesd_array.tx_jesd = jesd_core{firmware::hvl3900_map::kJesdTx, 0, 1, f, 32, 1, 0};
    c.jesd_array.rx_jesd = jesd_core{firmware::hvl3900_map::kJesdRx, 1, 1, f, 32, 1, 0};
    c.jesd_array.jesd_phy0_addr.base_address = firmware::hvl3900_map::kJesdPhy;
    c.jesd_array.jesd_rst_addr = 0x3E;
    c.freq_hop = 1;
    c.ref_ext_en = 0;
    c.dev_id = 0;
    c.extern_pa = 0;
    c.mask = 0x3500;
    c.base_clk = base_clk;
    c.rx_buffer_mb = c.headless_flag ? 1024 : 500;
    c.rxfifo_pfull = c.headless_flag ? 1020 : 510;
    c.deviceInitInst.clocks.deviceClock_kHz = 122880;
}

// Headless has to be tested first: it goes with a base clock of 0, which would otherwise land in
// the last branch. A base clock of 245760000 takes the 245760 profile, and anything above it takes
// the 491520 one.
void select_profile(uint32_t base_clk, bool headless) {
    if (headless) {
        set_deviceInitInst();
        set_devicePostMcsInitInst();
    } else if (base_clk > kRate245) {
        set_491520_deviceInitInst();
        set_491520_devicePostMcsInitInst();
    } else {
        set_245760_deviceInitInst();
        set_245760_devicePostMcsInitInst();
    }
}

void log_model_and_build() {
    TLOG(LOG_INFO, "The SDR model is %d, rev V3!\n", static_cast<int>(board_read(board_reg::kModelCode) & 0xFFFF));
    TLOG(LOG_INFO, "The sw lasted build at %s %s\n", __TIME__, __DATE__);
}

// Both ends are allowed. Two EEPROM bytes of 0xFF read as 65535 and two zero bytes as 0, so
// neither passes as a voltage.
bool auxdac_in_range(uint32_t mv) { return mv >= 1200 && mv <= 2000; }

// The reference oscillator's tuning voltage, kept in EEPROM bytes 0 (low) and 1 (high).
void restore_auxdac(adrv902x_ctx &c) {
    XIic *iic = &c.IicInstance;
    uint8_t lo = 0, hi = 0;
    const int r0 = i2c_reg_read(iic, fpga::kEepromAddress, 0, &lo);
    mdelay(10);
    const int r1 = i2c_reg_read(iic, fpga::kEepromAddress, 1, &hi);
    mdelay(10);
    if (r0 == 1 || r1 == 1) {
        // Unreadable: nothing is known about the content, so nothing is written over it.
        c.auxdac = kDefaultAuxdac;
        TLOG(LOG_ERROR, "auxdac read from eeprom failed, use %u\n", c.auxdac);
        return;
    }
    // The low byte comes first: 0xDF in byte 0 and 0x05 in byte 1 make 0x05DF, which is 1503 mV.
    uint32_t mv = uint32_t{hi} << 8 | lo;
    TLOG(LOG_INFO, "auxdac value read from eeprom %u\n", mv);
    if (!auxdac_in_range(mv)) mv = kDefaultAuxdac;
    // An out-of-range value has become the default by now, so writing it back leaves a usable
    // voltage for the next start.
    const uint8_t bytes[2] = {static_cast<uint8_t>(mv & 0xFF), static_cast<uint8_t>(mv >> 8)};
    TLOG(LOG_INFO, "iicdata[0] = %x\n", bytes[0]);
    TLOG(LOG_INFO, "iicdata[1] = %x\n", bytes[1]);
    i2c_reg_write(iic, fpga::kEepromAddress, 0, bytes[0]);
    // An EEPROM is busy for some milliseconds after a byte write, so the next access has to wait.
    mdelay(10);
    i2c_reg_write(iic, fpga::kEepromAddress, 1, bytes[1]);
    mdelay(10);
    uint8_t back_lo = 0, back_hi = 0;
    const int b0 = i2c_reg_read(iic, fpga::kEepromAddress, 0, &back_lo);
    mdelay(10);
    const int b1 = i2c_reg_read(iic, fpga::kEepromAddress, 1, &back_hi);
    mdelay(10);
    // A read-back that fails keeps the value just written.
    uint32_t back = (b0 == 1 || b1 == 1) ? mv : (uint32_t{back_hi} << 8 | back_lo);
    TLOG(LOG_INFO, "auxdac read = %u\n", back);
    // The range is tested again because the bytes read back may differ from those written; the
    // context gets a value within the limits either way.
    if (!auxdac_in_range(back)) back = kDefaultAuxdac;
    c.auxdac = back;
}

// After this cur() would dereference a null pointer, so callers return at once and touch neither
// the context nor the device inside it.
void release(adrv902x_ctx *ctx) {
    free_adrv902x_ctx(ctx);
    set_adrv902x_ctx(nullptr);
}

// 50 good reads in a row (PLL2 locked, PLL1 as the reference demands), at most kLockReads.
int wait_clock_locks(adrv902x_ctx &c) {
    spi_desc *lmk = &c.spi_desc_lmkrf;
    unsigned count = 0;
    uint32_t pll1 = 0, pll2 = 0;
    for (unsigned reads = 0; reads < hvl3900::kLockReads; ++reads) {
        mdelay(10);
        // The masked bit is shifted down to 0 or 1 so that it can be compared with ref_ext_en
        // directly.
        pll1 = (lmk04828_spi_read(lmk, lmk::kPll1Lock) & lmk::kLockBit) >> 1;
        pll2 = (lmk04828_spi_read(lmk, lmk::kPll2Lock) & lmk::kLockBit) >> 1;
        TLOG(LOG_INFO, "read from rf1_lmk04828 pll1_lock=0x%x\n", pll1);
        TLOG(LOG_INFO, "read from rf1_lmk04828 pll2_lock=0x%x\n", pll2);
        // With the internal reference ref_ext_en is 0 and PLL1 has to read unlocked; with the
        // external one it has to read locked. A single read that does not fit starts the count
        // again.
        if (pll2 == 1 && pll1 == c.ref_ext_en)
            count += 2;
        else
            count = 0;
        // Each good read adds 2, so the 50th in a row makes 100 and passes the test. The quickest
        // success therefore takes about half a second.
        if (count > 99) {
            TLOG(LOG_INFO, "read from lmkrf pll1_lock=0x%x\n", pll1);
            TLOG(LOG_INFO, "read from lmkrf pll2_lock=0x%x\n", pll2);
            return 0;
        }
    }
    TLOG(LOG_ERROR, "LMK04828 lock timeout pll1=%x pll2=%x\n", pll1, pll2);
    return -1;
}

}  // namespace

int32_t adrv9026_config_setup(adrv9025_device *device, uint32_t step, uint32_t index) {
    (void)index;  // one transceiver on this board
    if (step > 4) {
        TLOG(LOG_ERROR, "error:This is reserved for future use!\n");
        return 0;
    }
    adrv902x_ctx &c = cur();
    switch (step) {
    case 0:
        // The SPI descriptor has to be set up before it is bound to the device, and the later
        // steps reach the transceiver through that binding.
        spi_init_clk(&c.spi_desc_adrv, &c.spi_param_adrv);
        return adrv9026_init_spi(device, &c.spi_desc_adrv, &c.jesd_array);
    case 1:
        return adrv9026_init_phase1(device, &c.deviceInitInst);
    case 2:
        return adrv90xx_config_mcs_start(device);
    case 3:
        return adrv90xx_config_mcs_done(device);
    // Just step 4 arrives here, because larger numbers have left at the top.
    default:
        return adrv9026_init_phase2(device, &c.deviceInitInst, &c.devicePostMcsInitInst);
    }
}

adrv902x_ctx *main_headless(uint32_t base_clk) {
    void *mem = tamlo::hvl3900::allocate_context();
    if (mem == nullptr) {
        TLOG(LOG_INFO, "calloc adrv902x_ctx error\n");
        return nullptr;
    }
    auto *ctx = static_cast<adrv902x_ctx *>(mem);
    // Made current before anything else, because the profile setters and the clock hooks take no
    // context argument.
    set_adrv902x_ctx(ctx);
    // A base clock of 0 is how the caller asks for headless mode.
    ctx->headless_flag = base_clk == 0 ? 1 : 0;
    ctx->base_clk = base_clk;
    TLOG(LOG_INFO, "The headless_flag is %d!\n", static_cast<int>(ctx->headless_flag));
    TLOG(LOG_INFO, "The base_clk is %u\n", base_clk);
    select_profile(base_clk, ctx->headless_flag != 0);
    fill_defaults(*ctx, base_clk);
    // The clock and link drivers reach this board only through these.
    set_board_clock_hooks(&kClockHooks);
    log_model_and_build();

    ctx->gpio_config = _gpio_init(0);
    adrv9025_device *device = &ctx->myAdrv9025Device;
    adrv90xx_config_platform();
    adrv9026_config_setup(device, 0, 0);
    if (adrv90xx_config_open(device) != 0) {
        release(ctx);
        return nullptr;
    }

    // A failed setup does not end the bring-up: restore_auxdac falls back to the default voltage
    // when the EEPROM cannot be read.
    if (iic_init(&ctx->IicInstance, 0, fpga::kEepromAddress) == 0) TLOG(LOG_INFO, "IIC Setup PASSED\r\n");
    restore_auxdac(*ctx);
    if (xadc_initial(0, &ctx->SysMonInst) == 0) TLOG(LOG_INFO, "Xadc Setup PASSED\r\n");
    float fpga_temp = 0;
    xadc_read_temp(&fpga_temp, &ctx->SysMonInst);
    TLOG(LOG_INFO, "fpga temperature = %f\n", static_cast<double>(fpga_temp));
    // Comes before both the warm test and the full start, since _main_adrv9026 uses this
    // descriptor for its first access to the clock chip.
    spi_init_clk(&ctx->spi_desc_lmkrf, &ctx->spi_param_lmkrf);

    // A cold board shows no link status before the clock chip's list is in: test in that order.
    bool warm = false;
    if (check_headless() == 0x20 && check_jesd204b() == 0) {
        TLOG(LOG_INFO, "adrv90xx_cfg_9026 was init\r\n");
        // Headless mode accepts the board at whatever rate it runs. Otherwise the rate must match:
        // a board running at 245760000 that is asked for 491520000 goes through the full start.
        if (ctx->headless_flag != 0 || check_base_sampling_freq() == base_clk)
            warm = true;
        else
            TLOG(LOG_INFO, "adrv90xx_cfg_9026 reinit\r\n");
    }
    if (warm) {
        // The warm path does not call _main_adrv9026, so the default LOs, gain and attenuation set
        // there are not applied from here.
        myAdrv9025Device_set();
    } else if (_main_adrv9026() != 0) {
        TLOG(LOG_ERROR, "%s Can't init adrv90xx_cfg_9026.\n", "main_headless");
        release(ctx);
        return nullptr;
    }
    TLOG(LOG_INFO, "9026 temperature = %d\n", static_cast<int>(TemperatureGet(device)));
    return ctx;
}

// Expects a context that main_headless has filled, with both SPI descriptors ready and auxdac
// restored. The order is fixed by what feeds what: clocks first, then the transceiver and its
// links, then LOs and levels, then the FPGA registers that depend on the final rate. On -1 the
// context is still allocated and the caller releases it.
int _main_adrv9026() {
    adrv902x_ctx &c = cur();
    adrv9025_device *device = &c.myAdrv9025Device;
    spi_desc *lmk = &c.spi_desc_lmkrf;
    TLOG(LOG_INFO, "**************************************************\n\r");
    TLOG(LOG_INFO, "************** TRDZ5300 TRXLOOP SDR **************\n\r");
    TLOG(LOG_INFO, "**************************************************\n\r");
    TLOG(LOG_INFO, "Please wait...\n");

    c.gpio_config = _gpio_init(0);
    // The pins are made outputs first, so that the levels set below actually drive them.
    for (uint32_t pin : {0u, 1u, 2u, 5u, 6u, 7u, 3u, 4u}) _gpio_direction(c.gpio_config, pin, 1);
    mdelay(100);
    _gpio_set_value(c.gpio_config, 1, 1);
    _gpio_set_value(c.gpio_config, 2, 0);
    _gpio_set_value(c.gpio_config, lmk::kSysrefPin, 0);
    _gpio_set_value(c.gpio_config, 6, 1);
    _gpio_set_value(c.gpio_config, 7, 0);

    _lmk04828_rf_init(lmk);
    TLOG(LOG_INFO, "set auxdac value = %d\n", static_cast<int>(c.auxdac));
    // The tuning voltage goes in before the lock wait, so the PLLs are judged with the oscillator
    // at its working point.
    lmk04828_update_man_dac(lmk, static_cast<uint16_t>(c.auxdac));
    if (wait_clock_locks(c) != 0) return -1;

    // Starting from low ensures that the pin rises once in this pulse, whatever level it had
    // before.
    _gpio_set_value(c.gpio_config, lmk::kSysrefPin, 0);
    mdelay(1);
    _gpio_set_value(c.gpio_config, lmk::kSysrefPin, 1);
    mdelay(1);
    _gpio_set_value(c.gpio_config, lmk::kSysrefPin, 0);
    lmk04828_update_sysref_pulse(lmk);
    _gpio_set_value(c.gpio_config, lmk::kSysrefPin, 0);
    lmk04828_set_sysref_shots(lmk, 2);
    mdelay(1);

    // The profile holds kHz and the clock code wants Hz: 245760 becomes 245760000.
    const uint32_t iq_rate = c.deviceInitInst.rx.rxChannelCfg[0].rxIqRate_kHz * 1000;
    if (c.headless_flag != 0) {
        TLOG(LOG_INFO, "adrv9095 device_clock = %dHz\n", static_cast<int>(iq_rate));
        clkwiz(kClkwizBase, iq_rate, 1);
    } else {
        // The FPGA clock is half the IQ rate here. A rate of 491520000 gives 245760000 and selects
        // configuration 1; 245760000 gives 122880000 and selects 0.
        const uint32_t half = iq_rate / 2;
        TLOG(LOG_INFO, "adrv9095 device_clock = %dHz\n", static_cast<int>(half));
        board_write(board_reg::kClockConfig, half == kRate245 ? 1 : 0);
    }
    mdelay(500);

    // The step results are not tested: a failed step stays pending in the device's record.
    adrv9026_gpio(kGpioResetPin);
    adrv9026_config_setup(device, 1, 0);
    adrv9026_config_setup(device, 2, 0);
    // Multichip sync works on SYSREF, so it is turned on after step 2 has started the sync and
    // before step 3 polls for the result.
    lmk04828_sysref_ctl(lmk, 1);
    mdelay(1);
    adrv9026_config_setup(device, 3, 0);
    adrv9026_config_setup(device, 4, 0);

    TLOG(LOG_INFO, "---------------------- jesd204b_buffer_read --------------------\n");
    for (uint32_t lane = 0; lane < 4; ++lane) jesd204b_buffer_read(&c.jesd_array, lane);
    TLOG(LOG_INFO, "id_no0,jesd204b_buffer_read = %d\n", static_cast<int>(jesd204b_read_buffer_adj(&c.jesd_array)));
    TLOG(LOG_INFO, "---------------------- jesd204b_buffer_read --------------------\n");

    // PLL 0 serves Rx and PLL 1 serves Tx. The calibration mask equals the default in c.mask, and
    // 2.6 GHz stays below the 3 GHz from which change_rfpll calibrates twice.
    change_rfpll(device, 0, kDefaultLoHz, 0x3500);
    change_rfpll(device, 1, kDefaultLoHz, 0x3500);
    uint64_t rx_lo = 0, tx_lo = 0;
    PllFrequencyGet(device, 0, &rx_lo);
    PllFrequencyGet(device, 1, &tx_lo);
    TLOG(LOG_INFO, "rx_lo_freq_LO%X = %luHz\n", 0u, static_cast<unsigned long>(rx_lo));
    TLOG(LOG_INFO, "tx_lo_freq_LO%X = %luHz\n", 1u, static_cast<unsigned long>(tx_lo));

    // Each mask has one bit and names one channel. The attenuation is in thousandths of a dB, so
    // 10000 is 10 dB.
    for (uint32_t mask : {1u, 2u, 4u, 8u}) RxGainSet(device, mask, kDefaultGainIndex);
    for (uint32_t mask : {1u, 2u, 4u, 8u}) TxAttenSet(device, mask, kDefaultAtten_mdB);
    for (int i = 0; i < 4; ++i) {
        uint16_t mdb = 0;
        // A failed read does not stop the start; it shows up as 40000 in the log.
        if (TxAttenGet(device, 1u << i, &mdb) != 0) mdb = kFailedAtten_mdB;
        TLOG(LOG_INFO, "txatt%d = %dmdB\n", i, static_cast<int>(mdb));
    }
    log_model_and_build();

    // Taken from the device's own record, so it has to wait until the transceiver is initialised.
    // All later sample rates are divided down from this one.
    c.rf_freq = device->devStateInfo.rxIqRates_kHz[0] * 1000;
    c.dived = 1;
    c.bb_freq = c.rf_freq / c.dived;
    board_write(board_reg::kPpsSource, 0);  // internal PPS
    if (c.headless_flag != 0) {
        board_write(board_reg::kSampleRate, c.bb_freq);
        uint32_t divider = 1;
        // The divider goes in by pointer because fir may settle on another one, so the context
        // takes the value that comes back.
        fir(c.axi_lite_addr, &divider);
        c.dived = divider;
    } else {
        // The register holds the divider less one, so a divider of 1 is written as 0. Code and
        // rate are in place before the strobe below rises.
        board_write(board_reg::kDividerCode, c.dived - 1);
        board_write(board_reg::kSampleRate, c.bb_freq);
        board_write(board_reg::kDividerStrobe, 0);
        mdelay(1);
        board_write(board_reg::kDividerStrobe, 1);
        mdelay(1);
        board_write(board_reg::kDividerStrobe, 0);
    }
    board_write(board_reg::kTxOnAhead, 100);
    board_write(board_reg::kTxOffDelay, 100);
    board_write(board_reg::kSampleClock, c.rf_freq);
    board_write(board_reg::kTxRun, 1);
    // Turns megabytes into bytes: 500 becomes 524288000 and 1024 becomes 1073741824, both within
    // 32 bits.
    board_write(board_reg::kRxBufferDepth, c.rx_buffer_mb << 20);
    TLOG(LOG_INFO, "The MAX sample rate is %uHz\n", c.rf_freq);
    TLOG(LOG_INFO, "The sample rate is %u Hz\n", c.bb_freq);
    const uint32_t depth = board_read(board_reg::kRxBufferDepth);
    TLOG(LOG_INFO, "The rx buffer size is %u Byte\n", depth);
    TLOG(LOG_INFO, "The rx buffer size is %u M\n", depth >> 20);
    TLOG(LOG_INFO, "LMK04828 PLL2 locked with 48MHz VCXO\n");

    bool ready = false;
    // Ten reads with a second after each bad one give the memory about 10 s. Just the exact value
    // 1 counts as ready.
    for (unsigned reads = 0; reads < hvl3900::kDdr3Reads; ++reads) {
        const uint32_t v = board_read(board_reg::kDdr3Ready);
        if (v == 1) {
            ready = true;
            break;
        }
        TLOG(LOG_ERROR, "PL DDR3 initial failed! val = %d\r\n", static_cast<int>(v));
        TLOG(LOG_ERROR, "; temp;%d\n", static_cast<int>(TemperatureGet(device)));
        mdelay(1000);
    }
    if (!ready) return -1;
    TLOG(LOG_INFO, "PL DDR3 initial successful!\n");
    TLOG(LOG_INFO, "HVL3900 GEN4 initial successful!\n");
    board_write(board_reg::kDdr3Ready, 1);
    return 0;
}

