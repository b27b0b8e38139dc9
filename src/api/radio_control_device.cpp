// What the device is: firmware version and the connection code (how many sub-devices, and how
// many channels each).
#include "api/radio_control.h"

namespace tamlo::radio {
namespace {

// The messages are logged from a helper and from inside a lambda, where __func__ would yield
// "operator()", so the exported name is spelled out once here.
constexpr const char *kConfigName = "tamlo_get_device_configuration";
constexpr uint8_t kFirstChip = 0;
// Both masks are compared for equality, so a mask of 2, the second bit alone, is handled like no
// device at all.
constexpr uint32_t kOneSubdev = 1, kTwoSubdevs = 3;  // masks of command 129

// Packs the sub-device count from bit 12 up, half the first channel count from bit 4 and half the
// second count from bit 0. For (2, 8, 4) that is 0x2000 | 0x40 | 0x2 = 0x2042. The division drops
// an odd channel, and a second count of 32 or more would run into the first count's bits.
constexpr uint32_t connection_code(uint32_t nsubdev, uint32_t channels1, uint32_t channels2) {
    return (nsubdev << 12) | ((channels1 / 2) << 4) | (channels2 / 2);
}

// On failure `channels` keeps its old value and the negative link result goes back, which callers
// test before using the count.
int read_channels(transport_handle *link, uint8_t chip, uint32_t &channels) {
    uint64_t v = 0;
    const int r = recv(link, chip, command::channel_count, v);
    if (r >= 0) channels = static_cast<uint32_t>(v);
    return r;
}

// The code of a card that reports its sub-devices through command 129 (PCIe and USB 3).
int card_configuration(transport_handle *link, uint32_t *code) {
    uint64_t mask = 0;
    const int r = recv(link, link_cmd::kProbeChip, command::subdev_mask, mask);
    // Only a failed probe returns an error, and it leaves *code untouched. Every later outcome
    // returns 0 and reports through *code.
    if (r < 0) return r;
    if (mask != kOneSubdev && mask != kTwoSubdevs) {
        *code = 0;
        TLOG(LOG_ERROR,
             "[%s]No device is connected to the accelerator card.\nIf there is only one sub-device, please connect "
             "to the No. 1 interface of the accelerator card;\nif there are two sub-devices, please connect to the "
             "No. 1 and No. 2 interfaces of the accelerator card respectively.\n",
             kConfigName);
        return 0;
    }
    // This count goes into the code and also decides which chip the second sub-device is asked on,
    // so it has to be read first.
    uint32_t n1 = 0;
    if (read_channels(link, kFirstChip, n1) < 0) {
        *code = 0;
        TLOG(LOG_ERROR, "[%s]Please check the connection of subdevice 1.\n", kConfigName);
        return 0;
    }
    // With one sub-device the lowest digit stays 0: four channels give 0x1020.
    if (mask == kOneSubdev) {
        *code = connection_code(1, n1, 0);
        TLOG(LOG_INFO, "[%s]Device connection code: 0x%x\n", kConfigName, *code);
        return 0;
    }
    // The same rule as the links use, so both address the same chip.
    const uint8_t chip2 = second_subdev_first_chip_for_channels(n1);
    uint32_t n2 = 0;
    // If the second sub-device does not answer, the code falls back to the one-sub-device form, so
    // eight channels on the first still give 0x1040.
    if (read_channels(link, chip2, n2) < 0) {
        *code = connection_code(1, n1, 0);
        TLOG(LOG_ERROR, "[%s]Please check the connection of subdevice 2.\n", kConfigName);
        return 0;
    }
    *code = connection_code(2, n1, n2);
    TLOG(LOG_INFO, "[%s]Device connection code: 0x%x\n", kConfigName, *code);
    return 0;
}

}  // namespace
}  // namespace tamlo::radio

using namespace tamlo::radio;

// Joins two replies, the high one in bits 16-31: high 0x0001 and low 0x0203 give 0x00010203.
// *version is written only after both reads succeed, so it never holds half a version.
extern "C" TAMLO_API int tamlo_get_firmware_version(tamlo_device *device, uint32_t *version) {
    return barrier(__func__, kFailed, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || version == nullptr) return kFailed;
        uint64_t low = 0, high = 0;
        if (recv(link, kFirstChip, command::firmware_version_low, low) < 0) return kFailed;
        if (recv(link, kFirstChip, command::firmware_version_high, high) < 0) return kFailed;
        *version = (static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu);
        return 0;
    });
}

// A result of 0 does not mean that a device was found: a failed channel read also returns 0, with
// *code set to 0. Callers have to look at both.
extern "C" TAMLO_API int tamlo_get_device_configuration(tamlo_device *device, uint32_t *code) {
    return barrier(__func__, kUnexpected, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr || code == nullptr) return kInvalid;
        switch (link->interface) {
        // This interface has no mask to probe; it counts as one sub-device, so two channels give
        // 0x1010.
        case INTERFACE_SFP: {
            uint32_t n = 0;
            if (read_channels(link, kFirstChip, n) < 0) {
                *code = 0;
                TLOG(LOG_ERROR, "[%s]Please check the connection of device.\n", kConfigName);
                return 0;
            }
            *code = connection_code(1, n, 0);
            break;
        }
        // The helper logs its own outcome, so returning directly avoids a second log line.
        case INTERFACE_PCIEX:
        case INTERFACE_USB3:
        case INTERFACE_PCIES:
            return card_configuration(link, code);
        default:
            break;  // the code stays as the caller passed it
        }
        TLOG(LOG_INFO, "[%s]Device connection code: 0x%x\n", kConfigName, *code);
        return 0;
    });
}
