// The per-device transport record, the table of link operations, the open-parameter records of
// every link, and the dispatch from an interface kind to its link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tamlo/tamlo_api.h"

enum interface_kind : uint32_t {
    INTERFACE_GIGABIT = 0,
    INTERFACE_SFP = 1,
    INTERFACE_PCIE = 2,
    INTERFACE_PCIEX = 3,
    INTERFACE_USB3 = 4,
    INTERFACE_PCIES = 5,
};

enum sample_format : uint32_t {
    FORMAT_F32 = 17,
    FORMAT_S16 = 18,
    FORMAT_S8 = 19,
};

constexpr uint32_t kDefaultRecvFrame = 30720;
constexpr int kStagingBuffers = 16;

struct transport_handle;

// The ten operations of a link, in this order. An operation the link does not offer points at
// op_unsupported (-38).
struct transport_ops {
    int (*cmd_send)(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width);
    int (*cmd_send_then_recv)(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                              uint8_t send_value);
    int (*stream_recv)(transport_handle *th, void *buffer, uint32_t n, uint8_t channel, uint64_t *timestamp);
    int (*stream_recv2)(transport_handle *th, void *buffer, uint32_t count, uint32_t mask, uint64_t *timestamp);
    int (*stream_recv3)(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t *timestamp);
    int (*stream_recv4)(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t *timestamp);
    int (*stream_send)(transport_handle *th, const void *buffer, uint32_t n, uint8_t channel, uint64_t timestamp,
                       int flag);
    int (*stream_send2)(transport_handle *th, const void *buffer, uint32_t n, uint8_t channel,
                        uint64_t timestamp, int flag);
    int (*stream_send3)(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t timestamp,
                        int flag);
    int (*stream_send4)(transport_handle *th, const void *buffer, uint32_t count, uint32_t mask, uint64_t word);
};

// The one stub for every operation a link does not offer.
template <class... Args>
int op_unsupported(transport_handle *, Args...) {
    return -38;
}

// transport_ops with every slot at the stub; links overwrite what they offer.
constexpr transport_ops unsupported_ops() {
    return transport_ops{
        .cmd_send = op_unsupported<uint8_t, uint8_t, void *, uint32_t>,
        .cmd_send_then_recv = op_unsupported<uint8_t, uint8_t, void *, uint32_t, uint8_t>,
        .stream_recv = op_unsupported<void *, uint32_t, uint8_t, uint64_t *>,
        .stream_recv2 = op_unsupported<void *, uint32_t, uint32_t, uint64_t *>,
        .stream_recv3 = op_unsupported<void **, uint32_t, uint32_t, uint64_t *>,
        .stream_recv4 = op_unsupported<void **, uint32_t, uint32_t, uint64_t *>,
        .stream_send = op_unsupported<const void *, uint32_t, uint8_t, uint64_t, int>,
        .stream_send2 = op_unsupported<const void *, uint32_t, uint8_t, uint64_t, int>,
        .stream_send3 = op_unsupported<void **, uint32_t, uint32_t, uint64_t, int>,
        .stream_send4 = op_unsupported<const void *, uint32_t, uint32_t, uint64_t>,
    };
}

struct transport_handle {
    void *open_param;
    void *priv;
    uint32_t interface;
    void *tx_buf[kStagingBuffers];
    void *rx_buf[kStagingBuffers];
    transport_ops ops;
};
static_assert(std::is_standard_layout_v<transport_handle>);

struct sfp_open_param {
    uint8_t rx_cyclic;
    char address[16];
    uint8_t nsubdev;
    uint8_t nchips;
    uint32_t nsamples_recv_frame;
};
static_assert(std::is_standard_layout_v<sfp_open_param>);
static_assert(offsetof(sfp_open_param, address) == 1 && offsetof(sfp_open_param, nsubdev) == 17 &&
              offsetof(sfp_open_param, nchips) == 18 && offsetof(sfp_open_param, nsamples_recv_frame) == 20);

struct usb3_open_param {
    uint8_t index;
    uint32_t nsamples_recv_frame;
    uint32_t format;
};
static_assert(offsetof(usb3_open_param, nsamples_recv_frame) == 4 && offsetof(usb3_open_param, format) == 8);

struct pciex_open_param {
    uint8_t id;
    uint8_t sub_id;
    uint8_t nsubdev;
    uint8_t nchips;
    uint8_t split_mode;
    uint32_t nsamples_recv_frame;
    uint32_t clock;
    uint32_t format;
};
static_assert(offsetof(pciex_open_param, split_mode) == 4 && offsetof(pciex_open_param, nsamples_recv_frame) == 8 &&
              offsetof(pciex_open_param, clock) == 12 && offsetof(pciex_open_param, format) == 16);

// Staging buffer sizes per kind.
constexpr size_t kStreamStagingBytes = (size_t{64} << 20) + 16;  // SFP and USB 3, all 16 each way
constexpr size_t kPciexStagingBytes = (size_t{1} << 30) + 256;   // PCIe XDMA, entry 0 each way

// Link start and end functions (each link's own file defines its pair).
int init_interface_sfp(transport_handle *th);
int deinit_interface_sfp(transport_handle *th);
int init_interface_pciex(transport_handle *th);
int deinit_interface_pciex(transport_handle *th);
int init_interface_usb3(transport_handle *th);
int deinit_interface_usb3(transport_handle *th);
int init_interface_pcies(transport_handle *th);
int deinit_interface_pcies(transport_handle *th);

// Parses a "pcies" working copy into a new record (freed with std::free), or NULL.
extern "C" TAMLO_API pciex_open_param *fenrik_open_pcies(const char *working_copy);

int __init_transport(transport_handle *th);
int __deinit_transport(transport_handle *th);

// The start and end of one interface kind.
struct link_entry {
    int (*start)(transport_handle *th);
    int (*end)(transport_handle *th);
};

namespace tamlo::transport {
// For tests: replaces the link of one kind (nullptr restores the built-in one).
void override_link(uint32_t kind, const link_entry *entry);
// For tests: replaces the staging-buffer allocator (nullptr restores aligned allocation).
using staging_alloc_fn = void *(*)(size_t alignment, size_t size);
void override_staging_alloc(staging_alloc_fn fn);
}  // namespace tamlo::transport
