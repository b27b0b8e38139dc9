// What the sample calls need to know about an open device, and the exception barrier they share.
#pragma once

#include <cstdint>
#include <new>

#include "common/log.h"
#include "tamlo/tamlo_api.h"

namespace tamlo::samples {

// The device's sample format (FORMAT_S16 for links without a format key).
uint32_t device_format(const tamlo_device *device);
// Bytes of one complex sample in the caller's buffers: 8 for float devices, else 4.
uint32_t device_sample_bytes(const tamlo_device *device);
// The link's receive frame length (the link's own when it attached its receive state, else the
// open parameter); 0 when unknown.
uint32_t device_frame(const tamlo_device *device);

// Points buffers[k] at channel k's part of one contiguous buffer: the mask's channels one after
// another in ascending order, n samples of sample_bytes each.
void split_buffer(void *buffer, uint32_t n, uint32_t mask, uint32_t sample_bytes, void *buffers[16]);

// No exception crosses the C ABI: an allocation failure becomes -12, anything else -1.
template <class F>
int barrier(const char *name, F &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "%s: out of memory\n", name);
        return -12;
    } catch (...) {
        TLOG(LOG_ERROR, "%s: unexpected failure\n", name);
        return -1;
    }
}

}  // namespace tamlo::samples
