// The USB 3 link's insides: its private handle, the helpers around libusb, the FX3 boot image
// with its section iterator, and the bootloader download.
#pragma once

#include <libusb.h>

#include <cstddef>
#include <cstdint>

#include "links/rx_mask.h"
#include "links/transport.h"
#include "tamlo/tamlo_api.h"

constexpr uint16_t kFx3Vendor = 0x04B4;
constexpr uint16_t kFx3ProductBootloader = 0x00F3;
constexpr uint16_t kFx3ProductRunning = 0x00F2;
constexpr uint32_t kUsb3MaxRecvFrame = 7680;
constexpr size_t kUsb3DrainBlock = 65536;

// The link's private record, one per open device.
struct usb3_handle {
    uint32_t index;                    // which running FX3 (0-7 in scan order)
    uint32_t nsamples_recv_frame;      // at most 7680
    uint32_t format;                   // FORMAT_F32, FORMAT_S16 or FORMAT_S8
    libusb_device_handle *dev;         // opened and claimed
    libusb_context *ctx;               // the context the device was opened in; ends at close
    int interface_number;              // the claimed interface
    bool reply_stale;                  // a get timed out: its reply may still arrive on 0x82
    tamlo::rxmask::rx_state rx;        // stored receive mask (16 bits) and frame length in force
    uint8_t drain[kUsb3DrainBlock];    // where the FIFO drain drops its data
};

// Operations of the transport_ops.
int usb3_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width);
int usb3_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                            uint8_t send_value);
int usb3_stream_recv3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                      uint64_t *timestamp);
int usb3_stream_send3(transport_handle *th, void **bufs, uint32_t nsamples, uint32_t channel_mask,
                      uint64_t timestamp, int flag);

// The text of a USB link-speed code ("Unknown" for codes outside the table).
const char *speed_name(int code);

// usb3_get_device with the context it opens the device in: *ctx receives a context of its own
// (nullptr for ctx: libusb's default context, counted by its inits). *interface_number is the
// claimed interface. On failure nothing stays open and *handle is null.
int usb3_open_running(libusb_context **ctx, libusb_device_handle **handle, uint8_t *speed, uint32_t index,
                      int *interface_number);

// Scan and download, and the FIFO drain, on the link's own records.
int usb3_drain_fifo(usb3_handle *h);

// ---- FX3 boot image ----

struct fx3_fw_image {
    const uint8_t *image;
    uint32_t size;
    uint32_t entry;
    uint32_t sections;
    uint32_t iter_index;   // sections handed out so far
    uint32_t iter_offset;  // offset of the next section record
};

// Checks the carried image and hands out its parse context (0), or -3 (bad image) / -4 (no
// memory) with *out left null.
int fx3_fw_read(fx3_fw_image **out);
// The same check on any image of `size` bytes (the carried one, or one a test made).
int fx3_fw_read(fx3_fw_image **out, const uint8_t *image, size_t size);
bool fx3_fw_next_section(fx3_fw_image *fw, uint32_t *address, const uint8_t **data, uint32_t *length);
uint32_t fx3_fw_entry_point(const fx3_fw_image *fw);
void fx3_fw_deinit(fx3_fw_image *fw);

int usb3_load_fw_from_bootloader(uint8_t bus_number, uint8_t device_address);
const char *usb3_strerror(int code);
