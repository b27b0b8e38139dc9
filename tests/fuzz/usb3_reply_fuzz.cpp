// The USB 3 link's reply parsing: command replies on endpoint 0x82, receive groups on 0x81 and the
// FIFO drain, answered by a device whose every bulk transfer comes from the input. This target
// stands in for the two libusb calls the link makes on an open device; libusb itself is never
// asked to touch a device.
//
// Input: flags u8, mask u16, n u16, frame u16, format u8, then the transfers. Each transfer on an
// IN endpoint takes a control byte (bits 0-1: 0 full, 1 short by the next byte's count, 2 time-out,
// 3 error; bit 2: none at all, a zero-length packet) and then its bytes; OUT transfers take a
// control byte too. flags bit 0: the receive's mask is already in force; bit 1: a get and a set
// first; bit 2: a get left stale first.
#include <libusb.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/lock.h"
#include "fuzz_input.h"
#include "links/packet.h"
#include "links/usb3/usb3.h"

namespace pk = tamlo::packet;

namespace {

tamlo::fuzz::NullPlatform null_platform;
tamlo::fuzz::Input *device = nullptr;  // the input of the run in progress

int scripted(uint8_t endpoint, unsigned char *data, int length, int *moved) {
    *moved = 0;
    if (device == nullptr || device->left() == 0) return LIBUSB_ERROR_TIMEOUT;
    const uint8_t control = device->take<uint8_t>();
    if (control & 0x04) return 0;
    int count = length;
    switch (control & 3) {
    case 1: count = length > 0 ? device->take<uint8_t>() % (length + 1) : 0; break;
    case 2: return LIBUSB_ERROR_TIMEOUT;
    case 3: return LIBUSB_ERROR_IO;
    default: break;
    }
    if (endpoint & 0x80) {
        const auto bytes = device->bytes(static_cast<size_t>(count));
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        count = static_cast<int>(bytes.size());
    }
    *moved = count;
    return 0;
}

}  // namespace

extern "C" int libusb_bulk_transfer(libusb_device_handle *, unsigned char endpoint, unsigned char *data, int length,
                                    int *transferred, unsigned int) {
    return scripted(endpoint, data, length, transferred);
}
extern "C" int libusb_clear_halt(libusb_device_handle *, unsigned char) { return 0; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tamlo::fuzz::quiet_stdout();
    tamlo::platform::install(&null_platform);
    spinlock_init();  // as the link's start does
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tamlo::fuzz::Input in(data, size);
    const uint8_t flags = in.take<uint8_t>();
    const uint32_t mask = in.take<uint16_t>();
    const uint32_t n = in.take<uint16_t>() % 16385;
    const uint32_t frame = 1 + in.take<uint16_t>() % kUsb3MaxRecvFrame;
    static constexpr uint32_t kFormats[] = {FORMAT_S16, FORMAT_F32, FORMAT_S8, FORMAT_S16};
    const uint32_t format = kFormats[in.take<uint8_t>() & 3];
    device = &in;

    auto h = std::make_unique<usb3_handle>();
    int stand_in = 0;
    h->dev = reinterpret_cast<libusb_device_handle *>(&stand_in);  // never dereferenced by the stand-in
    h->format = format;
    h->nsamples_recv_frame = frame;
    h->rx.nsamples_recv_frame = frame;
    if (flags & 0x01) {
        h->rx.mask = mask & 0xFFFF;
        h->rx.num_of_port = pk::mask_channels(mask);
        h->rx.frame_in_force = std::min(n, frame);
    }
    h->reply_stale = (flags & 0x04) != 0;

    transport_handle th{};
    th.priv = h.get();
    th.interface = INTERFACE_USB3;
    th.ops = unsupported_ops();
    th.ops.cmd_send = usb3_cmd_send;
    th.ops.cmd_send_then_recv = usb3_cmd_send_then_recv;

    if (flags & 0x02) {
        uint64_t value = 7;
        (void)usb3_cmd_send_then_recv(&th, 0, 103, &value, 8, 0);
        uint8_t off = 0;
        (void)usb3_cmd_send(&th, 0, 23, &off, 1);
    }

    // The staging buffer holds what the link reads into it, exactly.
    const pk::rx_layout layout{format, pk::mask_channels(mask), 1024};
    const uint32_t per_packet = std::min(n, frame);
    const uint64_t group = pk::rx_bytes(per_packet, mask & 0xFFFF, frame, layout);
    const uint64_t groups = pk::frames_per_channel(n, frame);
    const uint64_t need = group != 0 ? std::min<uint64_t>(groups, kStreamStagingBytes / group) * group : 1;
    auto staging = std::make_unique_for_overwrite<uint8_t[]>(need);
    th.rx_buf[0] = staging.get();
    const uint32_t out_bytes = format == FORMAT_F32 ? 8 : 4;
    std::vector<std::unique_ptr<uint8_t[]>> owned;
    void *buffers[pk::kChannels] = {};
    for (unsigned ch = 0; ch < pk::kChannels; ++ch) {
        if (!(mask >> ch & 1u)) continue;
        owned.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t{n} * out_bytes));
        buffers[ch] = owned.back().get();
    }
    uint64_t timestamp = 0;
    (void)usb3_stream_recv3(&th, buffers, n, mask, &timestamp);
    device = nullptr;
    return 0;
}
