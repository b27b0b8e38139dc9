// The FX3 boot image check and its section iterator, on an image of exactly the input's bytes.
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "links/usb3/usb3.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tamlo::fuzz::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly this size, so that a read past the end is caught.
    auto image = std::make_unique<uint8_t[]>(size);
    if (size != 0) std::memcpy(image.get(), data, size);
    fx3_fw_image *fw = nullptr;
    if (fx3_fw_read(&fw, image.get(), size) != 0) {
        if (fw != nullptr) __builtin_trap();
        return 0;
    }
    uint32_t address = 0, length = 0, sections = 0;
    const uint8_t *section = nullptr;
    while (fx3_fw_next_section(fw, &address, &section, &length)) {
        // Every section the iterator hands out lies inside the image, and there are no more than
        // the check counted.
        if (section < image.get() || section + length > image.get() + size) __builtin_trap();
        if (++sections > fw->sections) __builtin_trap();
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < length; i += 64) sink = sink + section[i];
    }
    if (sections != fw->sections) __builtin_trap();
    (void)fx3_fw_entry_point(fw);
    fx3_fw_deinit(fw);
    return 0;
}
