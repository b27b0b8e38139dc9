// The libusb-1.0 functions the library calls, answered by the simulated bus of fx3_model.h. Same
// header, same names and the same contracts as libusb: status codes, partial transfer counts,
// reference-counted devices, one default context counted by its inits, device objects cached per
// context so a device appears as the same object in every list of that context.
//
// Shortcuts: a context sees the bus that was installed when it started; transfers run to the end
// at once and then sleep the platform clock for as long as the device made them wait.
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "sim/links/usb/fx3_model.h"

using sim::usb::Fx3Device;
using sim::usb::Mode;
using sim::usb::UsbBus;

struct libusb_context {
    UsbBus *bus = nullptr;
    std::vector<libusb_device *> cache;
};

// One unit as it looked at one listing. The bus number, address, product and speed are copied from
// the unit when the object is built, so they keep their values even if the unit changes
// afterwards.
struct libusb_device {
    libusb_context *ctx = nullptr;
    UsbBus *bus = nullptr;
    std::shared_ptr<Fx3Device> unit;
    // Compared with the unit's own count by attached(). Once the two differ, this object is stale
    // and the next listing builds another one for the same unit.
    unsigned generation = 0;
    uint8_t bus_number = 0;
    uint8_t address = 0;
    uint16_t product = 0;
    int speed = 0;
    // Starts at 0 and is raised to 1 by the listing that builds the object. The object is deleted
    // when it falls back to 0.
    int refs = 0;
};

struct libusb_device_handle {
    libusb_device *dev = nullptr;
    bool claimed = false;
    // The interface number given at the claim. A release must name the same number; -1 means that
    // no claim was made yet.
    int claimed_number = -1;
};

namespace {

// Guards the default context, the device caches, the reference counts and the bus counters. It is
// not recursive, so the helpers below expect it to be held already and must not lock it
// themselves.
std::mutex g_mutex;
libusb_context *g_default = nullptr;
int g_default_refs = 0;

uint64_t now_ns() { return tamlo::platform::get().now_ns(); }
void wait_ns(uint64_t ns) {
    if (ns != 0) tamlo::platform::get().sleep_ns(ns);
}

// Yields null when the caller passes null and no default context is alive, so callers must test
// the result.
libusb_context *resolve(libusb_context *ctx) { return ctx != nullptr ? ctx : g_default; }

// True while the object still stands for the unit it was listed from. Calls that talk to the
// device test this first and answer LIBUSB_ERROR_NO_DEVICE when it fails.
bool attached(const libusb_device *dev) {
    return dev->unit && dev->unit->generation() == dev->generation && dev->unit->mode() != Mode::gone;
}

// Drops one reference and deletes the device with the last one, so the caller must not touch dev
// afterwards unless it holds another reference. Null or a count already at 0 is ignored.
void unref_locked(libusb_device *dev) {
    if (dev == nullptr || dev->refs <= 0) return;
    --dev->refs;
    if (dev->bus != nullptr) --dev->bus->device_refs;
    if (dev->refs > 0) return;
    // The cache holds plain pointers without a reference, so the device must leave it before the
    // delete; otherwise the next listing would compare against freed memory. After its context is
    // destroyed, ctx is null and there is no cache to leave.
    if (dev->ctx != nullptr) {
        auto &c = dev->ctx->cache;
        c.erase(std::remove(c.begin(), c.end(), dev), c.end());
    }
    delete dev;
}

// Keeps the bus total in step with the sum of the single counts; unref_locked lowers both in the
// same way.
void ref_locked(libusb_device *dev) {
    ++dev->refs;
    if (dev->bus != nullptr) ++dev->bus->device_refs;
}

void destroy_context(libusb_context *ctx) {
    // Devices still referenced outlive the context, as in libusb; they no longer belong to it.
    for (libusb_device *d : ctx->cache) d->ctx = nullptr;
    if (ctx->bus != nullptr) --ctx->bus->contexts;
    delete ctx;
}

}  // namespace

