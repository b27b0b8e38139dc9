// Stand-ins for the calibrations until they land: the TX recalibration after an LO move and the
// bandwidth update after a FIR change do nothing yet.
#include "ad9361/ad9361.h"

namespace tamlo::ad9361 {

int ad9361_do_calib_run(ad9361_rf_phy *, uint32_t, int32_t) { return 0; }
int ad9361_update_rf_bandwidth(ad9361_rf_phy *, uint32_t, uint32_t) { return 0; }

}  // namespace tamlo::ad9361
