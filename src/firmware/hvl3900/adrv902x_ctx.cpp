/*
 * Holds the process-wide pointer to the current board context and forwards each accessor to it.
 * set_adrv902x_ctx must install a context before any accessor other than get_adrv902x_ctx is used.
 * Nothing here locks, so switching cards while another thread uses the accessors needs outside
 * coordination.
 */
#include "firmware/hvl3900/adrv902x_ctx.h"

namespace tamlo::hvl3900 {
::adrv902x_ctx *adrv902x_ctx = nullptr;
}  // namespace tamlo::hvl3900

namespace {
// Dereferences without a null check; the caller guarantees that a context is set.
adrv902x_ctx &cur() { return *tamlo::hvl3900::adrv902x_ctx; }
}  // namespace

void set_adrv902x_ctx(adrv902x_ctx *ctx) { tamlo::hvl3900::adrv902x_ctx = ctx; }
adrv902x_ctx *get_adrv902x_ctx() { return tamlo::hvl3900::adrv902x_ctx; }

// These return addresses inside the context. A pointer kept across set_adrv902x_ctx still refers
// to the earlier card and lives only as long as that context.
XIic *get_IicInstance() { return &cur().IicInstance; }
XSysMon *get_SysMonInst() { return &cur().SysMonInst; }
adrv9025_device *get_myAdrv9025Device() { return &cur().myAdrv9025Device; }
spi_desc *get_spi_desc_lmkrf() { return &cur().spi_desc_lmkrf; }
adrv9025_init_settings *get_deviceInitInst() { return &cur().deviceInitInst; }
adrv9025_post_mcs_init *get_devicePostMcsInitInst() { return &cur().devicePostMcsInitInst; }
const XGpio_Config *get_hvl3900_gpio_config() { return cur().gpio_config; }

// The setters only store the value; no hardware is touched.
uint32_t get_dev_id() { return cur().dev_id; }
void set_dev_id(uint32_t v) { cur().dev_id = v; }
uint8_t get_freq_hop() { return cur().freq_hop; }
void set_freq_hop(uint8_t v) { cur().freq_hop = v; }
uint16_t get_extern_pa() { return cur().extern_pa; }
void set_extern_pa(uint16_t v) { cur().extern_pa = v; }
uint32_t get_mask() { return cur().mask; }
void set_mask(uint32_t v) { cur().mask = v; }
uint32_t get_dived() { return cur().dived; }
void set_dived(uint32_t v) { cur().dived = v; }
uint32_t get_bb_freq() { return cur().bb_freq; }
void set_bb_freq(uint32_t v) { cur().bb_freq = v; }
uint32_t get_ref_ext_en() { return cur().ref_ext_en; }
void set_ref_ext_en(uint32_t v) { cur().ref_ext_en = v; }
uint32_t get_auxdac() { return cur().auxdac; }
void set_auxdac(uint32_t v) { cur().auxdac = v; }
uint32_t get_base_clk() { return cur().base_clk; }
void set_base_clk(uint32_t v) { cur().base_clk = v; }

uint32_t get_axi_lite_addr() { return cur().axi_lite_addr; }
uint32_t get_rf_freq() { return cur().rf_freq; }
uint32_t get_rxfifo_pfull_cmd_70() { return cur().rxfifo_pfull; }
uint32_t get_headless_flag() { return cur().headless_flag; }
