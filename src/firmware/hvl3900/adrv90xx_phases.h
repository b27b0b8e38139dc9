// The transceiver's bring-up phases as the board runs them: multichip sync, phase 1 (reset and
// pre-sync initialisation), phase 2 (post-sync initialisation, JESD links, ramp-down, interrupts,
// tracking calibrations) and the JESD link bring-up on both sides.
#pragma once

#include <cstdint>

#include "adrv9025/api/init_records.h"
#include "adrv9025/common/adrv9025_device.h"
#include "firmware/jesd/jesd_core.h"
#include "tamlo/tamlo_api.h"

namespace tamlo::hvl3900 {
constexpr unsigned kJesdTries = 20;  // FPGA link bring-up attempts, 100 ms apart
}

int32_t adrv90xx_config_mcs_start(adrv9025_device *device);
// Polls the sync status until bits 0x17 are all set (at most 255 reads); exactly 0x17 finishes
// the sync, anything else is -6.
int32_t adrv90xx_config_mcs_done(adrv9025_device *device);
int32_t adrv90xx_config_Phase1(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adrv90xx_program_Phase1(adrv9025_device *device, const adrv9025_init_settings *init,
                                adrv9025_platform_files *files);
// 0, a negative action from the phase or its JESD bring-up, or 1 when ramp-down, interrupts or
// tracking calibrations could not be set up.
int32_t adrv90xx_config_Phase2(adrv9025_device *device, const adrv9025_init_settings *init,
                               adrv9025_post_mcs_init *utilityInit);
int32_t adrv90xx_program_Phase2(adrv9025_device *device, const adrv9025_init_settings *init,
                                adrv9025_post_mcs_init *utilityInit);
// -3 when a selected deframer did not come up; jesb_init is tried at most 20 times.
int32_t adrv90xx_jesdBringup(adrv9025_device *device, uint8_t deframerSel, uint8_t framerSel,
                             jesd_lane_adjust *lanes, uint8_t txLaneRegs[4]);
int32_t adrv90xx_jesdRxBringup(adrv9025_device *device, uint8_t framerSel);
int32_t adrv90xx_jesdTxBringup(adrv9025_device *device, uint8_t deframerSel);

// Tracking off and channels off, the PLL retuned and calibrated (a second calibration at 3 GHz
// and above), then channels and tracking on again whatever failed; the last step's result.
int32_t change_rfpll(adrv9025_device *device, uint32_t pll, uint64_t hz, uint32_t calMask);

int32_t adrv9026_init_phase1(adrv9025_device *device, const adrv9025_init_settings *init);
int32_t adrv9026_init_phase2(adrv9025_device *device, const adrv9025_init_settings *init,
                             adrv9025_post_mcs_init *utilityInit);

extern "C" {
TAMLO_API int32_t adrv90xx_InitCalsRun(adrv9025_device *device, adrv9025_init_cals *initCals,
                                       uint32_t timeout_ms, uint8_t *errorFlag);
}
