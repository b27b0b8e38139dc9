// The USB 3 link's helpers around libusb: the bus scan with the firmware download, the open of a
// running device, the FIFO drain, the burst length and the speed queries.
#include <array>
#include <cstdio>

#include "common/delay.h"
#include "common/log.h"
#include "links/link_commands.h"
#include "links/usb3/usb3.h"

namespace {

// Finds FX3 devices by vendor and product id, gives those in the bootloader their firmware, and
// opens a running one by index. The scan and the open are separate steps: a device that has just
// been loaded comes back under another product id, so it has to be looked up in a fresh list. Both
// take a device list, work on its entries and free it before their context ends. The drain works
// on a link that is already open, and the extern "C" functions wrap these for outside callers.
constexpr uint8_t kEndpointRx = 0x81;
// Also the quiet time that ends a drain: one read that brings nothing within it means the FIFO is
// empty.
constexpr unsigned kDrainTimeoutMs = 100;
// Size of the lookup table in usb3_open_running, so usable indexes run from 0 to 7.
constexpr int kMaxDevices = 8;
// A device that keeps streaming would keep a drain going for ever; a real FIFO holds far less.
constexpr uint64_t kDrainMaxBytes = uint64_t{32} << 20;
// Checked after each read that brought data, so a drain can overrun it by about one read timeout.
constexpr uint64_t kDrainMaxMs = 2000;

constexpr std::array<const char *, 5> speed_names = {
    "Unknown",
    "1.5 Mbit/s (USB LowSpeed)",
    "12 Mbit/s (USB FullSpeed)",
    "480 Mbit/s (USB HighSpeed)",
    "5000 Mbit/s (USB SuperSpeed)",
};

bool is_fx3(const libusb_device_descriptor &d, uint16_t product) {
    return d.idVendor == kFx3Vendor && d.idProduct == product;
}

}  // namespace

// Accepts any int: 4 gives the SuperSpeed text, while -1 or 5 falls outside the table and gives
// "Unknown".
const char *speed_name(int code) {
    return code >= 0 && code < static_cast<int>(speed_names.size()) ? speed_names[static_cast<size_t>(code)]
                                                                      : "Unknown";
}

// Walks one snapshot of the bus and stops at the first failure. Finding no FX3 at all is still 0;
// the later open is what reports a missing device.
static int usb3_initial_device_impl() {
    libusb_context *ctx = nullptr;
    int rc = libusb_init(&ctx);
    if (rc < 0) {
        TLOG(LOG_ERROR, "libusb_init error!\n");
        return rc;
    }
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0) {
        TLOG(LOG_ERROR, "libusb_get_device_list error!\n");
        libusb_exit(ctx);
        return static_cast<int>(count);
    }
    rc = 0;
    for (ssize_t i = 0; i < count && rc == 0; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) < 0) {
            std::fprintf(stderr, "failed to get device descriptor");
            rc = -1;
            break;
        }
        if (is_fx3(desc, kFx3ProductBootloader)) {
            TLOG(LOG_INFO, "Found a USB SDR device need to download firmware ...\n");
            // The download has a context of its own, and a libusb_device belongs to the context
            // that listed it, so the device is passed on by bus number and address.
            const int fw = usb3_load_fw_from_bootloader(libusb_get_bus_number(list[i]),
                                                        libusb_get_device_address(list[i]));
            if (fw != 0) {
                std::fprintf(stderr, "%s\n", usb3_strerror(fw));
                rc = -1;
                break;
            }
            TLOG(LOG_INFO, "Firmware configuration success!\n");
        } else if (is_fx3(desc, kFx3ProductRunning)) {
            TLOG(LOG_INFO, "Found a USB SDR device with firmware.\n");
        }
    }
    libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return rc;
}

