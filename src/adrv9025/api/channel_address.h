// Channel masks to datapath block bases, for the channels the device initialised.
#pragma once

#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// Rx1-Rx4 0x1200-0x1800, all four Rx (0x0F) the broadcast base 0x0200, ORx1/ORx2/LB1 0x1A00,
// ORx3/ORx4/LB2 0x1C00; 0 for any other mask, or (reported) one outside initializedChannels.
uint16_t adrv9025_RxAddrDecode(adrv9025_device *device, uint32_t channelMask);
// Tx1-Tx4 (0x1-0x8) 0x1E00-0x2400; 0 (reported) for several channels or one not initialised.
uint16_t adrv9025_TxAddrDecode(adrv9025_device *device, uint32_t channelMask);
