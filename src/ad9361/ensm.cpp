// The enable state machine: forcing and restoring around procedures that must not run while the
// chip streams, the state moves, and the FDD/TDD mode set-up.
#include "ad9361/ad9361.h"
#include "common/delay.h"

namespace tamlo::ad9361 {

// Moves the chip between its operating states by writing 0x014 and watching 0x017.
// ad9361_ensm_force_state and ad9361_ensm_restore_prev_state bracket a procedure such as a FIR
// load, with the old state and pin control flag kept in phy between them. There is one slot for
// that state, so such pairs must not be nested. ad9361_ensm_set_state makes the lasting moves and
// records them in curr_ensm_state, which the bracket leaves alone.
const char *const ad9361_ensm_states[12] = {"sleep", "", "", "", "", "alert", "tx", "tx flush", "rx", "rx_flush", "fdd", "fdd_flush"};

namespace {
constexpr uint32_t kPollCount = 5001;
constexpr uint32_t kPollUs = 120;
}  // namespace

void ad9361_ensm_force_state(ad9361_rf_phy *phy, uint8_t ensm_state) {
    ad9361_spi_dev *spi = phy->spi;
    const int cur = ad9361_spi_readf(spi, 0x017, 0x0F);
    if (cur < 0) return;
    // The state is taken from the chip rather than from curr_ensm_state, as pin control may have
    // moved it.
    phy->prev_ensm_state = static_cast<uint8_t>(cur);
    if (cur == ensm_state) {
        // Nothing to restore later either.
        phy->ensm_pin_ctrl_saved = 0;
        return;
    }
    const int read = ad9361_spi_read(spi, 0x014);
    if (read < 0) return;
    uint32_t v = static_cast<uint32_t>(read);
    phy->ensm_pin_ctrl_saved = (v & 0x10) ? 1 : 0;
    // Pin control is dropped so that the register write decides the state.
    v &= ~0x10u;
    if (cur != 0) v &= ~0x01u;
    switch (ensm_state) {
    case ENSM_STATE_ALERT:
        v = (v & ~0x60u) | 0x05;
        break;
    case ENSM_STATE_TX:
    case ENSM_STATE_FDD:
        v |= 0x20;
        break;
    case ENSM_STATE_RX:
        v |= 0x40;
        break;
    default:
        return;
    }
    // Goes through alert first, then on to the target state.
    ad9361_spi_write(spi, 0x014, 0x05);
    ad9361_spi_write(spi, 0x014, v);
}

void ad9361_ensm_restore_prev_state(ad9361_rf_phy *phy) {
    ad9361_spi_dev *spi = phy->spi;
    const int read = ad9361_spi_read(spi, 0x014);
    if (read < 0) return;
    uint32_t v = static_cast<uint32_t>(read) & ~0x65u;
    switch (phy->prev_ensm_state) {
    case ENSM_STATE_ALERT:
        v |= 0x01;
        break;
    case ENSM_STATE_TX:
    case ENSM_STATE_FDD:
        v |= 0x20;
        break;
    case ENSM_STATE_RX:
        v |= 0x40;
        break;
    default:
        return;
    }
    ad9361_spi_write(spi, 0x014, 0x05);
    const int ret = ad9361_spi_write(spi, 0x014, v);
    // Pin control comes back in a write of its own, once the state write has succeeded.
    if (ret == 0 && phy->ensm_pin_ctrl_saved) ad9361_spi_write(spi, 0x014, v | 0x10);
}

int ad9361_ensm_set_state(ad9361_rf_phy *phy, uint8_t ensm_state, bool pinctrl) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    if (phy->curr_ensm_state == ENSM_STATE_SLEEP_WAIT) {
        // Leaving sleep brings the clocks back first and gives them 20 us, then undoes the two
        // bits set on the way into sleep.
        ad9361_spi_write(spi, 0x009, pd->ext_ref_clk ? 0x17 : 0x07);
        udelay(20);
        ad9361_spi_write(spi, 0x014, 0x05);
        ad9361_spi_writef(spi, 0x230, 0x01, 0);
        ad9361_spi_writef(spi, 0x270, 0x01, 0);
    }
    uint32_t v = 0x01 | (pd->ensm_pulse_mode ? 0u : 0x08u) | (pinctrl ? 0x10u : 0u);
    const uint8_t cur = phy->curr_ensm_state;
    bool valid = true;
    switch (ensm_state) {
    case ENSM_STATE_SLEEP:
        break;
    case ENSM_STATE_ALERT:
        v |= 0x05;
        break;
    case ENSM_STATE_TX:
        v |= 0x20;
        valid = !pd->fdd && cur == ENSM_STATE_ALERT;
        break;
    case ENSM_STATE_RX:
        v |= 0x40;
        valid = !pd->fdd && cur == ENSM_STATE_ALERT;
        break;
    case ENSM_STATE_FDD:
        v |= 0x20;
        valid = pd->fdd;
        break;
    case ENSM_STATE_SLEEP_WAIT: {
        ad9361_spi_writef(spi, 0x230, 0x01, 1);
        ad9361_spi_writef(spi, 0x270, 0x01, 1);
        ad9361_spi_write(spi, 0x014, 0x00);
        ad9361_spi_write(spi, 0x014, pd->fdd ? 0x20 : 0x40);
        // The chip needs the time of a few hundred ADC clocks (none with the ADC stopped).
        const uint32_t adc = clk_get_rate(phy, phy->ref_clk_scale[CLK_RX_ADC]);
        // This is 384 ADC cycles expressed in microseconds: at 25 MHz the wait is 15 us.
        if (adc != 0) udelay(384'000'000u / adc);
        ad9361_spi_write(spi, 0x014, 0x00);
        udelay(1);
        ad9361_spi_write(spi, 0x009, pd->ext_ref_clk ? 0x10 : 0x00);
        phy->curr_ensm_state = ENSM_STATE_SLEEP_WAIT;
        return 0;
    }
    default:
        return 0;
    }
    if (!valid) {
        // A TX or RX request from another active state goes through alert. From RX to TX in TDD,
        // with pulse mode and pin control off, v is 0x29, so 0x0D is written, alert is awaited,
        // and 0x29 follows below. From alert itself, a refusal means the duplex mode does not fit.
        if (cur == ENSM_STATE_ALERT || (v & 0x60) == 0) return -22;
        ad9361_spi_write(spi, 0x014, (v & ~0x60u) | 0x05);
        ad9361_poll_value(spi, 0x017, 0x0F, ENSM_STATE_ALERT, kPollCount, kPollUs);
    }
    if (!pd->fdd && !pinctrl && !pd->tdd_dual_synth &&
        (ensm_state == ENSM_STATE_TX || ensm_state == ENSM_STATE_RX)) {
        const bool tx = ensm_state == ENSM_STATE_TX;
        // Without dual synthesizers, bit 0x10 selects the TX or RX side, and the matching status
        // bit is awaited before the state changes.
        ad9361_spi_writef(spi, 0x015, 0x10, tx ? 1 : 0);
        ad9361_poll_set(spi, tx ? 0x287 : 0x247, 0x02, kPollCount, kPollUs);
    }
    const int ret = ad9361_spi_write(spi, 0x014, v);
    if ((v & 0x40) && (phy->agc_mode[0] == 0 || phy->agc_mode[1] == 0)) {
        const int t = ad9361_spi_read(spi, 0x107);
        if (t >= 0) {
            const uint32_t low = static_cast<uint32_t>(t) & 0x3F;
            // On entry to RX, the bit of each channel in manual gain is raised and lowered again,
            // leaving the low six bits as they were.
            ad9361_spi_write(spi, 0x107,
                             low | (phy->agc_mode[0] == 0 ? 0x40u : 0u) | (phy->agc_mode[1] == 0 ? 0x80u : 0u));
            ad9361_spi_write(spi, 0x107, low);
        }
    }
    // Later calls judge their moves by this record, so a state change made elsewhere has to keep
    // it current.
    phy->curr_ensm_state = ensm_state;
    return ret;
}

int ad9361_set_ensm_mode(ad9361_rf_phy *phy, bool fdd, bool pinctrl) {
    ad9361_spi_dev *spi = phy->spi;
    ad9361_pdata *pd = phy->pdata;
    ad9361_spi_write(spi, 0x013, fdd ? 1 : 0);
    const int read = ad9361_spi_read(spi, 0x015);
    if (read < 0) return read;
    // Bits 0x60 survive; the rest of 0x015 is rebuilt, including the side selection made by
    // ad9361_ensm_set_state.
    const uint32_t kept = static_cast<uint32_t>(read) & 0x60;
    if (fdd) return ad9361_spi_write(spi, 0x015, kept | (pd->fdd_independent ? 0x80u : 0u) | 0x04);
    if (pd->tdd_dual_synth) return ad9361_spi_write(spi, 0x015, kept | 0x04);
    return ad9361_spi_write(spi, 0x015, kept | (pinctrl ? 0x08u : 0u));
}

}  // namespace tamlo::ad9361
