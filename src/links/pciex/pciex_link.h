// The PCIe XDMA link: the card's user register window (mailbox or host-side firmware), and one
// host-to-card and one card-to-host DMA device for the samples.
#pragma once

#include <cstdint>
#include <memory>

#include "firmware/firm_context.h"
#include "firmware/window.h"
#include "links/rx_mask.h"
#include "links/transport.h"

namespace tamlo::pciex {

constexpr uint32_t kMaxRecvFrame = 30720;
constexpr uint32_t kMinRecvFrame = 17;            // below it the receive limit wraps or divides by 0
constexpr uint32_t kMaxTxNsamples = 16773104;     // 0xFFEFF0
constexpr size_t kMaxIoBytes = 0x7FFFF000;        // one read or write on a DMA device
constexpr size_t kZeroCopyAlign = 4096;

// The receive chunk limit: 0xFFFFF0 - (0x1000000 / frame) * 16 (the frame is at least 17).
constexpr uint32_t max_rx_nsamples(uint32_t frame) { return 0xFFFFF0u - (0x1000000u / frame) * 16u; }

}  // namespace tamlo::pciex

struct pciex_handle {
    std::unique_ptr<tamlo::firmware::RegisterWindow> map_base;  // the 1 MiB user window
    int user_fd = -1;
    int h2c_fd = -1;
    int c2h_fd = -1;
    uint32_t id = 0;
    uint32_t sub_id = 0;
    uint32_t nchips = 4;
    uint32_t nsubdev = 0;
    uint32_t subdev2_chip = 0;
    uint32_t max_tx_nsamples = tamlo::pciex::kMaxTxNsamples;
    uint32_t max_rx_nsamples = 0;
    uint8_t split_mode = 0;
    // Receive mask, num_of_port and frame length (rx_channel_mask is rx.mask).
    tamlo::rxmask::rx_state rx;
    std::unique_ptr<firm_context> fw;  // always allocated
    uint32_t format = FORMAT_S16;
    // What the start took, so that a failed start gives back exactly that.
    bool lock_taken = false;
    bool fw_started = false;
};

int pciex_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width);
int pciex_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                             uint8_t send_value);

int pciex_stream_recv(transport_handle *th, void *buffer, uint32_t n, uint8_t channel, uint64_t *timestamp);
int pciex_stream_recv2(transport_handle *th, void *buffer, uint32_t count, uint32_t mask, uint64_t *timestamp);
int pciex_stream_recv3(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t *timestamp);
int pciex_stream_send(transport_handle *th, const void *buffer, uint32_t n, uint8_t channel, uint64_t timestamp,
                      int flag);
int pciex_stream_send2(transport_handle *th, const void *buffer, uint32_t n, uint8_t channel, uint64_t timestamp,
                       int flag);
int pciex_stream_send3(transport_handle *th, void **buffers, uint32_t n, uint32_t mask, uint64_t timestamp, int flag);
int pciex_stream_send4(transport_handle *th, const void *buffer, uint32_t count, uint32_t mask, uint64_t word);
// pciex_stream_send5 and pciex_stream_send6 (no slot) are declared in tamlo_api.h.
