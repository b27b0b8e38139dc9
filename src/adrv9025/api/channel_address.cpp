/*
 * Translates channel masks into register base addresses, and Tx masks also into attenuation table
 * addresses. One group returns the address itself, with 0 for no match; the other writes it
 * through a pointer and returns an error action or 0. Lookups go through a switch or a table of
 * channel and base pairs and need the whole mask to match an entry. Rx and ORx masks use the bit
 * positions of initializedChannels, whereas Tx masks count from bit 0 and are compared with its
 * bits 12 to 15. Failures are recorded in the device, except where a comment below says otherwise.
 */
#include "adrv9025/api/channel_address.h"

#include "adrv9025/common/adi_common.h"

// Returns 0 when there is no base, so callers must test for it before adding an offset.
uint16_t adrv9025_RxAddrDecode(adrv9025_device *device, uint32_t channelMask) {
    if (device == nullptr) return 0;
    // Every bit asked for must be initialised. With initializedChannels 0x3, mask 0x5 leaves 0x4
    // over and is refused; mask 0 passes and ends in the default case.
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
        // The one combined mask with an address of its own, reached only when all four channels
        // are initialised.
        case 0xF: return 0x0200;
        // These three masks share one base, as do the three after them, so an address cannot be
        // turned back into a single channel.
        case 0x10:
        case 0x20:
        case 0x100: return 0x1A00;
        case 0x40:
        case 0x80:
        case 0x200: return 0x1C00;
        // No error is recorded here: mask 0x3 with both channels initialised simply gives 0.
        default: return 0;
    }
}

uint16_t adrv9025_TxAddrDecode(adrv9025_device *device, uint32_t channelMask) {
    if (device == nullptr) return 0;
    // With initializedChannels 0x5000 this is 0x5: mask 0x4 gives 0x2200, while mask 0x2 is
    // refused.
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
            // Reached by mask 0 and by combinations such as 0x3. Unlike the Rx decoder, this one
            // records the mismatch, so a caller can rely on the pending action.
            ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "channelMask", "Tx channel is invalid");
            return 0;
    }
}

namespace {

// The array size is deduced, so tables of different lengths share this search. The first row equal
// to channel wins; without a match, base keeps its value.
template <size_t N>
bool base_of(const adrv9025_channel_base (&table)[N], uint32_t channel, uint16_t *base) {
    for (const adrv9025_channel_base &row : table)
        if (row.channel == channel) {
            *base = row.base;
            return true;
        }
    return false;
}

// Lets a pending warning count as success. An error that was pending before the lookup is returned
// as well, even if the lookup itself worked.
int32_t zero_or_error(const adrv9025_device *device) {
    return device->common.error.newAction < 0 ? device->common.error.newAction : 0;
}

// Shared lookup for the datapath bases; the callers supply table, names and messages so that the
// record points at the public function. The output is written only on a match.
template <size_t N>
int32_t initialised_base(adrv9025_device *device, const adrv9025_channel_base (&table)[N], uint32_t channel,
                         uint16_t *out, const char *outName, const char *var, const char *notInit,
                         const char *invalid) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (out == nullptr) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_NULL_PARAM, ACT_ERR_CHECK_PARAM, outName, "NULL Pointer passed");
        return zero_or_error(device);
    }
    // One overlapping bit is enough here, in contrast to the decoders above; the exact match
    // against the table then decides whether the mask is acceptable.
    if ((channel & device->devStateInfo.initializedChannels) == 0) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, var, notInit);
        return zero_or_error(device);
    }
    if (!base_of(table, channel, out))
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, var, invalid);
    return zero_or_error(device);
}

// Same contract as initialised_base but without the channel test, so an analog base can be
// obtained for a channel that is not in initializedChannels.
template <size_t N>
int32_t analog_base(adrv9025_device *device, const adrv9025_channel_base (&table)[N], uint32_t channel,
                    uint16_t *out, const char *outName, const char *var, const char *invalid) {
    if (device == nullptr) return ACT_ERR_CHECK_PARAM;
    if (out == nullptr) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_NULL_PARAM, ACT_ERR_CHECK_PARAM, outName, "NULL Pointer passed");
        return zero_or_error(device);
    }
    if (!base_of(table, channel, out))
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, var, invalid);
    return zero_or_error(device);
}

}  // namespace