extern "C" {

// A null ctx shares one default context. After three such calls the bus has gained one context and
// three inits, and g_default_refs is 3, so three exits are needed to destroy it.
int LIBUSB_CALL libusb_init(libusb_context **ctx) {
    std::lock_guard<std::mutex> g(g_mutex);
    UsbBus *bus = sim::usb::current_bus();
    // Tested before anything is allocated or counted, so a failed init leaves no context behind
    // and needs no exit.
    if (bus != nullptr && bus->init_error != 0) return bus->init_error;
    if (ctx == nullptr) {
        if (g_default == nullptr) {
            g_default = new (std::nothrow) libusb_context;
            if (g_default == nullptr) return LIBUSB_ERROR_NO_MEM;
            g_default->bus = bus;
            if (bus != nullptr) ++bus->contexts;
        }
        ++g_default_refs;
        if (bus != nullptr) ++bus->inits;
        return 0;
    }
    auto *c = new (std::nothrow) libusb_context;
    if (c == nullptr) return LIBUSB_ERROR_NO_MEM;
    c->bus = bus;
    if (bus != nullptr) {
        ++bus->contexts;
        ++bus->inits;
    }
    *ctx = c;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context *ctx) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (ctx == nullptr) {
        // The order matters: without a default context the count is not lowered, so a surplus exit
        // cannot drive it below zero.
        if (g_default == nullptr || --g_default_refs > 0) return;
        destroy_context(g_default);
        g_default = nullptr;
        return;
    }
    destroy_context(ctx);
}

// Returns string literals, which the caller must not free. A code without a case gives
// "**UNKNOWN**".
const char *LIBUSB_CALL libusb_error_name(int code) {
    switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER: return "LIBUSB_ERROR_OTHER";
    default: return "**UNKNOWN**";
    }
}

// Collects the units present now, reusing the cached object of each or building one, and hands out
// a null-terminated array in which each entry owns one reference. On an error *list is left
// unwritten.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *ctx, libusb_device ***list) {
    std::lock_guard<std::mutex> g(g_mutex);
    libusb_context *c = resolve(ctx);
    if (c == nullptr || list == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    UsbBus *bus = c->bus;
    if (bus != nullptr && bus->list_error != 0) return bus->list_error;
    std::vector<libusb_device *> found;
    if (bus != nullptr) {
        const uint64_t now = now_ns();
        for (const auto &unit : bus->units()) {
            if (!unit->present(now)) continue;
            libusb_device *dev = nullptr;
            // Both the unit and its generation must match. A unit that has moved to a new
            // generation gets a fresh object, while handles on the old one keep seeing the stale
            // one.
            for (libusb_device *d : c->cache)
                if (d->unit == unit && d->generation == unit->generation()) dev = d;
            if (dev == nullptr) {
                dev = new (std::nothrow) libusb_device;
                if (dev == nullptr) {
                    // Gives back the references already taken for this list. Devices that were
                    // built only for it are deleted and leave the cache.
                    for (libusb_device *d : found) unref_locked(d);
                    return LIBUSB_ERROR_NO_MEM;
                }
                dev->ctx = c;
                dev->bus = bus;
                dev->unit = unit;
                dev->generation = unit->generation();
                dev->bus_number = unit->bus_number();
                dev->address = unit->address();
                dev->product = unit->product();
                dev->speed = unit->speed();
                c->cache.push_back(dev);
            }
            // One reference per list entry: a new device goes from 0 to 1, and a device that is in
            // two lists at once holds 2.
            ref_locked(dev);
            found.push_back(dev);
        }
    }
    // The extra zeroed slot is the terminator that libusb_free_device_list walks to. It also makes
    // an empty list a real allocation rather than null.
    auto **out = static_cast<libusb_device **>(std::calloc(found.size() + 1, sizeof(libusb_device *)));
    if (out == nullptr) {
        for (libusb_device *d : found) unref_locked(d);
        return LIBUSB_ERROR_NO_MEM;
    }
    std::copy(found.begin(), found.end(), out);
    if (bus != nullptr) ++bus->list_allocations;
    *list = out;
    return static_cast<ssize_t>(found.size());
}

// With unref_devices at 0 the entries keep their references, and the caller must drop each one
// with libusb_unref_device.
void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int unref_devices) {
    if (list == nullptr) return;
    std::lock_guard<std::mutex> g(g_mutex);
    UsbBus *bus = nullptr;
    for (libusb_device **d = list; *d != nullptr; ++d) {
        // Read before the unref, which may delete the device.
        bus = (*d)->bus;
        if (unref_devices) unref_locked(*d);
    }
    // An empty list has no device to name its bus, so the count is taken from the current one.
    if (bus == nullptr) bus = sim::usb::current_bus();
    if (bus != nullptr) --bus->list_allocations;
    std::free(list);
}

