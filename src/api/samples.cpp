// The sample forwarders and the binding helpers.
#include "api/samples.h"

#include "links/packet.h"
#include "links/rx_mask.h"
#include "links/transport.h"

namespace tamlo::samples {

// open_param is untyped, and the interface alone decides which structure it is cast to, so the two
// have to agree. A missing device, transport or parameter block, and an interface without a case
// here, SFP included, all yield FORMAT_S16.
uint32_t device_format(const tamlo_device *device) {
    const transport_handle *th = device != nullptr ? device->transport : nullptr;
    if (th == nullptr || th->open_param == nullptr) return FORMAT_S16;
    switch (th->interface) {
    case INTERFACE_USB3: return static_cast<const usb3_open_param *>(th->open_param)->format;
    case INTERFACE_PCIEX:
    case INTERFACE_PCIES: return static_cast<const pciex_open_param *>(th->open_param)->format;
    default: return FORMAT_S16;
    }
}

// The size covers one whole sample of one channel: 8 bytes for FORMAT_F32 and 4 for any other
// format, including the fallback when there is no device.
uint32_t device_sample_bytes(const tamlo_device *device) { return device_format(device) == FORMAT_F32 ? 8 : 4; }

// Returns 0 when no frame length can be determined, so callers have to treat 0 as unknown and not
// as a length.
uint32_t device_frame(const tamlo_device *device) {
    const transport_handle *th = device != nullptr ? device->transport : nullptr;
    if (th == nullptr) return 0;
    // A non-zero attached frame wins over the one in the open parameters, and it is found even
    // when the handle has no open_param.
    if (const uint32_t f = tamlo::rxmask::attached_frame(th); f != 0) return f;
    if (th->open_param == nullptr) return 0;
    switch (th->interface) {
    case INTERFACE_SFP: return static_cast<const sfp_open_param *>(th->open_param)->nsamples_recv_frame;
    case INTERFACE_USB3: return static_cast<const usb3_open_param *>(th->open_param)->nsamples_recv_frame;
    case INTERFACE_PCIEX:
    case INTERFACE_PCIES: return static_cast<const pciex_open_param *>(th->open_param)->nsamples_recv_frame;
    default: return 0;
    }
}

// Cuts one flat buffer into blocks of n samples, packed in ascending channel order with no gaps
// for unselected channels. With mask 0x5, n = 1000 and 4-byte samples, buffers[0] is the base,
// buffers[2] is base + 4000 and the rest are null. The buffer must hold n samples for each
// selected channel; mask bits above 15 are ignored.
void split_buffer(void *buffer, uint32_t n, uint32_t mask, uint32_t sample_bytes, void *buffers[16]) {
    auto *base = static_cast<uint8_t *>(buffer);
    // 64 bits wide so that the offset is computed in 64 bits: in 32 bits, n = 2^30 with 4-byte
    // samples would wrap to 0 and put two channels on the same block.
    uint64_t below = 0;  // mask channels below k
    for (unsigned k = 0; k < 16; ++k) {
        // All 16 entries are written, so the caller may pass an uninitialised array.
        buffers[k] = nullptr;
        if (mask >> k & 1u) {
            buffers[k] = base + below * n * sample_bytes;
            ++below;
        }
    }
}

}  // namespace tamlo::samples

namespace {

using tamlo::samples::barrier;

// Folds a null device and a device without a transport into one null result, so each forwarder
// needs a single test.
transport_handle *handle_of(tamlo_device *device) { return device != nullptr ? device->transport : nullptr; }

int no_device(const char *name) {
    TLOG(LOG_ERROR, "%s: no device\n", name);
    return -22;
}

}  // namespace

// The forwarders check only that there is a transport; buffer, count and timestamp pointer go
// unchecked to the operation the link installed, and its result comes back unchanged. `channel` is
// cut to a byte, so 256 would arrive as 0.
extern "C" TAMLO_API int tamlo_read_samples(tamlo_device *device, void *buffer, uint32_t n, int channel,
                                            uint64_t *timestamp) {
    return barrier(__func__, [&] {
        transport_handle *th = handle_of(device);
        if (th == nullptr) return no_device(__func__);
        return th->ops.stream_recv(th, buffer, n, static_cast<uint8_t>(channel), timestamp);
    });
}

// Takes a channel mask with a single buffer pointer, and no splitting is done here: the layout of
// that buffer is up to the link's stream_recv2.
extern "C" TAMLO_API int tamlo_read_samples_zerocopy(tamlo_device *device, void *buffer, uint32_t count,
                                                     uint32_t channel_mask, uint64_t *timestamp) {
    return barrier(__func__, [&] {
        transport_handle *th = handle_of(device);
        if (th == nullptr) return no_device(__func__);
        return th->ops.stream_recv2(th, buffer, count, channel_mask, timestamp);
    });
}

