// Stand-ins until the RF control lands: the RF clocks refuse to be rounded or set, and the gain,
// RSSI and AUXADC set-ups that the clock chain calls write nothing.
#include "ad9361/ad9361.h"

namespace tamlo::ad9361 {

int64_t ad9361_rfpll_int_round_rate(ad9361_clock_scale *, uint32_t, uint32_t *) { return -22; }
int ad9361_rfpll_int_set_rate(ad9361_clock_scale *, uint32_t, uint32_t) { return -22; }
int64_t ad9361_rfpll_round_rate(ad9361_clock_scale *, uint32_t) { return -22; }
int ad9361_rfpll_set_rate(ad9361_clock_scale *, uint32_t) { return -22; }

int ad9361_gc_update(ad9361_rf_phy *) { return 0; }
int ad9361_rssi_setup(ad9361_rf_phy *, ad9361_pdata *, bool) { return 0; }
int ad9361_auxadc_setup(ad9361_rf_phy *, ad9361_pdata *, uint32_t) { return 0; }

}  // namespace tamlo::ad9361
