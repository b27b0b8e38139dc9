// The capture calls: a number of samples on every channel of a mask, into the caller's buffer or
// into one raw int16 file per channel, with worker threads and, for two devices, a start barrier.
//
// Every capture reads a device through its multi-channel operation, in pieces of at most 16
// receive frames so that no link's staging buffer is exceeded. Float devices are captured as
// floats and written back as int16 (the conversion back is exact for received samples).
#include <pthread.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/capture.h"
#include "api/samples.h"
#include "common/log.h"
#include "links/packet.h"
#include "links/rx_mask.h"
#include "links/transport.h"

namespace {

using tamlo::samples::barrier;
using tamlo::samples::device_frame;
using tamlo::samples::device_sample_bytes;

constexpr uint64_t kPieceFrames = 16;
constexpr uint64_t kFallbackLimit = uint64_t{200} << 20;

tamlo::capture::thread_start_fn thread_start = nullptr;

int start_thread(pthread_t *t, void *(*body)(void *), void *arg) {
    if (thread_start != nullptr) return thread_start(t, body, arg);
    return pthread_create(t, nullptr, body, arg);
}

// Half of the free memory the system reports.
uint64_t memory_limit() {
    // freeram counts units of mem_unit bytes, so the product is taken in 64 bits. With 8 GiB free
    // the limit is 4 GiB.
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return kFallbackLimit;
    return static_cast<uint64_t>(si.freeram) * si.mem_unit / 2;
}

void log_limit(uint64_t limit) {
    TLOG(LOG_INFO, "=======> bufflen:%lf GB\n", static_cast<double>(limit) / (1024.0 * 1024.0 * 1024.0));
}

// Gate for the captures that allocate their own buffers; those into a caller's buffer do not pass
// through it.
bool capturable_kind(const tamlo_device *device) {
    switch (device->transport->interface) {
    case INTERFACE_SFP:
    case INTERFACE_PCIEX:
    case INTERFACE_USB3:
    case INTERFACE_PCIES: return true;
    default: return false;
    }
}

struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using raw_buffer = std::unique_ptr<uint8_t, free_deleter>;

// One buffer of n samples per mask channel, filled with `fill`; all or none.
bool allocate_channels(std::vector<raw_buffer> &bufs, void *ptrs[16], uint32_t mask, uint64_t bytes, int fill) {
    bufs.clear();
    // ptrs is indexed by channel number while bufs is dense: mask 0x5 sets ptrs[0] and ptrs[2] and
    // gives bufs two entries. bufs owns the memory, so it must outlive the use of ptrs, and ptrs
    // must not be used after a false return.
    for (unsigned ch = 0; ch < 16; ++ch) {
        ptrs[ch] = nullptr;
        if (!(mask >> ch & 1u)) continue;
        // malloc(0) may return null, which would look like a failure, so an empty capture asks for
        // one byte.
        raw_buffer b(static_cast<uint8_t *>(std::malloc(bytes != 0 ? bytes : 1)));
        if (!b) {
            bufs.clear();
            return false;
        }
        std::memset(b.get(), fill, bytes);
        ptrs[ch] = b.get();
        bufs.push_back(std::move(b));
    }
    return true;
}

// Outcome of a run of pieces. rc is not a total: 40000 samples read as 16000, 16000 and 8000 end
// with 8000. A short read leaves ok false with rc at 0 or above, so the callers turn it into -5.
struct piece_result {
    int rc;                    // the last read's result (its sample count), or the failed read's
    bool ok;
    uint64_t first_timestamp;  // first non-zero timestamp of the reads
};

// Reads n samples per mask channel in pieces of 16 frames; buffers[ch] advance after each piece.
// The first read gets start_timestamp as its timestamp word, later reads 0.
piece_result read_pieces(const char *name, tamlo_device *device, void *const buffers[16], uint32_t n, uint32_t mask,
                         uint64_t start_timestamp) {
    const uint64_t sb = device_sample_bytes(device);
    const uint32_t frame = device_frame(device);
    // A frame of 0 disables the splitting, and the whole count goes into one read.
    const uint64_t piece = frame != 0 ? kPieceFrames * frame : n;
    piece_result res{0, true, 0};
    // A count above the frame must be a whole number of frames: otherwise the last piece would be
    // refused (or, below the frame, differ from the frame length in force) after the others were
    // read. Refused before the first read instead.
    if (frame != 0) {
        if (const int rc = tamlo::rxmask::check_frame_multiple(name, n, frame); rc < 0) return {rc, false, 0};
    }
    bool first = true;
    for (uint64_t off = 0; off < n; off += piece) {
        const auto len = static_cast<uint32_t>(std::min<uint64_t>(piece, n - off));
        void *ptrs[16];
        // The pointers move by off * sb bytes, so the pieces join without gaps; null channels stay
        // null.
        for (unsigned ch = 0; ch < 16; ++ch)
            ptrs[ch] = buffers[ch] != nullptr ? static_cast<uint8_t *>(buffers[ch]) + off * sb : nullptr;
        uint64_t ts = first ? start_timestamp : 0;
        first = false;
        const int rc = tamlo_read_samples_multiport(device, ptrs, len, mask, &ts);
        res.rc = rc;
        // A short read counts as a failure, since the next piece would leave a gap in the samples.
        // The sign is tested first because the cast would turn a negative code into a large count.
        if (rc < 0 || static_cast<uint32_t>(rc) != len) {
            res.ok = false;
            return res;
        }
        if (res.first_timestamp == 0) res.first_timestamp = ts;
    }
    return res;
}

enum class write_result { ok, open_failed, write_failed };

// One raw int16 file per mask channel in ascending order; float samples go back to int16.
write_result write_files(int dev_id, void *const buffers[16], uint32_t n, uint32_t mask, uint32_t format) {
    // Reused for each block and channel, so the conversion needs 256 KiB however long the capture
    // is.
    std::vector<int16_t> back;
    for (unsigned ch = 0; ch < 16; ++ch) {
        if (!(mask >> ch & 1u)) continue;
        char name[64];
        if (dev_id < 0)
            std::snprintf(name, sizeof name, "rx_iqsamples_int16_channel%u.dat", ch + 1);
        else
            std::snprintf(name, sizeof name, "dev_id%d_rx_iqsamples_int16_channel%u.dat", dev_id, ch + 1);
        // This empties an existing file of the same name in the working directory. After a failure
        // the files of lower channels stay behind, complete.
        std::FILE *f = std::fopen(name, "wb+");
        if (f == nullptr) return write_result::open_failed;
        bool good = true;
        if (format != FORMAT_F32) {
            good = n == 0 || std::fwrite(buffers[ch], 4, n, f) == n;
        } else {
            constexpr uint64_t kStep = 1 << 16;  // samples converted per write
            back.resize(kStep * 2);
            const auto *src = static_cast<const float *>(buffers[ch]);
            for (uint64_t done = 0; good && done < n; done += kStep) {
                const uint64_t k = std::min<uint64_t>(kStep, n - done);
                float_to_int16(back.data(), src + done * 2, static_cast<int>(k * 2), tamlo::packet::kSendScale);
                good = std::fwrite(back.data(), 4, k, f) == k;
            }
        }
        // Buffered bytes may be written out only at fclose, so its result counts as part of the
        // write.
        if (std::fclose(f) != 0) good = false;
        if (!good) return write_result::write_failed;
    }
    return write_result::ok;
}

// One pointer serves the whole process, so two-device captures must not overlap.
std::barrier<> *pthread_hEvent = nullptr;  // the start barrier of the running two-device capture

}  // namespace

