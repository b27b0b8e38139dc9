// The HVL3900 board context: one per opened card, allocated zeroed by the bring-up. The current
// one (the card the next command addresses) is process-wide; every accessor acts on it.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"
#include "firmware/fpga/platform_drivers.h"
#include "firmware/fpga/xgpio.h"
#include "firmware/fpga/xiic.h"
#include "firmware/fpga/xsysmon.h"
#include "firmware/jesd/jesd_core.h"

struct adrv902x_ctx {
    uint32_t axi_lite_addr;           // window offset of the board registers
    spi_desc spi_desc_lmkrf;          // the clock chip
    spi_init_param spi_param_lmkrf;
    spi_desc spi_desc_adrv;           // the transceiver: its halHandle
    spi_init_param spi_param_adrv;
    struct jesd_array jesd_array;     // the FPGA's JESD cores and PHY
    adrv9025_device myAdrv9025Device;
    uint8_t freq_hop;                 // LO changes skip calibration while 1
    uint32_t auxdac;                  // reference tuning voltage, mV
    uint32_t rf_freq;                 // the profile's IQ rate, Hz
    uint32_t bb_freq;                 // current baseband rate, Hz
    uint32_t dived;                   // rf_freq / bb_freq
    uint32_t ref_ext_en;              // 1: external 10 MHz reference
    uint32_t dev_id;
    uint16_t extern_pa;
    uint32_t mask;                    // init-calibration mask of LO changes
    uint32_t headless_flag;           // four-channel profile, no base clock
    uint32_t base_clk;                // Hz
    uint32_t rx_buffer_mb;            // receive buffer depth, MiB
    uint32_t rxfifo_pfull;            // its upper limit, MiB
    const XGpio_Config *gpio_config;
    XIic IicInstance;
    XSysMon SysMonInst;
    adrv9025_init_settings deviceInitInst;
    adrv9025_post_mcs_init devicePostMcsInitInst;
};

namespace tamlo::hvl3900 {
// The current board context, or nullptr.
extern ::adrv902x_ctx *adrv902x_ctx;
}  // namespace tamlo::hvl3900

void set_adrv902x_ctx(adrv902x_ctx *ctx);
adrv902x_ctx *get_adrv902x_ctx();

XIic *get_IicInstance();
XSysMon *get_SysMonInst();
adrv9025_device *get_myAdrv9025Device();
spi_desc *get_spi_desc_lmkrf();
adrv9025_init_settings *get_deviceInitInst();
adrv9025_post_mcs_init *get_devicePostMcsInitInst();
const XGpio_Config *get_hvl3900_gpio_config();

uint32_t get_dev_id();
void set_dev_id(uint32_t v);
uint8_t get_freq_hop();
void set_freq_hop(uint8_t v);
uint16_t get_extern_pa();
void set_extern_pa(uint16_t v);
uint32_t get_mask();
void set_mask(uint32_t v);
uint32_t get_dived();
void set_dived(uint32_t v);
uint32_t get_bb_freq();
void set_bb_freq(uint32_t v);
uint32_t get_ref_ext_en();
void set_ref_ext_en(uint32_t v);
uint32_t get_auxdac();
void set_auxdac(uint32_t v);
uint32_t get_base_clk();
void set_base_clk(uint32_t v);

uint32_t get_axi_lite_addr();
uint32_t get_rf_freq();
uint32_t get_rxfifo_pfull_cmd_70();
uint32_t get_headless_flag();