int usb3_open_running(libusb_context **ctx, libusb_device_handle **handle, uint8_t *speed, uint32_t index,
                      int *interface_number) {
    *handle = nullptr;
    libusb_context *own = nullptr;
    // With a null ctx the default context is initialized and own stays null; the list and exit
    // calls below then mean the default context too.
    int rc = libusb_init(ctx != nullptr ? &own : nullptr);
    if (rc < 0) return rc;
    auto end_context = [&] { libusb_exit(own); };  // own is null for the default context
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(own, &list);
    if (count < 0) {
        end_context();
        return static_cast<int>(count);
    }
    // Starts as null pointers, so an index past the devices found reads as null.
    std::array<libusb_device *, kMaxDevices> table{};
    int stored = 0;
    rc = 0;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) < 0) {
            std::fprintf(stderr, "failed to get device descriptor");
            rc = -1;
            break;
        }
        if (!is_fx3(desc, kFx3ProductRunning)) continue;
        table[static_cast<size_t>(stored++)] = list[i];
        // Stops the scan once the table is full; a ninth running device would be stored past its
        // end.
        if (stored == kMaxDevices) {
            TLOG(LOG_DEBUG, "Max support devices is: %u\n", unsigned{kMaxDevices});
            break;
        }
    }
    // The index counts running FX3s in list order, skipping other devices. With two of them
    // present, 0 and 1 work, and 2 finds null and ends in -1.
    libusb_device *dev = rc == 0 && index < kMaxDevices ? table[index] : nullptr;
    if (rc == 0 && dev == nullptr) rc = -1;

    int number = 0;
    if (rc == 0) {
        libusb_config_descriptor *config = nullptr;
        rc = libusb_get_config_descriptor(dev, 0, &config);
        if (rc == 0) {
            // Both counts are checked before the first interface and alternate setting are read.
            // The number comes from the descriptor, because the claim needs the interface's
            // number, not its position.
            if (config->bNumInterfaces >= 1 && config->interface[0].num_altsetting >= 1)
                number = config->interface[0].altsetting[0].bInterfaceNumber;
            else
                rc = -1;
            libusb_free_config_descriptor(config);
        }
    }
    libusb_device_handle *opened = nullptr;
    if (rc == 0) {
        rc = libusb_open(dev, &opened);
        if (rc < 0) {
            std::perror("libusb_open");
            opened = nullptr;
        }
    }
    if (rc == 0) {
        rc = libusb_claim_interface(opened, number);
        if (rc < 0) {
            // Without the claim the handle is of no use to the caller, so it is closed before the
            // context ends.
            libusb_close(opened);
            opened = nullptr;
        }
    }
    if (rc == 0) *speed = static_cast<uint8_t>(libusb_get_device_speed(dev));
    libusb_free_device_list(list, 1);  // the open handle keeps its own reference
    if (rc != 0) {
        end_context();
        return rc;
    }
    *handle = opened;
    // Handed over only on success; from here the caller has to close the handle first and then
    // exit the context.
    if (ctx != nullptr) *ctx = own;
    if (interface_number != nullptr) *interface_number = number;
    return 0;
}

int usb3_drain_fifo(usb3_handle *h) {
    // Clears a stall on the endpoint first, as a halted endpoint would fail the reads and look
    // empty.
    libusb_clear_halt(h->dev, kEndpointRx);
    const uint64_t start = tamlo::now_ms();
    uint64_t dropped = 0;
    for (;;) {
        int moved = 0;
        libusb_bulk_transfer(h->dev, kEndpointRx, h->drain, static_cast<int>(sizeof h->drain), &moved,
                             kDrainTimeoutMs);
        // The byte count decides, not the transfer's result: a read that times out with some data
        // still counts as data.
        if (moved <= 0) return 0;
        dropped += static_cast<uint64_t>(moved);
        // Two limits end an endless stream: 32 MiB, which is 512 full blocks of 64 KiB, or 2
        // seconds. Giving up is logged but still returns 0.
        if (dropped >= kDrainMaxBytes || tamlo::now_ms() - start >= kDrainMaxMs) {
            TLOG(LOG_ERROR, "%s: the device keeps sending receive data (%llu bytes dropped), giving up\n",
                 "usb3_clear_fx3_fifos", static_cast<unsigned long long>(dropped));
            return 0;
        }
    }
}

