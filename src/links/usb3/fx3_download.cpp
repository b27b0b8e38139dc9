// Writing the carried image into an FX3 that sits in its bootloader: every chunk written, read
// back and compared, then the jump to the entry address. Each download has its own libusb
// context and releases everything before it returns.
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/log.h"
#include "links/usb3/usb3.h"

namespace {

// Loads firmware over vendor control requests. usb3_load_fw_from_bootloader parses the image
// first, then opens the device, downloads and releases both. A bootloader record owns the claimed
// handle and its context, and the helpers borrow it. download pulls sections from the image
// iterator, splits them into chunks and ends with the jump. Results are 0 or an error code, and
// usb3_strerror turns codes from 0 down to -18 into text.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kRequest = 0xA0;
constexpr unsigned kControlTimeoutMs = 1000;
// Largest piece moved by one request, and also the size of the read-back buffer. It has to stay
// within 16 bits, because the chunk length is narrowed to uint16_t for the transfer.
constexpr uint32_t kChunk = 4096;
// Wildcard for the bus number or device address, which makes the search skip that comparison.
constexpr uint8_t kAny = 0xFF;

struct bootloader {
    libusb_device_handle *dev;
    libusb_context *ctx;
};

// The read-back buffer comes from malloc, so its unique_ptr has to release it with free, not
// delete.
struct free_delete {
    void operator()(void *p) const { std::free(p); }
};

// An unreadable descriptor counts as no match, so the search goes on to the next device.
bool device_has_vid_pid(libusb_device *dev, uint16_t vid, uint16_t pid) {
    libusb_device_descriptor desc{};
    const int rc = libusb_get_device_descriptor(dev, &desc);
    if (rc < 0) {
        TLOG(LOG_ERROR, "Couldn't get device descriptor: %s\n", libusb_error_name(rc));
        return false;
    }
    return desc.idVendor == vid && desc.idProduct == pid;
}

// Copes with a half-built record: calloc leaves dev and ctx null, and whatever is still null is
// skipped. The handle has to be closed before its context ends, and the record is freed last.
void lusb_close_bootloader(bootloader *bl) {
    if (bl == nullptr) return;
    if (bl->dev != nullptr) {
        // After the jump the device has left the bus, so the release may well fail.
        const int rc = libusb_release_interface(bl->dev, 0);
        if (rc != 0) TLOG(LOG_ERROR, "Failed to release interface: %s\n", libusb_error_name(rc));
        libusb_close(bl->dev);
    }
    if (bl->ctx != nullptr) libusb_exit(bl->ctx);
    std::free(bl);
}

int lusb_open_bootloader(bootloader **out, uint8_t bus_number, uint8_t device_address) {
    *out = nullptr;
    // Zeroed memory matters here, since the close helper decides by null pointers what there is to
    // release.
    auto *bl = static_cast<bootloader *>(std::calloc(1, sizeof(bootloader)));
    if (bl == nullptr) return -4;
    int rc = libusb_init(&bl->ctx);
    if (rc < 0) {
        TLOG(LOG_ERROR, "Failed to initialize libusb context: %s\n", libusb_error_name(rc));
        bl->ctx = nullptr;
        lusb_close_bootloader(bl);
        return rc;
    }
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(bl->ctx, &list);
    if (count < 0) {
        TLOG(LOG_ERROR, "Failed to get device list: %s\n", libusb_error_name(static_cast<int>(count)));
        lusb_close_bootloader(bl);
        return static_cast<int>(count);
    }
    libusb_device *found = nullptr;
    // Stops at the first bootloader that passes the filters. With bus 2 and address 0xFF, the
    // first one on bus 2 is taken, whatever its address.
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
        libusb_device *d = list[i];
        if (!device_has_vid_pid(d, kFx3Vendor, kFx3ProductBootloader)) continue;
        if (bus_number != kAny && libusb_get_bus_number(d) != bus_number) continue;
        if (device_address != kAny && libusb_get_device_address(d) != device_address) continue;
        found = d;
    }
    // Result when no device matched; usb3_strerror words it as "No devices available".
    rc = -7;
    if (found != nullptr) {
        rc = libusb_open(found, &bl->dev);
        if (rc < 0) {
            TLOG(LOG_ERROR, "Failed to open device: %s\n", libusb_error_name(rc));
            bl->dev = nullptr;
        } else {
            rc = libusb_claim_interface(bl->dev, 0);
            if (rc < 0) {
                TLOG(LOG_ERROR, "Failed to claim interface: %s\n", libusb_error_name(rc));
                // Closed here and set to null, so that lusb_close_bootloader does not try to
                // release an interface that was not claimed.
                libusb_close(bl->dev);
                bl->dev = nullptr;
            }
        }
    }
    // Drops the list's references as well; an opened handle holds its own, so bl->dev stays valid.
    libusb_free_device_list(list, 1);
    if (rc != 0) {
        lusb_close_bootloader(bl);
        return rc;
    }
    *out = bl;
    return 0;
}

