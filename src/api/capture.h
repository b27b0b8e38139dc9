// The capture workers' argument record and a test hook for their thread start.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "tamlo/tamlo_api.h"

namespace tamlo::capture {

struct rx_worker_args {
    tamlo_device *device;
    uint8_t dev_id;            // 0-based device number, used in file names
    uint8_t channel;           // 1-based device number (two-device capture) or lowest channel (dump)
    uint32_t nsamples;         // samples per channel
    uint32_t channel_mask;
    void *buffer;              // the caller's contiguous buffer, or null: capture into files
    uint64_t start_timestamp;  // timestamp word handed to the first read
    uint64_t *timestamp_out;   // where the first timestamp goes
    void *buffers[16];         // the dump's own per-channel buffers
    int result;                // 0, or the worker's failure
};

// For tests: replaces pthread_create for the capture workers (nullptr restores it).
using thread_start_fn = int (*)(pthread_t *thread, void *(*body)(void *), void *arg);
void override_thread_start(thread_start_fn fn);

}  // namespace tamlo::capture

void *rf_rx_worker(void *arg);
void *rf_rx_multiport_worker(void *arg);
