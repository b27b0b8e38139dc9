// The board's three transceiver profiles: setters that write the init record and the post-sync
// record of the current board context.
#pragma once

// Four-channel profile (no base clock: the XDMA card).
void set_deviceInitInst();
// Two-channel profiles at 491.52 MHz and 245.76 MHz.
void set_491520_deviceInitInst();
void set_245760_deviceInitInst();
// The post-sync record, the same for every profile.
void set_devicePostMcsInitInst();
void set_491520_devicePostMcsInitInst();
void set_245760_devicePostMcsInitInst();
