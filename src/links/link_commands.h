// Command numbers that the links send on their own (they belong to the one command set), and the
// rule for the chip number of the second sub-device's first chip.
#pragma once

#include <cstdint>

namespace tamlo::link_cmd {

constexpr uint8_t kRxStartStop = 23;     // width 4: start/stop receiving (hugepage); 0 drains USB 3
constexpr uint8_t kRxArmReadback = 24;   // width 4: read back while the hugepage rings re-arm
constexpr uint8_t kTimestampNow = 28;    // width 8: current timestamp
constexpr uint8_t kRxChannelMask = 43;   // width 4: receive channel mask of a sub-device (0: off)
constexpr uint8_t kRxFrameLength = 44;   // width 4: receive frame length in samples
constexpr uint8_t kUsbLinkReset = 45;    // width 4: USB link reset (value 0)
constexpr uint8_t kFx3BurstLength = 46;  // width 4: FX3 burst length
constexpr uint8_t kWire8Bit = 82;        // width 4: 8-bit wire format on (value 1)
constexpr uint8_t kChannelCount = 103;   // width 4: channel count of a sub-device
constexpr uint8_t kCardModel = 128;      // width 4, chip 8: card model (0: integrated radio)
constexpr uint8_t kSubdevMask = 129;     // width 4, chip 8: mask of the sub-devices present
constexpr uint8_t kPcieLinkState = 130;  // width 4, chip 8: generation (low 16) and lanes (high 16)
constexpr uint8_t kCardFwVersion = 131;  // width 4, chip 8: card firmware version

constexpr uint8_t kProbeChip = 8;  // the chip number of the card-wide probe commands

}  // namespace tamlo::link_cmd

namespace tamlo {

// The second sub-device's first chip: 4 when the first sub-device has 8 channels, 8 when it has
// 16, else 2. `first_subdev_channels` is the channel count the first sub-device reports.
constexpr uint8_t second_subdev_first_chip_for_channels(uint32_t first_subdev_channels) {
    if (first_subdev_channels == 8) return 4;
    if (first_subdev_channels == 16) return 8;
    return 2;
}

// The same rule from the device's totals; `nchips` counts channel pairs over all sub-devices.
// Only exact when both sub-devices have the same channel count: where the first sub-device's own
// count is known, use second_subdev_first_chip_for_channels.
constexpr uint8_t second_subdev_first_chip(unsigned nchips, unsigned nsubdev) {
    const unsigned per_subdev = nsubdev != 0 ? nchips / nsubdev : nchips;  // channel pairs
    return second_subdev_first_chip_for_channels(per_subdev * 2);
}

}  // namespace tamlo
