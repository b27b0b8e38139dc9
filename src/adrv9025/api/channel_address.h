// Channel masks to datapath block bases, for the channels the device initialised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adrv9025/common/adrv9025_device.h"

// Rx1-Rx4 0x1200-0x1800, all four Rx (0x0F) the broadcast base 0x0200, ORx1/ORx2/LB1 0x1A00,
// ORx3/ORx4/LB2 0x1C00; 0 for any other mask, or (reported) one outside initializedChannels.
uint16_t adrv9025_RxAddrDecode(adrv9025_device *device, uint32_t channelMask);
// Tx1-Tx4 (0x1-0x8) 0x1E00-0x2400; 0 (reported) for several channels or one not initialised.
uint16_t adrv9025_TxAddrDecode(adrv9025_device *device, uint32_t channelMask);

// Block bases of one channel, each table in mask order.
struct adrv9025_channel_base {
    uint32_t channel;
    uint16_t base;
};
constexpr adrv9025_channel_base ADRV9025_RX_DATAPATH_BASES[] = {
    {0x1, 0x1200}, {0x2, 0x1400}, {0x4, 0x1600}, {0x8, 0x1800}};
constexpr adrv9025_channel_base ADRV9025_ORX_DATAPATH_BASES[] = {
    {0x10, 0x1A00}, {0x20, 0x1A00}, {0x40, 0x1C00}, {0x80, 0x1C00}};
constexpr adrv9025_channel_base ADRV9025_RX_ANALOG_BASES[] = {
    {0x1, 0x4400}, {0x2, 0x2C00}, {0x4, 0x3400}, {0x8, 0x3C00}};
constexpr adrv9025_channel_base ADRV9025_ORX_ANALOG_BASES[] = {
    {0x10, 0x4C00}, {0x20, 0x4C00}, {0x40, 0x5400}, {0x80, 0x5400}};
constexpr adrv9025_channel_base ADRV9025_TX_DAC_BASES[] = {
    {0x1, 0x7A00}, {0x2, 0x7400}, {0x4, 0x7600}, {0x8, 0x7800}};
// Gain table memories in the CPU's address space: Rx1-Rx4, then the two ORx pairs.
constexpr uint32_t ADRV9025_RX_GAIN_TABLE_ADDR[6] = {0x80800000, 0x88800000, 0x90800000,
                                                     0x98800000, 0xC0800000, 0xE0800000};
constexpr uint32_t ADRV9025_TX_ATTEN_TABLE_ADDR[4] = {0xA2000000, 0xAA000000, 0xB2000000, 0xBA000000};

// The helpers below return 0, or the pending action when it is an error.
int32_t adrv9025_RxBitfieldAddressGet(adrv9025_device *device, uint32_t rxChannel, uint16_t *rxChannelBitfieldAddr);
int32_t adrv9025_OrxBitfieldAddressGet(adrv9025_device *device, uint32_t orxChannel, uint16_t *orxChannelBitfieldAddr);
int32_t adrv9025_RxAnalogBitfieldAddressGet(adrv9025_device *device, uint32_t rxChannel,
                                            uint16_t *rxChannelAnalogBitfieldAddr);
int32_t adrv9025_OrxAnalogBitfieldAddressGet(adrv9025_device *device, uint32_t orxChannel,
                                             uint16_t *orxChannelAnalogBitfieldAddr);
// DAC block of a single initialised Tx channel; 0 (reported) otherwise.
uint16_t adrv9025_TxDacAddrDecode(adrv9025_device *device, uint32_t channelMask);
// Attenuation table start of a single Tx channel; 0 for several channels or none.
uint32_t adrv9025_txAttenAddrLookup(adrv9025_device *device, uint32_t txChannelMask);
