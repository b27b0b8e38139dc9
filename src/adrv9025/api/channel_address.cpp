#include "adrv9025/api/channel_address.h"

#include "adrv9025/common/adi_common.h"

uint16_t adrv9025_RxAddrDecode(adrv9025_device *device, uint32_t channelMask) {
    if (device == nullptr) return 0;
    if ((channelMask & ~device->devStateInfo.initializedChannels) != 0) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "channelMask",
                    "Channel not in device initializedChannels for adrv9025_RxAddrDecode() function");
        return 0;
    }
    switch (channelMask) {
        case 0x1: return 0x1200;
        case 0x2: return 0x1400;
        case 0x4: return 0x1600;
        case 0x8: return 0x1800;
        case 0xF: return 0x0200;
        case 0x10:
        case 0x20:
        case 0x100: return 0x1A00;
        case 0x40:
        case 0x80:
        case 0x200: return 0x1C00;
        default: return 0;
    }
}

uint16_t adrv9025_TxAddrDecode(adrv9025_device *device, uint32_t channelMask) {
    if (device == nullptr) return 0;
    const uint32_t initialised = (device->devStateInfo.initializedChannels >> 12) & 0xF;
    if ((channelMask & ~initialised) != 0) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "channelMask",
                    "TX channel not in device initializedChannels");
        return 0;
    }
    switch (channelMask) {
        case 0x1: return 0x1E00;
        case 0x2: return 0x2000;
        case 0x4: return 0x2200;
        case 0x8: return 0x2400;
        default:
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "channelMask", "Tx channel is invalid");
            return 0;
    }
}