namespace tamlo::capture {
void override_thread_start(thread_start_fn fn) { thread_start = fn; }
}  // namespace tamlo::capture

using tamlo::capture::rx_worker_args;

// The dump's worker: one device, every channel of the mask, through the multi-channel read.
void *rf_rx_worker(void *arg) {
    auto *a = static_cast<rx_worker_args *>(arg);
    // barrier is tamlo::samples::barrier, which takes the body as a lambda, not the std::barrier
    // of the two-device start. The starter may read the result only after joining the thread.
    a->result = barrier(__func__, [&] {
        const piece_result r = read_pieces("rf_rx_worker", a->device, a->buffers, a->nsamples, a->channel_mask, a->start_timestamp);
        if (!r.ok) {
            TLOG(LOG_ERROR, "[channel%d] rx timeout\n", a->channel);
            return r.rc < 0 ? r.rc : -5;
        }
        return 0;
    });
    return nullptr;
}

// One device of the two-device capture.
void *rf_rx_multiport_worker(void *arg) {
    auto *a = static_cast<rx_worker_args *>(arg);
    // Waits before touching the device, so that both devices start reading at nearly the same
    // time. The pointer stays valid because the starter joins the workers before clearing it.
    if (pthread_hEvent != nullptr) pthread_hEvent->arrive_and_wait();
    TLOG(LOG_INFO, "=======>2 dev_id:%d\n", a->dev_id);
    a->result = barrier(__func__, [&] {
        const uint64_t sb = device_sample_bytes(a->device);
        const uint32_t mask = a->channel_mask;
        // A caller's buffer is filled by one read of the full count, with no pieces, memory check
        // or files. The timestamp word goes straight to that read, already set to 0 by the
        // starter.
        if (a->buffer != nullptr) {
            void *ptrs[16];
            tamlo::samples::split_buffer(a->buffer, a->nsamples, mask, static_cast<uint32_t>(sb), ptrs);
            const int rc = tamlo_read_samples_multiport(a->device, ptrs, a->nsamples, mask, a->timestamp_out);
            return rc < 0 ? rc : 0;
        }
        *a->timestamp_out = 0;
        const uint64_t limit = memory_limit();
        const uint64_t bytes = uint64_t{a->nsamples} * sb;
        // Tested before allocating, in 64 bits because the sizes can pass 4 GiB. Four channels of
        // 100 million samples at 4 bytes need 1.6 GB.
        if (tamlo::packet::mask_channels(mask) * bytes >= limit) return -12;
        if (!capturable_kind(a->device)) return -1;
        log_limit(limit);
        std::vector<raw_buffer> owned;
        void *ptrs[16];
        if (!allocate_channels(owned, ptrs, mask, bytes, 0xFF)) return -12;
        const piece_result r = read_pieces("rf_rx_multiport_worker", a->device, ptrs, a->nsamples, mask, a->start_timestamp);
        if (!r.ok) return r.rc < 0 ? r.rc : -5;
        *a->timestamp_out = r.first_timestamp;
        // The timestamp is stored before this, so it stays set when writing the files fails.
        // dev_id is part of the names, which keeps the two workers from writing the same file.
        return write_files(a->dev_id, ptrs, a->nsamples, mask, tamlo::samples::device_format(a->device)) ==
                       write_result::ok
                   ? 0
                   : -5;
    });
    return nullptr;
}

