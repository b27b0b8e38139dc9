// The open string, parsed the way tamlo_open_device parses it, with every link's start replaced so
// that nothing is opened: the start checks the record the parser made and the end frees what the
// link would.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "links/transport.h"
#include "tamlo/tamlo_api.h"

namespace {

int fake_start(transport_handle *th) {
    if (th->open_param == nullptr) __builtin_trap();
    if (th->interface == INTERFACE_SFP) {
        // The link copies the address as a C string of at most 15 characters.
        const auto *p = static_cast<const sfp_open_param *>(th->open_param);
        if (std::memchr(p->address, 0, sizeof p->address) == nullptr) __builtin_trap();
    }
    th->ops = unsupported_ops();
    return 0;
}

int fake_end(transport_handle *th) {
    if (th->interface == INTERFACE_PCIES) std::free(th->open_param);  // this link frees its record itself
    return 0;
}

constexpr link_entry kFake{fake_start, fake_end};

// The staging buffers are never touched by the fake links: a few bytes stand for each.
void *small_staging(size_t, size_t) { return std::malloc(16); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tamlo::fuzz::quiet_stdout();
    for (uint32_t kind : {INTERFACE_SFP, INTERFACE_PCIEX, INTERFACE_USB3, INTERFACE_PCIES})
        tamlo::transport::override_link(kind, &kFake);
    tamlo::transport::override_staging_alloc(small_staging);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A C string ends at its first zero byte.
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    if (tamlo_device *dev = tamlo_open_device(text.c_str())) tamlo_close_device(dev);
    // The hugepage link's own parser takes the working copy as it stands.
    std::free(fenrik_open_pcies(text.c_str()));
    return 0;
}
