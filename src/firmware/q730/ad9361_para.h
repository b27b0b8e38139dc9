// The Q730 board context and its accessors. Every accessor acts on the process-wide current
// context `ad9361_context`, which the firmware context installs before each command.
#pragma once

#include <cstdint>

#include "ad9361/ad9361.h"
#include "firmware/fpga/platform_gpio.h"
#include "firmware/fpga/xiic.h"
#include "firmware/fpga/xspi.h"
#include "firmware/fpga/xsysmon.h"

namespace tamlo::q730 {

// A chip on the board's SPI bus: its first byte is the chip id (0 AD9361, 1 AD5683, 2 ADF4002).
using spi_record = ad9361::ad9361_spi_dev;

struct ad9361_para {
    uint32_t axi_lite_addr;   // window offset of the board registers
    uint32_t sample_rate;     // Hz
    uint64_t tx_lo_freq;      // Hz
    uint64_t rx_lo_freq;      // Hz
    uint64_t lo_freq_hz;      // the LO last read back for the bring-up log
    uint32_t bandwidth;       // Hz
    int32_t gain;             // dB
    uint32_t txatt;           // mdB
    uint32_t auxdac1;         // VCXO tuning voltage, mV
    uint32_t regr;            // the AD9361 register read back after configuration
    uint32_t fdd_tdd_sel;     // GPIO pin 3
    uint32_t trx_sw;          // GPIO pin 2
    uint32_t refclk_ext;      // external reference, Hz
    uint32_t ref_ext_en;      // 1: the VCXO follows the external reference
    uint16_t ncount;          // ADF4002 N counter
    uint16_t rcount;          // ADF4002 R counter
    uint32_t dev_id;          // sub-device whose receive channels command 43 drives
    spi_record ad5683_spi;    // chip id 1
    spi_record adf4002_spi;   // chip id 2
    XSpi spi_instance;
    XIic IicInstance;
    XSysMon SysMonInst;
    const XGpio_Config *gpio_config;
    ad9361::ad9361_rf_phy *rf_phy;
};

// Bring-up values of the context.
constexpr uint32_t kDefaultSampleRate = 40'000'000;
constexpr uint64_t kDefaultLoHz = 2'500'000'000;
constexpr uint32_t kDefaultBandwidth = 56'000'000;
constexpr int32_t kDefaultGain = 6;
constexpr uint32_t kDefaultTxAtt = 20'000;
constexpr uint32_t kDefaultRegr = 55;  // 0x037, the product id
constexpr uint32_t kDefaultRefclkExt = 10'000'000;
constexpr uint32_t kDefaultAuxdacMv = 1482;
constexpr uint32_t kAuxdacLowMv = 1200;   // stored voltages outside [low, high] are not trusted
constexpr uint32_t kAuxdacHighMv = 2000;
constexpr uint16_t kQ730DeviceId = 1;     // configuration rows of the board's controllers
constexpr uint8_t kAd9361Chip = 0, kAd5683Chip = 1, kAdf4002Chip = 2;

// Stores the bring-up values (not auxdac1, gpio_config, rf_phy).
void ad9361_para_defaults(ad9361_para *ctx);

extern ad9361_para *ad9361_context;

void set_ad9361_ctx(ad9361_para *ctx);
XSpi *get_ad9361_spi_instance();
XIic *get_ad9361_IicInstance();
XSysMon *get_ad9361_SysMonInst();
const XGpio_Config *get_ad9361_gpio_config();
ad9361::ad9361_rf_phy *get_ad9361_rf_phy();
uint32_t get_ad9361_axi_lite_addr();
uint32_t *set_ad9361_sample_rate();
uint32_t get_ad9361_sample_rate();
uint64_t get_ad9361_tx_lo_freq();
uint64_t get_ad9361_rx_lo_freq();
uint64_t get_ad9361_lo_freq_hz();
uint32_t get_ad9361_bandwidth();
int32_t get_ad9361_gain();
uint32_t get_ad9361_txatt();
uint32_t get_ad9361_regr();
ad9361_para *set_ad9361_auxdac1(uint32_t mv);
uint32_t get_ad9361_auxdac1();
ad9361_para *set_ad9361_fdd_tdd_sel(uint32_t v);
uint32_t get_ad9361_fdd_tdd_sel();
ad9361_para *set_ad9361_trx_sw(uint32_t v);
uint32_t get_ad9361_trx_sw();
uint32_t *set_ad9361_refclk_ext();
uint32_t get_ad9361_refclk_ext();
uint16_t *set_ad9361_ncount();
uint16_t get_ad9361_ncount();
uint16_t *set_ad9361_rcount();
uint16_t get_ad9361_rcount();
spi_record *set_ad9361_ad5683_spi();
spi_record *set_ad9361_adf4002_spi();
ad9361_para *set_ad9361_ref_ext_en(uint32_t v);
uint32_t get_ad9361_ref_ext_en();
ad9361_para *set_ad9361_dev_id(uint32_t v);
uint32_t get_ad9361_dev_id();

}  // namespace tamlo::q730