// Captures into the caller's buffer when there is one, otherwise into one int16 file per channel.
// On success the file path returns the sample count of the last piece, not n.
extern "C" TAMLO_API int tamlo_read_samples_multiport_Matlab(tamlo_device *device, void *buffer, uint32_t n,
                                                             uint32_t channel_mask, uint64_t *timestamp) {
    return barrier(__func__, [&]() -> int {
        if (device == nullptr || device->transport == nullptr) return -22;
        const uint64_t sb = device_sample_bytes(device);
        if (buffer != nullptr) {
            void *ptrs[16];
            tamlo::samples::split_buffer(buffer, n, channel_mask, static_cast<uint32_t>(sb), ptrs);
            return tamlo_read_samples_multiport(device, ptrs, n, channel_mask, timestamp);
        }
        if (timestamp != nullptr) *timestamp = 0;
        const uint64_t limit = memory_limit();
        const uint64_t bytes = uint64_t{n} * sb;
        if (tamlo::packet::mask_channels(channel_mask) * bytes >= limit) return -12;
        if (!capturable_kind(device)) return -1;
        log_limit(limit);
        std::vector<raw_buffer> owned;
        void *ptrs[16];
        if (!allocate_channels(owned, ptrs, channel_mask, bytes, 0)) return -1;
        const piece_result r = read_pieces("tamlo_read_samples_multiport_Matlab", device, ptrs, n, channel_mask, 0);
        if (!r.ok) {
            TLOG(LOG_ERROR, "=======> rc:%d\n", r.rc);
            return r.rc < 0 ? r.rc : -5;
        }
        if (timestamp != nullptr) *timestamp = r.first_timestamp;
        switch (write_files(-1, ptrs, n, channel_mask, tamlo::samples::device_format(device))) {
        case write_result::open_failed: TLOG(LOG_ERROR, "=======> fopen error\n"); return -5;
        case write_result::write_failed: TLOG(LOG_ERROR, "=======> fwrite error\n"); return -5;
        case write_result::ok: break;
        }
        return r.rc;
    });
}