// The raw result of the transfer is kept in *raw; the result is 0 when it moved the whole length.
int lusb_control_transfer(bootloader *bl, uint8_t request_type, uint32_t address, uint8_t *data, uint16_t length,
                          int *raw) {
    // The 32-bit address travels in two 16-bit setup fields: 0x40013000 goes out as value 0x3000
    // and index 0x4001.
    const int rc = libusb_control_transfer(bl->dev, request_type, kRequest, static_cast<uint16_t>(address & 0xFFFF),
                                           static_cast<uint16_t>(address >> 16), data, length, kControlTimeoutMs);
    if (raw != nullptr) *raw = rc;
    // A short transfer returns its positive byte count, so callers test for nonzero, not for
    // negative. A count of 0 for a nonzero length also comes back as 0, and only *raw tells it
    // from success.
    if (rc < 0 || rc != length) {
        TLOG(LOG_ERROR, "%s failed: status = %d\n", "lusb_control_transfer", rc);
        return rc;
    }
    return 0;
}

int write_and_verify_fw_chunk(bootloader *bl, uint32_t address, const uint8_t *chunk, uint32_t length,
                              uint8_t *readback) {
    const auto len = static_cast<uint16_t>(length);
    // The transfer does not write through its buffer on the way out; libusb's prototype is not const.
    int rc = lusb_control_transfer(bl, kVendorOut, address, const_cast<uint8_t *>(chunk), len, nullptr);
    if (rc != 0) {
        TLOG(LOG_ERROR, "Failed to write FW chunk (%d)\n", rc);
        return rc;
    }
    // A cleared buffer and a whole read-back: stale or missing bytes can never verify.
    std::memset(readback, 0, kChunk);
    int raw = 0;
    rc = lusb_control_transfer(bl, kVendorIn, address, readback, len, &raw);
    // Catches the read that moved nothing, which the helper's result alone would let pass as
    // success.
    if (rc == 0 && raw != len) rc = -1;
    if (rc != 0) {
        TLOG(LOG_ERROR, "Failed to read back FW chunk (%d)\n", rc);
        return rc;
    }
    if (std::memcmp(chunk, readback, length) != 0) {
        TLOG(LOG_ERROR, "FW chunk at 0x%08x does not match what was written (%u bytes)\n", address, length);
        return -1;
    }
    return 0;
}

int execute_fw_from_bootloader(bootloader *bl, uint32_t entry) {
    int raw = 0;
    // The result is ignored on purpose; raw decides below. A device that drops off during the jump
    // still leaves a failure line in the log, although the download then counts as successful.
    lusb_control_transfer(bl, kVendorOut, entry, nullptr, 0, &raw);
    if (raw == 0) {
        TLOG(LOG_DEBUG, "Booting new FW.\n");
        return 0;
    }
    // The device leaves the bus as it starts the new image; libusb reports that in these ways.
    if (raw == LIBUSB_ERROR_IO || raw == LIBUSB_ERROR_NO_DEVICE || raw == LIBUSB_ERROR_PIPE) {
        TLOG(LOG_ERROR, "Device returned IO error due to FW boot.\n");
        return 0;
    }
    TLOG(LOG_ERROR, "Failed to exec firmware: %s\n:", usb3_strerror(raw));
    return raw;
}

int download(fx3_fw_image *fw, bootloader *bl) {
    std::unique_ptr<uint8_t, free_delete> readback(static_cast<uint8_t *>(std::malloc(kChunk)));
    if (!readback) return -4;
    uint32_t address = 0;
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    // The iterator moves forward through fw and has no rewind, so a parsed image serves one
    // download.
    while (fx3_fw_next_section(fw, &address, &data, &length)) {
        for (uint32_t done = 0; done < length;) {
            // A section of 10000 bytes goes out as 4096, 4096 and 1808 bytes, at offsets 0, 4096
            // and 8192.
            const uint32_t n = length - done < kChunk ? length - done : kChunk;
            if (int rc = write_and_verify_fw_chunk(bl, address + done, data + done, n, readback.get()); rc != 0)
                return rc;
            done += n;
        }
    }
    // Reached only after each chunk has verified; an earlier failure returns without the jump,
    // leaving the entry address uncalled.
    return execute_fw_from_bootloader(bl, fx3_fw_entry_point(fw));
}

}  // namespace

int usb3_load_fw_from_bootloader(uint8_t bus_number, uint8_t device_address) {
    fx3_fw_image *fw = nullptr;
    // The image is checked before any device is opened, so a bad one is refused without touching
    // the bus.
    if (int rc = fx3_fw_read(&fw); rc != 0) return rc;
    bootloader *bl = nullptr;
    int rc = lusb_open_bootloader(&bl, bus_number, device_address);
    if (rc == 0) rc = download(fw, bl);
    // bl is still null when the open failed, which the close accepts.
    lusb_close_bootloader(bl);
    fx3_fw_deinit(fw);
    return rc;
}

const char *usb3_strerror(int code) {
    static constexpr std::array<const char *, 19> texts = {
        "Success",
        "An unexpected error occurred",
        "Provided parameter was out of the allowable range",
        "Invalid operation or parameter",
        "A memory allocation error occurred",
        "File or device I/O failure",
        "Operation timed out",
        "No devices available",
        "Operation not supported",
        "Misaligned flash access",
        "Invalid checksum",
        "File not found",
        "An FPGA update is required",
        "A firmware update is required",
        "Requested timestamp is in the past",
        "Could not enqueue data into full queue",
        "An FPGA operation reported a failure",
        "Insufficient permissions for the requested operation",
        "The operation would block, but has been requested to be non-blocking",
    };
    // Rejects positive codes, such as short transfer counts, and those below -18. The range test
    // comes before the negation, so even the smallest int is not negated.
    if (code > 0 || code < -static_cast<int>(texts.size() - 1)) return "Unknown error code";
    return texts[static_cast<size_t>(-code)];
}
