// The FX3 boot image check, its section iterator, and the error and speed text tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fx3_firmware_image.h"
#include "fx3_firmware_layout.h"
#include "links/usb3/usb3.h"
#include "support/capture.h"

namespace {

using tamlo::test::StdoutCapture;

// The image stores these two the other way round, the length before the address.
struct Section {
    uint32_t address;
    uint32_t words;
};

// Appends the word lowest byte first, whatever the byte order of the host.
void put32(std::vector<uint8_t> &v, uint32_t w) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// An image written out from the format: "CY", control byte, type, the sections (length in words,
// load address, data words i * 3 + 1 of a running count), the end record, the entry address and
// the sum of all data words.
std::vector<uint8_t> make_image(const std::vector<Section> &sections, uint32_t entry, uint8_t type = 0xB0) {
    std::vector<uint8_t> v = {'C', 'Y', 0x1C, type};
    uint32_t sum = 0, next = 1;
    for (const Section &s : sections) {
        put32(v, s.words);
        put32(v, s.address);
        for (uint32_t i = 0; i < s.words; ++i) {
            // The count runs on across sections and the multiplier is odd, so no two data words of
            // an image are equal. The sum wraps modulo 2^32.
            const uint32_t w = next * 0x9E3779B1u;
            ++next;
            sum += w;
            put32(v, w);
        }
    }
    // A length of zero ends the sections; the entry address stands where a section would have its
    // load address.
    put32(v, 0);
    put32(v, entry);
    put32(v, sum);
    return v;
}

struct Parsed {
    int rc;
    std::string out;
    fx3_fw_image *fw;
};

// The returned handle refers to the bytes of img rather than a copy, so img must outlive it, and
// the caller releases it with fx3_fw_deinit.
Parsed parse(const std::vector<uint8_t> &img) {
    StdoutCapture cap;
    fx3_fw_image *fw = reinterpret_cast<fx3_fw_image *>(0x1);  // must be cleared on failure
    const int rc = fx3_fw_read(&fw, img.data(), img.size());
    return {rc, cap.text(), fw};
}

TEST(Fx3Image, CarriedImageChecksAndIteratesAsItsLayoutSays) {
    // Pins the size of the built-in image, which fx3_fw_read takes when it is called without data.
    ASSERT_EQ(SlaveFifoSync_sdk13_16k_x2_size, 122452u);
    StdoutCapture cap;
    fx3_fw_image *fw = nullptr;
    ASSERT_EQ(fx3_fw_read(&fw), 0);
    EXPECT_NE(cap.text().find("Firmware checksum OK.\n"), std::string::npos);
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fx3_fw_entry_point(fw), fx3_layout::entry);

    size_t i = 0;
    uint32_t address = 0, length = 0;
    const uint8_t *data = nullptr;
    while (fx3_fw_next_section(fw, &address, &data, &length)) {
        // Asserted before the table is indexed, so an iterator that runs on too long stops the
        // test instead of reading past the table.
        ASSERT_LT(i, std::size(fx3_layout::sections));
        EXPECT_EQ(address, fx3_layout::sections[i].address);
        EXPECT_EQ(length, fx3_layout::sections[i].bytes);
        // The pointer lies inside the built-in array itself, which shows that sections are handed
        // out without copying.
        EXPECT_EQ(data, SlaveFifoSync_sdk13_16k_x2 + fx3_layout::sections[i].offset);
        ++i;
    }
    EXPECT_EQ(i, 4u);
    // Past the end the outputs are cleared.
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    // Asking again after the end keeps returning false.
    EXPECT_FALSE(fx3_fw_next_section(fw, &address, &data, &length));
    fx3_fw_deinit(fw);
}

