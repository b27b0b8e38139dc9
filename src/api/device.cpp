// tamlo_open_device and tamlo_close_device: the open string into an open-parameter record, then
// the link named by it.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "api/open_string.h"
#include "common/log.h"
#include "common/version.h"
#include "links/transport.h"

namespace {

using tamlo::open_string::find_key;
using tamlo::open_string::fits;
using tamlo::open_string::parse_number;

// One static word shared by every pcie open: parse_pcie hands out its address as the open
// parameter, so it must never reach std::free, and the next pcie open overwrites it.
uint32_t pcie_devid = 0;  // the refused kind 2 keeps its parameter here

// The value is a view that ends at a comma or at the end of the text, not at a zero byte, so it is
// printed with an explicit length.
void log_arg(std::string_view key, std::string_view value) {
    (void)key;
    TLOG(LOG_INFO, "Using args: %.*s\n", static_cast<int>(value.size()), value.data());
}

// The match is exact: "format:float" selects FORMAT_F32, while "format:Float", "format:float32" or
// a missing key gives FORMAT_S16 without an error.
uint32_t read_format(std::string_view copy) {
    if (auto v = find_key(copy, "format:")) {
        log_arg("format:", *v);
        if (*v == "float") return FORMAT_F32;
    }
    return FORMAT_S16;
}

// The default stands in for a missing key only. A key with no digits behind it reads 0, and a
// larger number keeps its low 32 bits.
uint32_t read_frame(std::string_view copy) {
    if (auto v = find_key(copy, "nsamples_recv_frame:")) {
        log_arg("nsamples_recv_frame:", *v);
        return static_cast<uint32_t>(parse_number(*v));
    }
    return kDefaultRecvFrame;
}

// The zeroed heap record passes to the caller, who must free it; null means failure with nothing
// left allocated. Without a "pciex:" key, as in a bare "pciex", the device stays 0 and unsplit.
void *parse_pciex(std::string_view copy) {
    auto *p = static_cast<pciex_open_param *>(std::calloc(1, sizeof(pciex_open_param)));
    if (p == nullptr) return nullptr;
    if (auto v = find_key(copy, "pciex:")) {
        log_arg("pciex:", *v);
        const size_t point = v->find('.');
        // Checks the part before the point ahead of the cast to uint8_t, because 256 would wrap to
        // 0 and name another device. Without a point, substr takes the whole value.
        if (!fits(v->substr(0, point), 0xFF)) {
            TLOG(LOG_ERROR, "pciex device number %.*s is out of range (0-255)\n", static_cast<int>(v->size()),
                 v->data());
            std::free(p);
            return nullptr;
        }
        // The parse stops at the point, so "1.2" gives id 1 here, then split_mode 1 and sub_id 2
        // below.
        p->id = static_cast<uint8_t>(parse_number(*v));
        p->split_mode = point != std::string_view::npos ? 1 : 0;
        // A single digit is taken: "1.12" gives sub_id 1. A point with no digit behind it, as in
        // "1.", still sets split_mode and leaves sub_id 0.
        if (point != std::string_view::npos && point + 1 < v->size() && (*v)[point + 1] >= '0' &&
            (*v)[point + 1] <= '9')
            p->sub_id = static_cast<uint8_t>((*v)[point + 1] - '0');
    }
    TLOG(LOG_INFO, "id: %u, sub_id: %u\n", unsigned{p->id}, unsigned{p->sub_id});
    TLOG(LOG_INFO, "split_mode: %s\n", p->split_mode ? "true" : "false");
    p->format = read_format(copy);
    p->nsamples_recv_frame = read_frame(copy);
    if (auto v = find_key(copy, "clock:")) TLOG(LOG_INFO, "clock args: %.*s\n", static_cast<int>(v->size()), v->data());
    p->clock = 0;
    return p;
}

void *parse_sfp(std::string_view copy) {
    auto *p = static_cast<sfp_open_param *>(std::calloc(1, sizeof(sfp_open_param)));
    if (p == nullptr) return nullptr;
    p->nsamples_recv_frame = kDefaultRecvFrame;
    if (auto v = find_key(copy, "sfp:")) {
        log_arg("sfp:", *v);
        // An equal length is refused too: memcpy adds no terminator, so at least one zero byte
        // from calloc has to remain behind the copied text.
        if (v->size() >= sizeof p->address) {
            TLOG(LOG_ERROR, "sfp address is %zu characters long, at most %zu are allowed\n", v->size(),
                 sizeof p->address - 1);
            std::free(p);
            return nullptr;
        }
        std::memcpy(p->address, v->data(), v->size());
    }
    if (auto v = find_key(copy, "rx_cyclic:")) {
        log_arg("rx_cyclic:", *v);
        p->rx_cyclic = parse_number(*v) != 0 ? 1 : 0;
    }
    p->nsamples_recv_frame = read_frame(copy);
    return p;
}

void *parse_usb3(std::string_view copy) {
    auto *p = static_cast<usb3_open_param *>(std::calloc(1, sizeof(usb3_open_param)));
    if (p == nullptr) return nullptr;
    if (auto v = find_key(copy, "usb3:")) {
        log_arg("usb3:", *v);
        if (!fits(*v, 0xFF)) {
            TLOG(LOG_ERROR, "usb3 device index %.*s is out of range (0-255)\n", static_cast<int>(v->size()),
                 v->data());
            std::free(p);
            return nullptr;
        }
        p->index = static_cast<uint8_t>(parse_number(*v));
    }
    p->format = read_format(copy);
    p->nsamples_recv_frame = read_frame(copy);
    return p;
}

// Packs two settings into one word, the device number in the low 16 bits and the rx_cyclic number
// in the high 16: "pcie:1,rx_cyclic:1" gives 0x00010001. The result is never null, so the record
// check in open_device cannot fail for this kind.
void *parse_pcie(std::string_view copy) {
    uint32_t devid = 0;
    if (auto v = find_key(copy, "pcie:")) {
        log_arg("pcie:", *v);
        devid = static_cast<uint32_t>(parse_number(*v)) & 0xFFFF;
    }
    if (auto v = find_key(copy, "rx_cyclic:")) {
        log_arg("rx_cyclic:", *v);
        devid |= static_cast<uint32_t>(parse_number(*v)) << 16;
    }
    pcie_devid = devid;
    return &pcie_devid;
}

void print_banner() {
    TLOG(LOG_INFO, "********************************************\n");
    TLOG(LOG_INFO, "*                                          *\n");
    TLOG(LOG_INFO, "*   LibTAMLO  software-defined radio API   *\n");
    TLOG(LOG_INFO, "*                                          *\n");
    TLOG(LOG_INFO, "********************************************\n");
    TLOG(LOG_INFO, "\nLibTAMLO Version: %s\n", fenrik_get_version());
    TLOG(LOG_INFO, "%s\n", get_build_string());
}

// Tells open_device whether a failed init leaves a heap record to free. INTERFACE_PCIE points at
// the static pcie_devid and INTERFACE_GIGABIT has no record, so both stay out; a new kind with a
// heap record must be added here.
bool owns_record(uint32_t kind) {
    return kind == INTERFACE_SFP || kind == INTERFACE_PCIEX || kind == INTERFACE_USB3 || kind == INTERFACE_PCIES;
}

tamlo_device *open_device(const char *open_string) {
    tamlo_set_log_level(LOG_INFO);
    print_banner();
    if (open_string == nullptr) {
        TLOG(LOG_ERROR, "No open string given.\n");
        return nullptr;
    }
    auto *device = static_cast<tamlo_device *>(std::calloc(1, sizeof(tamlo_device)));
    auto *th = static_cast<transport_handle *>(std::calloc(1, sizeof(transport_handle)));
    // std::free accepts null, so this also serves when just one calloc succeeded. It does not free
    // the open record, which has to go first, while th can still be read.
    auto release = [&] {
        std::free(th);
        std::free(device);
    };
    if (device == nullptr || th == nullptr) {
        release();
        return nullptr;
    }
    const size_t length = std::strlen(open_string);
    if (length >= tamlo::open_string::kWorkingCopy) {
        TLOG(LOG_ERROR, "Open string is %zu characters long, at most %zu are allowed.\n", length,
             tamlo::open_string::kWorkingCopy - 1);
        release();
        return nullptr;
    }
    // The zero fill terminates the copy, which fenrik_open_pcies relies on because it receives a
    // plain char pointer; the other parsers use the view.
    char working[tamlo::open_string::kWorkingCopy] = {};
    std::memcpy(working, open_string, length);
    const std::string_view copy(working, length);

    const auto kind = tamlo::open_string::select_interface(copy);
    if (!kind) {
        TLOG(LOG_ERROR, "Not support interface.\n");
        release();
        return nullptr;
    }
    th->interface = *kind;
    void *record = nullptr;
    switch (*kind) {
    case INTERFACE_PCIE:
        TLOG(LOG_INFO, "Using pcie interface.\n");
        record = parse_pcie(copy);
        break;
    case INTERFACE_PCIEX:
        TLOG(LOG_INFO, "Using pcie xdma interface.\n");
        record = parse_pciex(copy);
        break;
    case INTERFACE_PCIES:
        TLOG(LOG_INFO, "Using pcie xdma(Bypass) interface.\n");
        record = fenrik_open_pcies(working);
        break;
    case INTERFACE_SFP:
        TLOG(LOG_INFO, "Using sfp interface.\n");
        record = parse_sfp(copy);
        break;
    case INTERFACE_USB3:
        TLOG(LOG_INFO, "Using usb3 interface.\n");
        record = parse_usb3(copy);
        break;
    case INTERFACE_GIGABIT:
        TLOG(LOG_INFO, "Using gigabit interface.\n");
        if (auto v = find_key(copy, "gigabit:")) log_arg("gigabit:", *v);
        break;
    default:
        break;
    }
    // A null record means the parser failed, except for gigabit, which has no parameters to hand
    // over.
    if (record == nullptr && *kind != INTERFACE_GIGABIT) {
        release();
        return nullptr;
    }
    th->open_param = record;

    if (__init_transport(th) < 0) {
        TLOG(LOG_ERROR, "Can not init interface.\n");
        if (owns_record(*kind)) std::free(th->open_param);
        release();
        return nullptr;
    }
    device->transport = th;
    switch (*kind) {
    case INTERFACE_USB3:
        device->nchips = 1;
        device->nsubdev = 1;
        TLOG(LOG_INFO, "[%s]Using default device configuration[subdev:1][nchip:1].\n", "tamlo_open_device");
        break;
    case INTERFACE_SFP: {
        // parse_sfp leaves nchips and nsubdev at zero, so the counts must be read after
        // __init_transport, not before.
        const auto *p = static_cast<const sfp_open_param *>(th->open_param);
        device->nchips = p->nchips;
        device->nsubdev = p->nsubdev;
        TLOG(LOG_INFO, "nsubdev: %u, nchips: %u\n", unsigned{device->nsubdev}, unsigned{device->nchips});
        break;
    }
    default: {
        const auto *p = static_cast<const pciex_open_param *>(th->open_param);
        device->nchips = p->nchips;
        device->nsubdev = p->nsubdev;
        TLOG(LOG_INFO, "nsubdev: %u, nchips: %u\n", unsigned{device->nsubdev}, unsigned{device->nchips});
        break;
    }
    }
    return device;
}

}  // namespace

extern "C" TAMLO_API tamlo_device *tamlo_open_device(const char *open_string) {
    try {
        return open_device(open_string);
    } catch (...) {
        TLOG(LOG_ERROR, "tamlo_open_device: out of memory\n");
        return nullptr;
    }
}

extern "C" TAMLO_API int tamlo_close_device(tamlo_device *device) {
    if (device == nullptr) return 0;
    try {
        // The link is ended while its handle is still allocated; freeing the handle first would
        // leave __deinit_transport with a dangling pointer.
        if (device->transport != nullptr) __deinit_transport(device->transport);
    } catch (...) {
        // A link's end must not carry an exception across the C ABI; the records go all the same.
        TLOG(LOG_ERROR, "tamlo_close_device: the link did not end cleanly\n");
    }
    std::free(device->transport);
    std::free(device);
    return 0;
}
