// The HVL3900 board's transceiver profiles, as test data: the init records and the post-sync
// record the board's setters write (everything not named there is 0).
#pragma once

#include "adrv9025/api/init_records.h"

namespace tamlo_test {

adrv9025_init_settings adrv9025_profile_4ch();
adrv9025_post_mcs_init adrv9025_post_mcs_4ch();
// The two-channel profiles at 245.76 MHz and 491.52 MHz (the post-sync record is the same).
adrv9025_init_settings adrv9025_profile_245760();
adrv9025_init_settings adrv9025_profile_491520();

}  // namespace tamlo_test