// ---- Exported helpers: exception barriers around the above ----

extern "C" {

TAMLO_API int usb3_initial_device(void) {
    try {
        return usb3_initial_device_impl();
    } catch (...) {
        TLOG(LOG_ERROR, "%s: out of memory\n", __func__);
        return -12;
    }
}

TAMLO_API int usb3_get_device(libusb_device_handle **handle, uint8_t *speed, uint32_t index) {
    // Checked here because usb3_open_running writes through both pointers without testing them.
    if (handle == nullptr || speed == nullptr) return -22;
    try {
        // The handle belongs to libusb's default context, and the init made for it stays counted
        // after a successful return.
        return usb3_open_running(nullptr, handle, speed, index, nullptr);
    } catch (...) {
        TLOG(LOG_ERROR, "%s: out of memory\n", __func__);
        return -12;
    }
}

TAMLO_API int usb3_set_fx3_burstlen(struct transport_handle *th, int length) {
    try {
        return usb3_cmd_send(th, 0, tamlo::link_cmd::kFx3BurstLength, &length, 4);
    } catch (...) {
        TLOG(LOG_ERROR, "%s: out of memory\n", __func__);
        return -12;
    }
}

TAMLO_API int usb3_clear_fx3_fifos(struct transport_handle *th) {
    // A link that was not opened has nothing to drain, so that is not an error.
    if (th == nullptr || th->priv == nullptr) return 0;
    return usb3_drain_fifo(static_cast<usb3_handle *>(th->priv));
}

TAMLO_API libusb_device *usb3_print_devs_fx3_target(libusb_device **list) {
    // The last running device of this list. A device remembered from an earlier list is never
    // handed out: that list, and the device with it, may be gone.
    libusb_device *found = nullptr;
    // Relies on the null entry that ends a libusb list. A null list gives null, and a device whose
    // descriptor can't be read is skipped. The result is borrowed from the list, without a
    // reference of its own.
    for (libusb_device **d = list; d != nullptr && *d != nullptr; ++d) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(*d, &desc) < 0) {
            std::fprintf(stderr, "failed to get device descriptor");
            continue;
        }
        if (is_fx3(desc, kFx3ProductRunning)) found = *d;
    }
    return found;
}

// Returns the first bootloader device, where the running-device search keeps the last. *found
// mirrors whether the result is non-null, and the device is borrowed from the caller's list.
TAMLO_API libusb_device *usb3_check_fw_status(libusb_device **list, uint8_t *found) {
    if (found != nullptr) *found = 0;
    for (libusb_device **d = list; d != nullptr && *d != nullptr; ++d) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(*d, &desc) < 0) {
            std::fprintf(stderr, "failed to get device descriptor");
            continue;
        }
        if (is_fx3(desc, kFx3ProductBootloader)) {
            if (found != nullptr) *found = 1;
            return *d;
        }
    }
    return nullptr;
}

// Returns the libusb speed code, 0 if no running device is found or its speed is unknown, and a
// negative libusb error if the bus can't be listed.
TAMLO_API int usb3_check_device_speed(void) {
    libusb_context *ctx = nullptr;
    const int rc = libusb_init(&ctx);
    if (rc < 0) {
        TLOG(LOG_ERROR, "libusb_init error!\n");
        return rc;
    }
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0) {
        libusb_exit(ctx);
        return static_cast<int>(count);
    }
    libusb_device *dev = usb3_print_devs_fx3_target(list);
    // Has to come before the list is freed, since the device is held only by that list.
    const int speed = dev != nullptr ? libusb_get_device_speed(dev) : 0;
    TLOG(LOG_INFO, "Device speed: %s\n", speed_name(speed));
    libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return speed;
}

}  // extern "C"
