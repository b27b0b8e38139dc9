// The hugepage-ring link: its private record, the huge page and ring-register layout, and the
// functions its files share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "firmware/window.h"
#include "links/rx_mask.h"
#include "links/transport.h"
#include "platform/platform.h"

struct firm_context;

namespace tamlo::pcies {

constexpr uint32_t kClockDefault = 245760000;
constexpr uint32_t kClockHigh = 491520000;

// Huge page: one 1 GiB page per card; each sub-device uses one half, a receive area and a
// transmit area, each a ring of 256 slots of 1 MiB.
constexpr uint64_t kHugepageBytes = uint64_t{1} << 30;
constexpr uint64_t kHalfBytes = uint64_t{512} << 20;
constexpr uint64_t kAreaBytes = uint64_t{256} << 20;
constexpr uint64_t kSlotBytes = uint64_t{1} << 20;
constexpr uint32_t kRingSize = 256;
constexpr const char *kHugepageDir = "/dev/hugepages";

// Ring registers: 32-bit words at R = kRingBase + ring_bank * 8 in the user window.
constexpr uint64_t kRingBase = 0x8000;
constexpr uint64_t kRingTx = 0x08;       // transmit doorbell / transmit position
constexpr uint64_t kRingRx = 0x10;       // receive slot emptied / receive position
constexpr uint64_t kRingTxAddr = 0x18;   // transmit area address, low then high word
constexpr uint64_t kRingRxAddr = 0x20;   // receive area address, low then high word
constexpr uint64_t kRingTxLast = 0x28;   // ring_size - 1
constexpr uint64_t kRingRxLast = 0x30;   // ring_size - 1
constexpr uint64_t kRingRegsEnd = 0x34;  // end of the last ring word
constexpr uint16_t kRingBankSecond = 16;

constexpr uint64_t kUserWindowBytes = uint64_t{1} << 20;
constexpr uint64_t kControlBytes = uint64_t{64} << 10;
constexpr uint64_t kH2cControl = 0x0004;  // + channel * 0x100
constexpr uint64_t kC2hControl = 0x1004;  // + channel * 0x100
constexpr uint32_t kEngineRun = 0x02FFFE7F;

constexpr uint32_t kMaxTxSamples = 0xFFEFF0;  // 16773104
constexpr uint32_t kMinRecvFrame = 17;        // below this max_rx_nsamples leaves its range

// Control words in the receive calls' timestamp, and the packet-size tag of the raw send.
constexpr uint64_t PCIES_RX_STOP = 0xFFAABBC0;
constexpr uint64_t PCIES_RX_START = 0xFFAABBC1;
constexpr uint32_t PCIES_PKT_SIZE_TAG = 0xFEEDFACE;

// The XDMA driver's information request on the user device.
constexpr unsigned long XDMA_IOCINFO = 0xC0287801;
constexpr uint32_t kXdmaIoctlMagic = 0x586C0C6C;
struct xdma_ioc_info {
    uint32_t magic;      // set by the caller
    uint8_t unused[28];  // filled by the driver, not read here
    uint16_t domain;
    uint8_t bus;
    uint8_t dev;
    uint8_t func;
    uint8_t pad[3];
};
static_assert(sizeof(xdma_ioc_info) == 40);
static_assert(offsetof(xdma_ioc_info, domain) == 32 && offsetof(xdma_ioc_info, bus) == 34 &&
              offsetof(xdma_ioc_info, dev) == 35 && offsetof(xdma_ioc_info, func) == 36);

struct firm_context_deleter {
    void operator()(::firm_context *ctx) const;
};

}  // namespace tamlo::pcies

// The link's private record (`priv` of the transport_handle).
struct pcies_handle {
    std::unique_ptr<tamlo::firmware::RegisterWindow> map_base;  // the 1 MiB user window
    int user_fd = -1;
    int lock_fd = -1;
    uint32_t id = 0;
    uint32_t sub_id = 0;
    uint32_t nchips = 4;
    uint32_t nsubdev = 0;
    uint32_t subdev2_chip = 0;
    uint32_t max_tx_nsamples = 0;
    uint32_t max_rx_nsamples = 0;
    uint8_t split_mode = 0;
    // The receive channel mask, num_of_port and the receive frame length (nsamples_recv_frame:
    // the open value, at most 30720; a power-of-two receive of 32768 or more raises it to 32768).
    tamlo::rxmask::rx_state rx;
    std::unique_ptr<::firm_context, tamlo::pcies::firm_context_deleter> firm_context;
    uint32_t format = FORMAT_S16;
    uint32_t tx_doorbell = 0;
    uint32_t tx_ring_pos = 255;
    uint32_t rx_slot = 255;
    uint32_t rx_ring_pos = 0;
    uint64_t tx_area_phys = 0;
    uint64_t rx_area_phys = 0;
    uint16_t ring_size = tamlo::pcies::kRingSize;
    uint16_t ring_bank = 0;

    // Not in the card's view: what the link holds besides.
    std::unique_ptr<tamlo::platform::SharedMemory> hugepage;
    uint8_t *rx_area = nullptr;  // this half's receive ring (entry 0 of rx_buf)
    uint8_t *tx_area = nullptr;  // this half's transmit ring (entry 0 of tx_buf)
    transport_handle *th = nullptr;
    bool claimed = false;        // holds the in-process claim of (id, sub-device)
    bool spinlock_taken = false;

    uint64_t ring_reg(uint64_t offset) const { return tamlo::pcies::kRingBase + uint64_t{ring_bank} * 8 + offset; }
    uint32_t half() const { return sub_id != 0 ? 1 : 0; }
};

namespace tamlo::pcies {

// Start and end of the device (after and before the huge page).
int hal_init_interface_pcies(transport_handle *th, std::unique_ptr<platform::SharedMemory> hugepage);
int hal_deinit_interface_pcies(transport_handle *th);

// Tells the card the two area addresses and arms both rings (start, and after a PCI reset).
void arm_rings(pcies_handle *h);
// Re-arms the rings after the timestamp is switched off on a mailbox card.
void rearm_after_timestamp_off(pcies_handle *h);

// PCI function reset of the card through sysfs.
void reset_pcie(pcies_handle *h);

// Commands.
int pcies_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width);
int pcies_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                             uint8_t send_value);

// Streams.
int pcies_stream_send3(transport_handle *th, void **bufs, uint32_t n, uint32_t mask, uint64_t timestamp, int flag);
int pcies_stream_send4(transport_handle *th, const void *packets, uint32_t count, uint32_t mask, uint64_t word);
int pcies_stream_recv3(transport_handle *th, void **bufs, uint32_t n, uint32_t mask, uint64_t *timestamp);
int pcies_stream_recv2(transport_handle *th, void *buffer, uint32_t count, uint32_t mask, uint64_t *timestamp);
}  // namespace tamlo::pcies

// The four slots this link does not offer (exported, declared in the public header) answer -38.
