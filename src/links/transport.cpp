/*
 * Starts and ends a device's link according to its interface kind, and manages the staging
 * buffers. Starting looks the link up in a table, runs its start function and then allocates what
 * that kind needs; if allocation fails, the link is ended again. Ending runs the link's end
 * function before the open parameters and buffers are released. Process-wide overrides, kept
 * without locking, can replace a link or the allocator.
 */
#include "links/transport.h"

#include <array>
#include <cstdlib>

#include "common/log.h"

namespace {

constexpr size_t kStagingAlign = 4096;

// Indexed by interface_kind, so the rows must keep the enum's order.
constexpr std::array<link_entry, 6> builtin_links = {{
    {nullptr, nullptr},                                  // INTERFACE_GIGABIT: refused
    {init_interface_sfp, deinit_interface_sfp},          // INTERFACE_SFP
    {nullptr, nullptr},                                  // INTERFACE_PCIE: refused
    {init_interface_pciex, deinit_interface_pciex},      // INTERFACE_PCIEX
    {init_interface_usb3, deinit_interface_usb3},        // INTERFACE_USB3
    {init_interface_pcies, deinit_interface_pcies},      // INTERFACE_PCIES
}};
std::array<const link_entry *, 6> overrides{};

tamlo::transport::staging_alloc_fn staging_alloc = nullptr;

// kind is not range-checked here; callers pass only kinds their switch has accepted.
const link_entry &link_of(uint32_t kind) {
    return overrides[kind] != nullptr ? *overrides[kind] : builtin_links[kind];
}

// Staging buffers are not touched here: an open must not commit gigabytes it may never use.
void *alloc_staging(size_t size) {
    // A replacement must return memory that std::free accepts, because free_staging releases it
    // that way.
    if (staging_alloc != nullptr) return staging_alloc(kStagingAlign, size);
    void *p = nullptr;
    return posix_memalign(&p, kStagingAlign, size) == 0 ? p : nullptr;
}

void free_staging(transport_handle *th) {
    if (th->interface == INTERFACE_PCIES) return;  // they point into the hugepage
    // All 16 entries are freed however many were allocated, so unused ones must be null; PCIEX
    // fills only entry 0.
    for (int i = 0; i < kStagingBuffers; ++i) {
        std::free(th->rx_buf[i]);
        std::free(th->tx_buf[i]);
        th->rx_buf[i] = nullptr;
        th->tx_buf[i] = nullptr;
    }
}

// SFP and USB3 take 32 buffers of 64 MiB + 16 bytes, about 2 GiB in total. On failure the buffers
// already taken stay in th for the caller to free.
int alloc_all_staging(transport_handle *th) {
    int count = 0;
    size_t size = 0;
    switch (th->interface) {
    case INTERFACE_SFP:
    case INTERFACE_USB3:
        count = kStagingBuffers;
        size = kStreamStagingBytes;
        break;
    case INTERFACE_PCIEX:
        count = 1;
        size = kPciexStagingBytes;
        break;
    default:
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        th->rx_buf[i] = alloc_staging(size);
        if (th->rx_buf[i] == nullptr) return -1;
        th->tx_buf[i] = alloc_staging(size);
        if (th->tx_buf[i] == nullptr) return -1;
    }
    return 0;
}

}  // namespace

namespace tamlo::transport {
void override_link(uint32_t kind, const link_entry *entry) {
    // Only the pointer is kept, so the entry must outlive its use.
    if (kind < overrides.size()) overrides[kind] = entry;
}
void override_staging_alloc(staging_alloc_fn fn) { staging_alloc = fn; }
}  // namespace tamlo::transport

int __init_transport(transport_handle *th) {
    switch (th->interface) {
    case INTERFACE_GIGABIT:
        TLOG(LOG_ERROR, "INTERFACE_GIGABIT not support yet\n");
        return -1;
    case INTERFACE_PCIE:
        TLOG(LOG_ERROR, "INTERFACE_PCIE not support yet\n");
        return -1;
    case INTERFACE_SFP:
    case INTERFACE_PCIEX:
    case INTERFACE_USB3:
    case INTERFACE_PCIES:
        break;
    default:
        return -1;
    }
    const link_entry &link = link_of(th->interface);
    // A negative result means the start failed; neither end nor free_staging runs then, so start
    // must undo its own partial work.
    if (link.start == nullptr || link.start(th) < 0) return -1;
    if (alloc_all_staging(th) < 0) {
        TLOG(LOG_ERROR, "Failed to alloc memory\n");
        // The link started: end it and give back every buffer taken so far, so nothing stays.
        link.end(th);
        free_staging(th);
        return -1;
    }
    return 0;
}

int __deinit_transport(transport_handle *th) {
    switch (th->interface) {
    case INTERFACE_GIGABIT:
        TLOG(LOG_ERROR, "INTERFACE_GIGABIT not support yet\n");
        break;
    case INTERFACE_SFP:
    case INTERFACE_PCIEX:
    case INTERFACE_USB3:
        // The link may read its open parameters until it has ended.
        link_of(th->interface).end(th);
        std::free(th->open_param);
        th->open_param = nullptr;
        break;
    case INTERFACE_PCIES:
        link_of(th->interface).end(th);  // frees the record itself
        th->open_param = nullptr;
        break;
    default:
        break;
    }
    free_staging(th);
    return 0;
}
