// The FX3 boot image: its check and the iterator over its sections.
//   0 'C' 'Y', 2 control byte, 3 type 0xB0, then records of (length in words, load address, data);
//   a record of length 0 ends the image with the entry address, and the checksum follows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "fx3_firmware_image.h"
#include "links/usb3/usb3.h"

namespace {

constexpr uint32_t kMaxSectionWords = 0x10000;
constexpr uint64_t kItcmLast = 0x3FFF;
constexpr uint64_t kSysmemFirst = 0x40000000;
constexpr uint64_t kSysmemLast = 0x4007FFFF;

uint32_t word_at(const uint8_t *image, size_t offset) {
    uint8_t b[4];
    std::memcpy(b, image + offset, sizeof b);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

bool section_in_range(uint64_t address, uint64_t bytes) {
    const bool itcm = address <= kItcmLast && bytes <= 0x4000 && address + bytes <= kItcmLast;
    const bool sysmem = address >= kSysmemFirst && address <= kSysmemLast && address + bytes <= kSysmemLast;
    return itcm || sysmem;
}

bool entry_in_range(uint64_t entry) { return entry <= kItcmLast || (entry >= kSysmemFirst && entry <= kSysmemLast); }

// Walks the records from offset 4. Every limit follows the size given; no header is read unless
// it lies wholly inside the image.
int scan_fw_sections(fx3_fw_image *fw) {
    const uint8_t *img = fw->image;
    const int64_t size = fw->size;
    const int64_t data_limit = size - 5;
    int64_t offset = 4;
    uint32_t sum = 0;
    for (;;) {
        if (offset + 4 > size) {
            TLOG(LOG_ERROR, "Firmware truncated after section address.\n");
            return -3;
        }
        const uint32_t words = word_at(img, static_cast<size_t>(offset));
        if (words > kMaxSectionWords) {
            TLOG(LOG_ERROR, "Firmware section %u is unexpectedly large.\n", fw->sections);
            return -3;
        }
        if (words == 0) {
            // The end record is the length word, the entry address and the checksum; the entry
            // is checked first, and only the words that lie inside the image are read.
            if (offset + 8 <= size && !entry_in_range(word_at(img, static_cast<size_t>(offset + 4)))) return -3;
            if (offset != size - 12) {
                TLOG(LOG_ERROR, "Invalid offset or junk at the end of the firmware image.\n");
                return -3;
            }
            const uint32_t entry = word_at(img, static_cast<size_t>(offset + 4));
            const uint32_t stored = word_at(img, static_cast<size_t>(offset + 8));
            if (stored != sum) {
                TLOG(LOG_ERROR, "Bad checksum. Expected 0x%08x, got 0x%08x\n", stored, sum);
                return -3;
            }
            TLOG(LOG_INFO, "Firmware checksum OK.\n");
            fw->entry = entry;
            return 0;
        }
        if (offset + 8 > size) {
            TLOG(LOG_ERROR, "Firmware truncated after section address.\n");
            return -3;
        }
        const uint32_t address = word_at(img, static_cast<size_t>(offset + 4));
        const uint64_t bytes = uint64_t{words} * 4;
        if (!section_in_range(address, bytes)) return -3;
        const int64_t data = offset + 8;
        if (data > data_limit) {
            TLOG(LOG_ERROR, "Firmware truncated after section address.\n");
            return -3;
        }
        if (data + static_cast<int64_t>(bytes) > data_limit) {
            TLOG(LOG_ERROR, "Firmware truncated in section %u\n", fw->sections);
            return -3;
        }
        for (uint64_t i = 0; i < bytes; i += 4) sum += word_at(img, static_cast<size_t>(data) + i);
        ++fw->sections;
        offset = data + static_cast<int64_t>(bytes);
    }
}

}  // namespace

int fx3_fw_read(fx3_fw_image **out, const uint8_t *image, size_t size) {
    if (out == nullptr) return -3;
    *out = nullptr;
    auto *fw = static_cast<fx3_fw_image *>(std::calloc(1, sizeof(fx3_fw_image)));
    if (fw == nullptr) return -4;
    if (image == nullptr || size < 4 || size > UINT32_MAX || image[0] != 'C' || image[1] != 'Y') {
        TLOG(LOG_ERROR, "FX3 firmware image does not start with the \"CY\" marker.\n");
        std::free(fw);
        return -3;
    }
    if (image[3] != 0xB0) {
        TLOG(LOG_ERROR, "FX3 firmware header contained unexpected image type: 0x%02x\n", image[3]);
        std::free(fw);
        return -3;
    }
    fw->image = image;
    fw->size = static_cast<uint32_t>(size);
    if (int rc = scan_fw_sections(fw); rc != 0) {
        std::free(fw);
        return rc;
    }
    fw->iter_index = 0;
    fw->iter_offset = 4;
    *out = fw;
    return 0;
}

int fx3_fw_read(fx3_fw_image **out) {
    return fx3_fw_read(out, SlaveFifoSync_sdk13_16k_x2, SlaveFifoSync_sdk13_16k_x2_size);
}

bool fx3_fw_next_section(fx3_fw_image *fw, uint32_t *address, const uint8_t **data, uint32_t *length) {
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (address != nullptr) *address = 0;
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    if (fw == nullptr || fw->iter_index >= fw->sections) return false;
    // The image was checked whole, so every record the iterator reaches lies inside it.
    const uint32_t words = word_at(fw->image, fw->iter_offset);
    if (address != nullptr) *address = word_at(fw->image, fw->iter_offset + 4);
    if (data != nullptr) *data = fw->image + fw->iter_offset + 8;
    if (length != nullptr) *length = words * 4;
    fw->iter_offset += 8 + words * 4;
    ++fw->iter_index;
    return true;
}

uint32_t fx3_fw_entry_point(const fx3_fw_image *fw) { return fw != nullptr ? fw->entry : 0; }

void fx3_fw_deinit(fx3_fw_image *fw) { std::free(fw); }
