/*
 * Keeps one pointer to the radio's settings record and gives other code access to it through small
 * functions. set_ad9361_ctx installs the record, which must stay alive while it is in use; the
 * accessors follow the pointer with no null test, so it must be installed before they run. Setters
 * come in two shapes: some store a value and return the record, others return the address of a
 * field for the caller to fill.
 */
#include "firmware/q730/ad9361_para.h"

namespace tamlo::q730 {

ad9361_para *ad9361_context = nullptr;

// Works on the record passed in, so it can run before set_ad9361_ctx. The driver records, auxdac1,
// ncount and rcount are not touched and need their values from elsewhere.
void ad9361_para_defaults(ad9361_para *ctx) {
    ctx->axi_lite_addr = 0;
    ctx->sample_rate = kDefaultSampleRate;
    ctx->tx_lo_freq = kDefaultLoHz;
    ctx->rx_lo_freq = kDefaultLoHz;
    ctx->lo_freq_hz = 0;
    ctx->bandwidth = kDefaultBandwidth;
    ctx->gain = kDefaultGain;
    ctx->txatt = kDefaultTxAtt;
    ctx->regr = kDefaultRegr;
    ctx->fdd_tdd_sel = 0;
    ctx->trx_sw = 0;
    ctx->refclk_ext = kDefaultRefclkExt;
    ctx->ref_ext_en = 0;
    ctx->dev_id = 0;
    // One SPI record type serves both chips; id_no tells them apart.
    ctx->ad5683_spi.id_no = kAd5683Chip;
    ctx->adf4002_spi.id_no = kAdf4002Chip;
}

// Stores the address, not a copy, so later changes through the setters land in the caller's
// record.
void set_ad9361_ctx(ad9361_para *ctx) { ad9361_context = ctx; }
XSpi *get_ad9361_spi_instance() { return &ad9361_context->spi_instance; }
XIic *get_ad9361_IicInstance() { return &ad9361_context->IicInstance; }
XSysMon *get_ad9361_SysMonInst() { return &ad9361_context->SysMonInst; }
const XGpio_Config *get_ad9361_gpio_config() { return ad9361_context->gpio_config; }
ad9361::ad9361_rf_phy *get_ad9361_rf_phy() { return ad9361_context->rf_phy; }
uint32_t get_ad9361_axi_lite_addr() { return ad9361_context->axi_lite_addr; }
// Nothing is stored here: the caller writes through the address or passes it on, as with
// refclk_ext, ncount and rcount.
uint32_t *set_ad9361_sample_rate() { return &ad9361_context->sample_rate; }
uint32_t get_ad9361_sample_rate() { return ad9361_context->sample_rate; }
uint64_t get_ad9361_tx_lo_freq() { return ad9361_context->tx_lo_freq; }
uint64_t get_ad9361_rx_lo_freq() { return ad9361_context->rx_lo_freq; }
uint64_t get_ad9361_lo_freq_hz() { return ad9361_context->lo_freq_hz; }
uint32_t get_ad9361_bandwidth() { return ad9361_context->bandwidth; }
int32_t get_ad9361_gain() { return ad9361_context->gain; }
uint32_t get_ad9361_txatt() { return ad9361_context->txatt; }
uint32_t get_ad9361_regr() { return ad9361_context->regr; }
ad9361_para *set_ad9361_auxdac1(uint32_t mv) {
    ad9361_context->auxdac1 = mv;
    return ad9361_context;
}
uint32_t get_ad9361_auxdac1() { return ad9361_context->auxdac1; }
ad9361_para *set_ad9361_fdd_tdd_sel(uint32_t v) {
    ad9361_context->fdd_tdd_sel = v;
    return ad9361_context;
}
uint32_t get_ad9361_fdd_tdd_sel() { return ad9361_context->fdd_tdd_sel; }
ad9361_para *set_ad9361_trx_sw(uint32_t v) {
    ad9361_context->trx_sw = v;
    return ad9361_context;
}
uint32_t get_ad9361_trx_sw() { return ad9361_context->trx_sw; }
uint32_t *set_ad9361_refclk_ext() { return &ad9361_context->refclk_ext; }
uint32_t get_ad9361_refclk_ext() { return ad9361_context->refclk_ext; }
uint16_t *set_ad9361_ncount() { return &ad9361_context->ncount; }
uint16_t get_ad9361_ncount() { return ad9361_context->ncount; }
uint16_t *set_ad9361_rcount() { return &ad9361_context->rcount; }
uint16_t get_ad9361_rcount() { return ad9361_context->rcount; }
spi_record *set_ad9361_ad5683_spi() { return &ad9361_context->ad5683_spi; }
spi_record *set_ad9361_adf4002_spi() { return &ad9361_context->adf4002_spi; }
ad9361_para *set_ad9361_ref_ext_en(uint32_t v) {
    ad9361_context->ref_ext_en = v;
    return ad9361_context;
}
uint32_t get_ad9361_ref_ext_en() { return ad9361_context->ref_ext_en; }
ad9361_para *set_ad9361_dev_id(uint32_t v) {
    ad9361_context->dev_id = v;
    return ad9361_context;
}
uint32_t get_ad9361_dev_id() { return ad9361_context->dev_id; }

}  // namespace tamlo::q730