TEST(Fx3Image, CraftedImagesAcceptedOrRefusedWithTheirLines) {
    // The sections hold 64 and 256 bytes, so the image is 4 + (8 + 64) + (8 + 256) + 12 = 352
    // bytes. The truncation cases count from this: 4 + 8 + 64 + 8 = 84 is where the second
    // section's data begins, and 100 more is a cut inside it.
    const std::vector<Section> good = {{0x100, 16}, {0x40003000, 64}};
    struct Case {
        const char *name;
        std::function<std::vector<uint8_t>()> make;
        int rc;
        std::string line;  // must appear on standard output ("" : a refusal prints nothing)
    };
    // Takes the image by value, so each change works on its own copy.
    auto with = [](std::vector<uint8_t> img, std::function<void(std::vector<uint8_t> &)> change) {
        change(img);
        return img;
    };
    // Limits are tested in pairs on either side. A section at 0x3000 with 0x1000 bytes ends at
    // 0x4000 and is refused, while 0xFFC bytes end at 0x3FFC and pass. Every refusal returns -3,
    // so the printed line is what tells the causes apart.
    const std::vector<Case> cases = {
        {"good", [&] { return make_image(good, 0x40003000); }, 0, "Firmware checksum OK.\n"},
        {"entry in I-TCM", [&] { return make_image(good, 0x3FFF); }, 0, ""},
        {"second marker byte", [&] { return with(make_image(good, 0x100), [](auto &v) { v[1] = 'X'; }); }, -3,
         "FX3 firmware image does not start with the \"CY\" marker.\n"},
        {"type 0xB1", [&] { return make_image(good, 0x100, 0xB1); }, -3,
         "FX3 firmware header contained unexpected image type: 0xb1\n"},
        {"0x10001 words", [&] { return make_image({{0x40000000, 0x10001}}, 0x100); }, -3,
         "Firmware section 0 is unexpectedly large.\n"},
        {"0x10000 words", [&] { return make_image({{0x40000000, 0x10000}}, 0x100); }, 0, ""},
        {"I-TCM end 0x4000", [&] { return make_image({{0x3000, 0x1000 / 4}}, 0x100); }, -3, ""},
        {"I-TCM end 0x3FFC", [&] { return make_image({{0x3000, 0xFFC / 4}}, 0x100); }, 0, ""},
        {"SYSMEM end 0x40080000", [&] { return make_image({{0x40078000, 0x8000 / 4}}, 0x100); }, -3, ""},
        {"SYSMEM end 0x4007FFFC", [&] { return make_image({{0x40078000, 0x7FFC / 4}}, 0x100); }, 0, ""},
        {"section between the ranges", [&] { return make_image({{0x00100000, 4}}, 0x100); }, -3, ""},
        {"entry outside", [&] { return make_image(good, 0x4000); }, -3, ""},
        {"junk byte after checksum", [&] { return with(make_image(good, 0x100), [](auto &v) { v.push_back(0); }); },
         -3, "Invalid offset or junk at the end of the firmware image.\n"},
        {"checksum missing", [&] { return with(make_image(good, 0x100), [](auto &v) { v.resize(v.size() - 4); }); },
         -3, "Invalid offset or junk at the end of the firmware image.\n"},
        // The entry is judged before the end record's place.
        {"checksum missing, entry outside",
         [&] { return with(make_image(good, 0x4000), [](auto &v) { v.resize(v.size() - 4); }); }, -3, ""},
        // Only the end record's length word left: the last section now ends within 5 bytes of the end.
        {"entry missing", [&] { return with(make_image(good, 0x100), [](auto &v) { v.resize(v.size() - 8); }); },
         -3, "Firmware truncated in section 1\n"},
        {"cut inside the second section",
         [&] { return with(make_image(good, 0x100), [](auto &v) { v.resize(4 + 8 + 64 + 8 + 100); }); }, -3,
         "Firmware truncated in section 1\n"},
        {"cut after a section address",
         [&] { return with(make_image(good, 0x100), [](auto &v) { v.resize(4 + 8 + 64 + 8); }); }, -3,
         "Firmware truncated after section address.\n"},
        {"cut inside a record header",
         [&] { return with(make_image(good, 0x100), [](auto &v) { v.resize(4 + 8 + 64 + 6); }); }, -3,
         "Firmware truncated after section address.\n"},
        {"cut after the marker", [&] { return std::vector<uint8_t>{'C', 'Y', 0, 0xB0}; }, -3,
         "Firmware truncated after section address.\n"},
        {"too short for a header", [&] { return std::vector<uint8_t>{'C', 'Y'}; }, -3,
         "FX3 firmware image does not start with the \"CY\" marker.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> img = c.make();
        Parsed p = parse(img);
        EXPECT_EQ(p.rc, c.rc);
        // An empty line means two things: a refusal must print nothing at all, while for an
        // accepted image the output is not checked.
        if (!c.line.empty()) {
            EXPECT_NE(p.out.find(c.line), std::string::npos) << p.out;
        } else if (c.rc != 0) {
            EXPECT_EQ(p.out, "");
        }
        if (c.rc != 0) {
            EXPECT_EQ(p.fw, nullptr);
            EXPECT_EQ(p.out.find("Firmware checksum OK."), std::string::npos);
        }
        // After a refusal this passes null, which fx3_fw_deinit has to accept.
        fx3_fw_deinit(c.rc == 0 ? p.fw : nullptr);
    }
}

TEST(Fx3Image, FlippedDataBitGivesStoredAndComputedSums) {
    std::vector<uint8_t> img = make_image({{0x40000000, 4}}, 0x100);
    // Copies the bytes because the vector gives no typed words to read; the result matches put32
    // on a little-endian host.
    auto word = [&](size_t at) {
        uint32_t w;
        std::memcpy(&w, img.data() + at, 4);
        return w;
    };
    const uint32_t stored = word(img.size() - 4);
    // Data starts at 4 + 8 = 12, so byte 17 is the second byte of the word at 16, and its bit 0 is
    // bit 8 of that word. The sum moves by 256 either way, so it cannot match the stored one by
    // chance.
    img[4 + 8 + 5] ^= 0x01;  // second data word, bit 8
    const uint32_t computed = word(12) + word(16) + word(20) + word(24);
    char line[80];
    std::snprintf(line, sizeof line, "Bad checksum. Expected 0x%08x, got 0x%08x\n", stored, computed);
    Parsed p = parse(img);
    EXPECT_EQ(p.rc, -3);
    EXPECT_NE(p.out.find(line), std::string::npos) << p.out;
}

TEST(Fx3Image, IteratorHandsOutEverySectionOnce) {
    const std::vector<uint8_t> img = make_image({{0x100, 2}, {0x40000000, 3}, {0x40010000, 1}}, 0x100);
    fx3_fw_image *fw = nullptr;
    ASSERT_EQ(fx3_fw_read(&fw, img.data(), img.size()), 0);
    const uint32_t addresses[] = {0x100, 0x40000000, 0x40010000};
    const uint32_t lengths[] = {8, 12, 4};
    // Each offset skips the data before it and one 8-byte record header: 4 + 8 = 12, 12 + 8 + 8 =
    // 28, 28 + 12 + 8 = 48.
    const size_t offsets[] = {12, 28, 48};
    for (int i = 0; i < 3; ++i) {
        uint32_t a = 0, l = 0;
        const uint8_t *d = nullptr;
        ASSERT_TRUE(fx3_fw_next_section(fw, &a, &d, &l));
        EXPECT_EQ(a, addresses[i]);
        EXPECT_EQ(l, lengths[i]);
        EXPECT_EQ(d, img.data() + offsets[i]);
    }
    // Starts from values other than zero and null, so the checks below can tell that the call
    // cleared them.
    uint32_t a = 1, l = 1;
    const uint8_t *d = img.data();
    EXPECT_FALSE(fx3_fw_next_section(fw, &a, &d, &l));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(l, 0u);
    fx3_fw_deinit(fw);
}

TEST(Usb3Texts, ErrorTable) {
    const char *texts[] = {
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
    // Codes run from 0 down to -18, and the negated code is the index into the table.
    for (int i = 0; i < 19; ++i) EXPECT_STREQ(usb3_strerror(-i), texts[i]) << -i;
    // -19 is the first code past the table. INT32_MIN has no positive counterpart in 32 bits, so a
    // lookup must not simply negate it and index.
    for (int code : {1, -19, 100, -99, INT32_MIN}) EXPECT_STREQ(usb3_strerror(code), "Unknown error code") << code;
}

TEST(Usb3Texts, SpeedNames) {
    const char *names[] = {"Unknown", "1.5 Mbit/s (USB LowSpeed)", "12 Mbit/s (USB FullSpeed)",
                           "480 Mbit/s (USB HighSpeed)", "5000 Mbit/s (USB SuperSpeed)"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(speed_name(i), names[i]);
    // 5 is the first value past the names; codes outside the table share the text of code 0.
    for (int code : {5, 6, -1, 255}) EXPECT_STREQ(speed_name(code), "Unknown") << code;
}

}  // namespace