// `buffers` is indexed by channel number, as split_buffer fills it, and not by position among the
// selected channels.
extern "C" TAMLO_API int tamlo_read_samples_multiport(tamlo_device *device, void *buffers[16], uint32_t n,
                                                      uint32_t channel_mask, uint64_t *timestamp) {
    return barrier(__func__, [&] {
        transport_handle *th = handle_of(device);
        if (th == nullptr) return no_device(__func__);
        return th->ops.stream_recv3(th, buffers, n, channel_mask, timestamp);
    });
}

// For writes the timestamp goes by value, and `flag` is handed on without being interpreted here.
extern "C" TAMLO_API int tamlo_write_samples(tamlo_device *device, const void *buffer, uint32_t n, int channel,
                                             uint64_t timestamp, int flag) {
    return barrier(__func__, [&] {
        transport_handle *th = handle_of(device);
        if (th == nullptr) return no_device(__func__);
        return th->ops.stream_send(th, buffer, n, static_cast<uint8_t>(channel), timestamp, flag);
    });
}

// Takes the same arguments as tamlo_write_samples and differs only in the link operation it
// reaches.
extern "C" TAMLO_API int tamlo_write_samples2(tamlo_device *device, const void *buffer, uint32_t n, int channel,
                                              uint64_t timestamp, int flag) {
    return barrier(__func__, [&] {
        transport_handle *th = handle_of(device);
        if (th == nullptr) return no_device(__func__);
        return th->ops.stream_send2(th, buffer, n, static_cast<uint8_t>(channel), timestamp, flag);
    });
}

extern "C" TAMLO_API int tamlo_write_samples_multiport(tamlo_device *device, void *buffers[16], uint32_t n,
                                                       uint32_t channel_mask, uint64_t timestamp, int flag) {
    return barrier(__func__, [&] {
        transport_handle *th = handle_of(device);
        if (th == nullptr) return no_device(__func__);
        return th->ops.stream_send3(th, buffers, n, channel_mask, timestamp, flag);
    });
}

// Unlike the other writers it has no separate timestamp and flag: the link gets a single 64-bit
// `word`, passed on as it came.
extern "C" TAMLO_API int tamlo_write_samples_zerocopy(tamlo_device *device, const void *buffer, uint32_t count,
                                                      uint32_t channel_mask, uint64_t word) {
    return barrier(__func__, [&] {
        transport_handle *th = handle_of(device);
        if (th == nullptr) return no_device(__func__);
        return th->ops.stream_send4(th, buffer, count, channel_mask, word);
    });
}

// Lets a binding pass one contiguous buffer in place of 16 pointers. The block size follows the
// device's sample format, so the caller has to lay out the buffer in that format: with mask 0x3
// and n = 1024, channel 1 starts at byte 4096, or at 8192 for FORMAT_F32.
extern "C" TAMLO_API int tamlo_read_samples_multiport_Python(tamlo_device *device, void *buffer, uint32_t n,
                                                             uint32_t channel_mask, uint64_t *timestamp) {
    return barrier(__func__, [&] {
        if (handle_of(device) == nullptr) return no_device(__func__);
        void *buffers[16];
        tamlo::samples::split_buffer(buffer, n, channel_mask, tamlo::samples::device_sample_bytes(device), buffers);
        // For a null buffer the array itself is passed as null. Otherwise the second selected
        // channel would get an offset from null, which looks like a real pointer.
        return tamlo_read_samples_multiport(device, buffer != nullptr ? buffers : nullptr, n, channel_mask, timestamp);
    });
}

// The flat layout is the same as for the read helper, so a buffer filled by that call can be
// written back with the same mask, count and format.
extern "C" TAMLO_API int tamlo_write_samples_multiport_Python(tamlo_device *device, void *buffer, uint32_t n,
                                                              uint32_t channel_mask, uint64_t timestamp, int flag) {
    return barrier(__func__, [&] {
        if (handle_of(device) == nullptr) return no_device(__func__);
        void *buffers[16];
        tamlo::samples::split_buffer(buffer, n, channel_mask, tamlo::samples::device_sample_bytes(device), buffers);
        return tamlo_write_samples_multiport(device, buffer != nullptr ? buffers : nullptr, n, channel_mask,
                                             timestamp, flag);
    });
}

// Needs no barrier of its own, since the call it forwards to already stops exceptions.
extern "C" TAMLO_API int tamlo_write_samples_multiport_Matlab(tamlo_device *device, void *buffer, uint32_t n,
                                                              uint32_t channel_mask, uint64_t timestamp, int flag) {
    return tamlo_write_samples_multiport_Python(device, buffer, n, channel_mask, timestamp, flag);
}
