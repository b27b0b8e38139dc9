// The library's layers stay layered: no file includes a header of a layer above its own, and
// nothing in src/ reaches into the simulator or the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Turns the layering of src/ into a test. layer_of ranks a path, and refusal resolves one include
// and compares the rank of its target with that of the including file. The first test tries the
// rule on an invented file list, so it does not depend on the disk; the second walks the real tree
// under this root, which the build passes in, and collects every refusal into one message.
const fs::path kRoot = TAMLO_SOURCE_DIR;

// The layer of a path under src/ (1 lowest), or nullopt for a path outside the library's rooms.
std::optional<int> layer_of(const std::string &rel) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    auto under = [&](const char *prefix) { return rel.rfind(prefix, 0) == 0; };
    if (under("common/") || under("platform/")) return 1;
    if (under("firmware/")) {
        const std::string rest = rel.substr(9);
        // firmware/ is split between two layers. The prefix "window" has no slash, so it covers
        // window.h and window.cpp alike, while block_map.h must match in full.
        if (rest.rfind("fpga/", 0) == 0 || rest.rfind("clocks/", 0) == 0 || rest.rfind("jesd/", 0) == 0 ||
            rest.rfind("window", 0) == 0 || rest == "block_map.h")
            return 2;
        return 4;  // the boards and the firmware context above them
    }
    if (under("ad9361/") || under("adrv9025/")) return 3;
    if (under("links/")) return 5;
    if (under("api/")) return 6;
    // refusal lets through whatever has no layer, so a new directory under src/ is checked only
    // once it is listed here.
    return std::nullopt;
}

// Why the file at `from` (relative to src/) may not include `target` as written, or "" when it
// may. `exists` tells whether a path relative to the project root names a file.
template <class Exists>
std::string refusal(const std::string &from, const std::string &target, bool quoted, Exists exists) {
    // Tested on the text as written, before any lookup, so a path with ".." is refused even if it
    // would lead back into src/.
    if (target.rfind("sim/", 0) == 0 || target.rfind("tests/", 0) == 0 || target.find("..") != std::string::npos)
        return "reaches outside the library";
    if (target.rfind("tamlo/", 0) == 0) return "";  // the public header: declarations every layer shares
    std::string resolved;
    // A quoted include is looked up beside the including file first, as the preprocessor does:
    // "usb3.h" from links/usb3/ becomes links/usb3/usb3.h. The form with angle brackets skips this
    // step.
    if (quoted) {
        const std::string dir = fs::path(from).parent_path().string();
        const std::string beside = dir.empty() ? target : dir + "/" + target;
        if (exists("src/" + beside)) resolved = beside;
    }
    if (resolved.empty() && exists("src/" + target)) resolved = target;
    if (resolved.empty()) return "";  // a system or generated header
    const auto own = layer_of(from), theirs = layer_of(resolved);
    if (!own || !theirs) return "";
    // Only a strictly higher layer is refused; files of the same layer may include each other.
    if (*theirs > *own)
        return "layer " + std::to_string(*own) + " includes layer " + std::to_string(*theirs) + " (" + resolved + ")";
    return "";
}

TEST(IncludeLayers, RuleJudgesEachDirection) {
    const std::vector<std::string> files = {
        "src/common/log.h",           "src/platform/platform.h", "src/firmware/window.h",
        "src/firmware/firm_context.h", "src/firmware/fpga/spi.h", "src/firmware/q730/board.h",
        "src/ad9361/ad9361.h",        "src/links/transport.h",  "src/links/usb3/usb3.h",
        "src/api/open_string.h",      "src/links/pcies/pcies_handle.h",
    };
    auto exists = [&](const std::string &p) {
        for (const auto &f : files)
            if (f == p) return true;
        return false;
    };
    // A target absent from the list above, such as fx3_firmware_image.h, stands for a generated
    // header and is allowed.
    struct Case {
        const char *from, *target;
        bool quoted, allowed;
    } cases[] = {
        {"common/delay.cpp", "platform/platform.h", true, true},
        {"firmware/window.h", "platform/platform.h", true, true},
        {"links/pcies/pcies_link.cpp", "firmware/firm_context.h", true, true},
        {"api/device.cpp", "links/transport.h", true, true},
        {"links/usb3/usb3_link.cpp", "usb3.h", true, true},
        {"common/log.h", "tamlo/tamlo_api.h", true, true},
        {"links/usb3/fx3_image.cpp", "fx3_firmware_image.h", true, true},
        {"common/log.cpp", "links/transport.h", true, false},
        {"platform/posix_platform.cpp", "firmware/window.h", true, false},
        {"common/lock.cpp", "api/open_string.h", false, false},
        {"firmware/firm_context.cpp", "links/transport.h", true, false},
        {"firmware/fpga/spi.cpp", "firmware/q730/board.h", true, false},
        {"firmware/window.cpp", "firmware/firm_context.h", true, false},
        {"ad9361/ad9361.cpp", "firmware/firm_context.h", true, false},
        {"links/pcies/pcies_open.cpp", "api/open_string.h", true, false},
        {"links/pciex/pciex_link.cpp", "sim/core/bus.h", true, false},
        {"api/device.cpp", "../tests/support/fake_link.h", true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusal(c.from, c.target, c.quoted, exists).empty(), c.allowed) << c.from << " -> " << c.target;
}

TEST(IncludeLayers, NoUpwardIncludeInTheLibrary) {
    const fs::path src = kRoot / "src";
    // Stops here if the root is wrong, since the directory iterator would throw on a missing path.
    ASSERT_TRUE(fs::is_directory(src)) << src;
    auto exists = [](const std::string &p) { return fs::is_regular_file(kRoot / p); };
    // Group 1 is the opening quote or bracket, group 2 the path. Conditional blocks are not
    // evaluated, so an include for another platform is judged too.
    const std::regex line(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::string faults;
    size_t scanned = 0;
    for (const auto &entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".c") continue;
        ++scanned;
        // The generic form uses forward slashes on every platform, as the prefixes in layer_of
        // expect.
        const std::string from = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            std::smatch m;
            if (!std::regex_search(text, m, line)) continue;
            const std::string why = refusal(from, m[2].str(), m[1].str() == "\"", exists);
            if (!why.empty())
                faults += "src/" + from + ":" + std::to_string(number) + ": " + m[2].str() + ": " + why + "\n";
        }
    }
    // With no file scanned the list of faults would be empty and the test would pass without
    // having checked anything.
    EXPECT_GT(scanned, 0u);
    EXPECT_EQ(faults, "");
}

}  // namespace
