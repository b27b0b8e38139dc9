// Per-channel correction: the coefficient pairs (35, 36), the enable bits (37, read-modify-write)
// and the amplitude coefficients (45, 46). These calls reduce every failure to -1.
#include "api/radio_control.h"

namespace tamlo::radio {
namespace {

constexpr uint32_t kFirstCoefChannel = 1;
constexpr uint32_t kLastCoefChannel = 15;
constexpr uint32_t kLastCorrChannel = 16;

int set_coef(const char *name, tamlo_device *device, int chip, uint32_t channel, int16_t first, int16_t second,
             command c) {
    return barrier(name, kFailed, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr) return kFailed;
        if (channel < kFirstCoefChannel || channel > kLastCoefChannel) return kFailed;
        const uint64_t word = uint64_t{static_cast<uint16_t>(first)} | uint64_t{static_cast<uint16_t>(second)} << 16;
        // Odd channels sit in the low half of the value, even channels in the high half.
        const uint64_t value = (channel % 2 == 1) ? word : word << 32;
        return reduce_to_failed(send(link, low_byte(chip), c, value));
    });
}

// The bit of `channel` in the enable word, or -1 when the channel (or the chip count) is refused.
int rx_corr_bit(uint32_t channel) {
    if (channel < 1 || channel > kLastCorrChannel) return -1;
    return static_cast<int>(channel - 1);
}

// TX bits sit above the RX bits of all the device's channels.
int tx_corr_bit(unsigned nchips, uint32_t channel) {
    int offset;
    if (nchips <= 2)
        offset = 3;
    else if (nchips <= 4)
        offset = 7;
    else if (nchips <= 8)
        offset = 15;
    else
        return -1;
    if (channel < 1 || channel > kLastCorrChannel) return -1;
    return static_cast<int>(channel) + offset;
}

int enable_corr(const char *name, tamlo_device *device, int chip, uint32_t channel, int enable, bool tx) {
    return barrier(name, kFailed, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr) return kFailed;
        uint64_t word = 0;
        if (recv(link, low_byte(chip), command::channel_corr_enable, word) < 0) return kFailed;
        const int bit = tx ? tx_corr_bit(device->nchips, channel) : rx_corr_bit(channel);
        if (bit < 0) return kFailed;
        const uint32_t mask = uint32_t{1} << bit;
        uint32_t w = static_cast<uint32_t>(word);
        w = enable != 0 ? (w | mask) : (w & ~mask);
        return reduce_to_failed(send(link, low_byte(chip), command::channel_corr_enable, w));
    });
}

// Types 1 and 3 carry the value in bits 0-15, types 2 and 4 in bits 32-47; every bit above the
// value's field is set, every bit below it clear.
int set_ampcoef(const char *name, tamlo_device *device, int chip, uint32_t type, int16_t value, command c) {
    return barrier(name, kFailed, [&] {
        transport_handle *link = link_of(device);
        if (link == nullptr) return kFailed;
        const uint64_t v = static_cast<uint16_t>(value);
        uint64_t word;
        switch (type) {
        case 1:
        case 3:
            word = 0xFFFFFFFFFFFF0000ull | v;
            break;
        case 2:
        case 4:
            word = 0xFFFF000000000000ull | (v << 32);
            break;
        default:
            return kFailed;
        }
        return reduce_to_failed(send(link, low_byte(chip), c, word));
    });
}

}  // namespace
}  // namespace tamlo::radio

using namespace tamlo::radio;

extern "C" TAMLO_API int tamlo_set_rxchannel_coef(tamlo_device *device, int chip, uint32_t channel, int16_t first,
                                                   int16_t second) {
    return set_coef(__func__, device, chip, channel, first, second, command::rx_channel_coef);
}
extern "C" TAMLO_API int tamlo_set_txchannel_coef(tamlo_device *device, int chip, uint32_t channel, int16_t first,
                                                   int16_t second) {
    return set_coef(__func__, device, chip, channel, first, second, command::tx_channel_coef);
}
extern "C" TAMLO_API int tamlo_enable_rxchannel_corr(tamlo_device *device, int chip, uint32_t channel, int enable) {
    return enable_corr(__func__, device, chip, channel, enable, false);
}
extern "C" TAMLO_API int tamlo_enable_txchannel_corr(tamlo_device *device, int chip, uint32_t channel, int enable) {
    return enable_corr(__func__, device, chip, channel, enable, true);
}
extern "C" TAMLO_API int tamlo_set_txchannel_ampcoef(tamlo_device *device, int chip, uint32_t type, int16_t value) {
    return set_ampcoef(__func__, device, chip, type, value, command::tx_amp_coef);
}
extern "C" TAMLO_API int tamlo_set_rxchannel_ampcoef(tamlo_device *device, int chip, uint32_t type, int16_t value) {
    return set_ampcoef(__func__, device, chip, type, value, command::rx_amp_coef);
}