libusb_device *LIBUSB_CALL libusb_ref_device(libusb_device *dev) {
    std::lock_guard<std::mutex> g(g_mutex);
    ref_locked(dev);
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device *dev) {
    std::lock_guard<std::mutex> g(g_mutex);
    unref_locked(dev);
}

// Built from the values stored at the listing, without asking whether the unit is still attached.
// An injected error leaves desc untouched.
int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *dev, struct libusb_device_descriptor *desc) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (dev->unit->faults.descriptor_error != 0) return dev->unit->faults.descriptor_error;
    *desc = libusb_device_descriptor{};
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    // The version is binary-coded: 0x0300 is USB 3.0 and 0x0210 is USB 2.1.
    desc->bcdUSB = dev->speed >= LIBUSB_SPEED_SUPER ? 0x0300 : 0x0210;
    // At SuperSpeed this field is an exponent, so 9 means 2^9 = 512 bytes; at lower speeds it is
    // the size itself, 64 bytes.
    desc->bMaxPacketSize0 = dev->speed >= LIBUSB_SPEED_SUPER ? 9 : 64;
    desc->idVendor = sim::usb::kVendor;
    desc->idProduct = dev->product;
    desc->bNumConfigurations = 1;
    return 0;
}

// These three getters take no lock, since the fields are written only while the object is being
// built, before a caller can have it.
uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device *dev) { return dev->bus_number; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device *dev) { return dev->address; }
int LIBUSB_CALL libusb_get_device_speed(libusb_device *dev) { return dev->speed; }

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device *dev, uint8_t config_index,
                                             struct libusb_config_descriptor **config) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (dev->unit->faults.config_error != 0) return dev->unit->faults.config_error;
    if (config_index != 0) return LIBUSB_ERROR_NOT_FOUND;
    // One allocation holds the configuration, its interface and the alternate setting, so that
    // libusb_free_config_descriptor releases it with one free.
    struct block {
        // Must stay the first member: the caller gets only its address, and that has to be the
        // address of the whole block.
        libusb_config_descriptor config;
        libusb_interface interface;
        libusb_interface_descriptor alt;
    };
    // Zeroed memory leaves the fields not set below at 0 or null, so the alternate setting lists
    // no endpoints.
    auto *b = static_cast<block *>(std::calloc(1, sizeof(block)));
    if (b == nullptr) return LIBUSB_ERROR_NO_MEM;
    b->alt.bLength = LIBUSB_DT_INTERFACE_SIZE;
    b->alt.bDescriptorType = LIBUSB_DT_INTERFACE;
    // libusb_claim_interface accepts the same numbers: the unit's own one when running, otherwise
    // 0.
    b->alt.bInterfaceNumber = dev->product == sim::usb::kProductRunning ? dev->unit->interface_number : 0;
    b->alt.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    b->interface.altsetting = &b->alt;
    b->interface.num_altsetting = 1;
    b->config.bLength = LIBUSB_DT_CONFIG_SIZE;
    b->config.bDescriptorType = LIBUSB_DT_CONFIG;
    b->config.bNumInterfaces = 1;
    b->config.bConfigurationValue = 1;
    b->config.interface = &b->interface;
    if (dev->bus != nullptr) ++dev->bus->config_descriptors;
    *config = &b->config;
    return 0;
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor *config) {
    if (config == nullptr) return;
    std::lock_guard<std::mutex> g(g_mutex);
    UsbBus *bus = sim::usb::current_bus();
    if (bus != nullptr) --bus->config_descriptors;
    std::free(config);  // the block starts with the configuration
}