int32_t adrv9025_RxBitfieldAddressGet(adrv9025_device *device, uint32_t rxChannel, uint16_t *rxChannelBitfieldAddr) {
    return initialised_base(device, ADRV9025_RX_DATAPATH_BASES, rxChannel, rxChannelBitfieldAddr,
                            "rxChannelBitfieldAddr", "rxChannel",
                            "Channel not in device initializedChannels for adrv9025_RxBitfieldAddressGet() function",
                            "Invalid rxChannel parameter for adrv9025_RxBitfieldAddressGet() function");
}

int32_t adrv9025_OrxBitfieldAddressGet(adrv9025_device *device, uint32_t orxChannel, uint16_t *orxChannelBitfieldAddr) {
    return initialised_base(device, ADRV9025_ORX_DATAPATH_BASES, orxChannel, orxChannelBitfieldAddr,
                            "orxChannelBitfieldAddr", "orxChannel",
                            "Channel not in device initializedChannels for adrv9025_OrxBitfieldAddressGet() function",
                            "Invalid orxChannel parameter for adrv9025_OrxBitfieldAddressGet() function");
}

int32_t adrv9025_RxAnalogBitfieldAddressGet(adrv9025_device *device, uint32_t rxChannel,
                                            uint16_t *rxChannelAnalogBitfieldAddr) {
    return analog_base(device, ADRV9025_RX_ANALOG_BASES, rxChannel, rxChannelAnalogBitfieldAddr,
                       "rxChannelAnalogBitfieldAddr", "rxChannel",
                       "Invalid rxChannel parameter for adrv9025_RxAnalogBitfieldAddressGet() function");
}

int32_t adrv9025_OrxAnalogBitfieldAddressGet(adrv9025_device *device, uint32_t orxChannel,
                                             uint16_t *orxChannelAnalogBitfieldAddr) {
    return analog_base(device, ADRV9025_ORX_ANALOG_BASES, orxChannel, orxChannelAnalogBitfieldAddr,
                       "orxChannelAnalogBitfieldAddr", "orxChannel",
                       "Invalid orxChannel parameter for adrv9025_OrxAnalogBitfieldAddressGet() function");
}

// Takes a Tx-relative mask like adrv9025_TxAddrDecode, but searches a table. A mismatch is
// recorded and still returns the initial 0.
uint16_t adrv9025_TxDacAddrDecode(adrv9025_device *device, uint32_t channelMask) {
    if (device == nullptr) return 0;
    const uint32_t initialised = (device->devStateInfo.initializedChannels >> 12) & 0xF;
    if ((channelMask & ~initialised) != 0) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "channelMask",
                    "Tx channel not in device initializedChannels");
        return 0;
    }
    uint16_t base = 0;
    if (!base_of(ADRV9025_TX_DAC_BASES, channelMask, &base))
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "channelMask", "Tx channel is invalid");
    return base;
}

// Gives the address of the attenuation table for one Tx channel, the entries being indexed by bit
// position: mask 0x4 selects entry 2.
uint32_t adrv9025_txAttenAddrLookup(adrv9025_device *device, uint32_t txChannelMask) {
    if (device == nullptr) return 0;
    const uint32_t initialised = (device->devStateInfo.initializedChannels >> 12) & 0xF;
    if ((txChannelMask & ~initialised) != 0) {
        ADRV_REPORT(device, ERRSRC_API, ERRCODE_CHECK_PARAM, ACT_ERR_CHECK_PARAM, "ChannelMask",
                    "Channel not in device initializedChannels for adrv9025_txAttenAddrLookup() function");
        return 0;
    }
    switch (txChannelMask) {
        case 0x1: return ADRV9025_TX_ATTEN_TABLE_ADDR[0];
        case 0x2: return ADRV9025_TX_ATTEN_TABLE_ADDR[1];
        case 0x4: return ADRV9025_TX_ATTEN_TABLE_ADDR[2];
        case 0x8: return ADRV9025_TX_ATTEN_TABLE_ADDR[3];
        // Mask 0 or several bits give 0 without an error record, so the caller has to test the
        // value itself.
        default: return 0;
    }
}
