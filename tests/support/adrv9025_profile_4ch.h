// The HVL3900 board's four-channel transceiver profile, as test data: the init record and the
// post-sync record the board's setters write (everything not named there is 0).
#pragma once

#include "adrv9025/api/init_records.h"

namespace tamlo_test {

adrv9025_init_settings adrv9025_profile_4ch();
adrv9025_post_mcs_init adrv9025_post_mcs_4ch();

}  // namespace tamlo_test