// Captures from one or two devices, with a worker thread for each, and waits for them. With no
// device at all it returns 0 without any work. A worker's own error code is not passed on: the
// result is then -1.
extern "C" TAMLO_API int tamlo_read_samples_multiport_Matlab2(tamlo_device *device1, tamlo_device *device2,
                                                              void *buffer1, void *buffer2, uint32_t n,
                                                              uint32_t channel_mask, uint64_t *timestamp1,
                                                              uint64_t *timestamp2) {
    return barrier(__func__, [&]() -> int {
        tamlo_device *devices[2] = {device1, device2};
        const int given = (device1 != nullptr) + (device2 != nullptr);
        if (given == 0) return 0;
        for (tamlo_device *d : devices)
            if (d != nullptr && d->transport == nullptr) return -22;

        // One place for each worker and one for this thread, so no worker can start reading before
        // the loop below has dealt with both devices.
        std::barrier<> start(given + 1);
        pthread_hEvent = &start;
        rx_worker_args args[2] = {};
        uint64_t ts_store[2] = {};
        pthread_t threads[2];
        bool started[2] = {false, false};
        bool failed_start = false;
        // Ids go to started workers in order, so a lone device2 gets id 0 and its files begin with
        // dev_id0.
        uint8_t next_id = 0;
        for (int i = 0; i < 2; ++i) {
            tamlo_device *d = devices[i];
            if (d == nullptr) continue;
            rx_worker_args &a = args[i];
            a.device = d;
            a.dev_id = next_id;
            a.channel = static_cast<uint8_t>(next_id + 1);
            a.nsamples = n;
            a.channel_mask = channel_mask;
            a.start_timestamp = 0;
            uint64_t *ts = i == 0 ? timestamp1 : timestamp2;
            // The worker writes through timestamp_out without a null test, so a missing pointer is
            // replaced by local storage.
            a.timestamp_out = ts != nullptr ? ts : &ts_store[i];
            *a.timestamp_out = 0;
            if (i == 0) {
                a.buffer = buffer1;
                TLOG(LOG_INFO, "tamlo=======> id:%d\n", 0);
            } else {
                // With only buffer1 given, the second device's samples follow the first's: 2
                // channels of 1000 samples at 4 bytes put them 8000 bytes in. That offset applies
                // even when device1 is null.
                if (buffer2 != nullptr)
                    a.buffer = buffer2;
                else if (buffer1 != nullptr)
                    a.buffer = static_cast<uint8_t *>(buffer1) + uint64_t{tamlo::packet::mask_channels(channel_mask)} *
                                                                     n * device_sample_bytes(device1 != nullptr ? device1 : d);
                TLOG(LOG_INFO, "tamlo2=======> id:%d\n", started[0] ? 1 : 0);
            }
            if (start_thread(&threads[i], rf_rx_multiport_worker, &a) != 0) {
                TLOG(LOG_ERROR, "Cannot create worker thread!\n");
                failed_start = true;
                start.arrive_and_drop();  // the missing worker must not hold the others
                continue;
            }
            started[i] = true;
            ++next_id;
        }
        start.arrive_and_wait();
        bool worker_failed = false;
        for (int i = 0; i < 2; ++i) {
            if (!started[i]) continue;
            pthread_join(threads[i], nullptr);
            if (args[i].result != 0) worker_failed = true;
        }
        // Cleared only after the joins, because start is a local that the workers use until then.
        pthread_hEvent = nullptr;
        return failed_start || worker_failed ? -1 : 0;
    });
}

// Captures one device to files through a worker thread and waits for it. timestamp is only an
// input here, the start value for the first read; the received one is not handed back.
extern "C" TAMLO_API int tamlo_dump_samples_multiport(tamlo_device *device, uint32_t n, uint32_t channel_mask,
                                                      uint64_t *timestamp) {
    return barrier(__func__, [&]() -> int {
        if (device == nullptr || device->transport == nullptr) return -22;
        const uint64_t sb = device_sample_bytes(device);
        const uint64_t limit = memory_limit();
        const uint64_t bytes = uint64_t{n} * sb;
        if (tamlo::packet::mask_channels(channel_mask) * bytes >= limit) return -12;
        log_limit(limit);
        if (!capturable_kind(device)) return -1;
        std::vector<raw_buffer> owned;
        rx_worker_args a{};
        if (!allocate_channels(owned, a.buffers, channel_mask, bytes, 0)) return -12;
        a.device = device;
        a.channel = static_cast<uint8_t>(tamlo::packet::lowest_channel(channel_mask) + 1);
        a.nsamples = n;
        a.channel_mask = channel_mask;
        a.start_timestamp = timestamp != nullptr ? *timestamp : 0;
        pthread_t t;
        if (start_thread(&t, rf_rx_worker, &a) != 0) {
            TLOG(LOG_ERROR, "Cannot create worker thread!\n");
            std::exit(-1);
        }
        // The worker uses a and the buffers owned here, so the join must come before the result is
        // read and the files are written.
        pthread_join(t, nullptr);
        if (a.result != 0) return -1;
        // A failed open gives -5, a failed write 0 and success n, so a caller has to compare the
        // result with n.
        switch (write_files(-1, a.buffers, n, channel_mask, tamlo::samples::device_format(device))) {
        case write_result::open_failed: return -5;
        case write_result::write_failed: return 0;
        case write_result::ok: break;
        }
        return static_cast<int>(n);
    });
}