// Checks attachment before the injected error, so a stale device gives LIBUSB_ERROR_NO_DEVICE even
// when open_error is set.
int LIBUSB_CALL libusb_open(libusb_device *dev, libusb_device_handle **handle) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!attached(dev)) return LIBUSB_ERROR_NO_DEVICE;
    if (dev->unit->faults.open_error != 0) return dev->unit->faults.open_error;
    auto *h = new (std::nothrow) libusb_device_handle;
    if (h == nullptr) return LIBUSB_ERROR_NO_MEM;
    h->dev = dev;
    // The handle owns a reference of its own, so the device survives the freeing of the list it
    // came from.
    ref_locked(dev);
    if (dev->bus != nullptr) ++dev->bus->open_handles;
    *handle = h;
    return 0;
}

// Also gives up a claim that was not released, which is the way out for a device that went away
// while claimed.
void LIBUSB_CALL libusb_close(libusb_device_handle *handle) {
    if (handle == nullptr) return;
    std::lock_guard<std::mutex> g(g_mutex);
    libusb_device *dev = handle->dev;
    if (handle->claimed) {
        if (dev->unit->claimed_by == handle) dev->unit->claimed_by = nullptr;
        if (dev->bus != nullptr) --dev->bus->claimed;
    }
    if (dev->bus != nullptr) --dev->bus->open_handles;
    delete handle;
    // Comes last because it may delete the device, whose unit and bus are needed above.
    unref_locked(dev);
}

libusb_device *LIBUSB_CALL libusb_get_device(libusb_device_handle *handle) { return handle->dev; }

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *handle, int number) {
    std::lock_guard<std::mutex> g(g_mutex);
    libusb_device *dev = handle->dev;
    if (!attached(dev)) return LIBUSB_ERROR_NO_DEVICE;
    Fx3Device &unit = *dev->unit;
    if (unit.faults.claim_error != 0) return unit.faults.claim_error;
    const int own = unit.mode() == Mode::running ? unit.interface_number : 0;
    if (number != own) return LIBUSB_ERROR_NOT_FOUND;
    // Must come before the busy test: on a repeated claim claimed_by is this very handle, and the
    // call has to succeed without counting twice.
    if (handle->claimed) return 0;
    if (unit.claimed_by != nullptr) return LIBUSB_ERROR_BUSY;
    unit.claimed_by = handle;
    handle->claimed = true;
    handle->claimed_number = number;
    if (dev->bus != nullptr) ++dev->bus->claimed;
    return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *handle, int number) {
    std::lock_guard<std::mutex> g(g_mutex);
    libusb_device *dev = handle->dev;
    if (!handle->claimed || handle->claimed_number != number) return LIBUSB_ERROR_NOT_FOUND;
    if (!attached(dev)) return LIBUSB_ERROR_NO_DEVICE;  // the claim goes with the close
    handle->claimed = false;
    if (dev->unit->claimed_by == handle) dev->unit->claimed_by = nullptr;
    if (dev->bus != nullptr) --dev->bus->claimed;
    return 0;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *handle, unsigned char endpoint) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!attached(handle->dev)) return LIBUSB_ERROR_NO_DEVICE;
    return handle->dev->unit->clear_halt(endpoint);
}

// Runs the transfer under the lock but sleeps after releasing it, so other threads can use the bus
// during the wait. The byte count is reported on failure too, and is 0 when the device is gone.
int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *handle, unsigned char endpoint, unsigned char *data,
                                     int length, int *actual_length, unsigned int timeout) {
    int moved = 0;
    int result = 0;
    uint64_t wait = 0;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        if (!attached(handle->dev)) {
            result = LIBUSB_ERROR_NO_DEVICE;
        } else {
            result = handle->dev->unit->bulk(endpoint, data, length, &moved, timeout, now_ns(), &wait);
        }
    }
    wait_ns(wait);
    if (actual_length != nullptr) *actual_length = moved;
    return result;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle *handle, uint8_t request_type, uint8_t request,
                                        uint16_t value, uint16_t index, unsigned char *data, uint16_t length,
                                        unsigned int timeout) {
    // The bootloader answers at once; the time-out is only recorded.
    std::lock_guard<std::mutex> g(g_mutex);
    if (!attached(handle->dev)) return LIBUSB_ERROR_NO_DEVICE;
    // Recorded before the request is carried out, so requests that fail show up in the list as
    // well.
    handle->dev->unit->control_timeouts.push_back(timeout);
    return handle->dev->unit->control(request_type, request, value, index, data, length, now_ns());
}

}  // extern "C"
