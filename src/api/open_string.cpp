/*
 * Picks an interface by the name in front of the first colon, then cuts out and converts the
 * values of single keys. The functions work on views of the caller's text, so a returned value is
 * valid only as long as that text. parse_number and fits share scan and so agree on which
 * characters form the number: the first wraps, the second judges the range, and a caller that must
 * not wrap asks fits first.
 */
#include "api/open_string.h"

#include <array>

#include "links/transport.h"

namespace tamlo::open_string {
namespace {

struct name_entry {
    std::string_view name;
    uint32_t kind;
};
// Compared in this order; the first match wins.
constexpr std::array<name_entry, 6> names = {{
    {"pcie", INTERFACE_PCIE},
    {"pciex", INTERFACE_PCIEX},
    {"pcies", INTERFACE_PCIES},
    {"sfp", INTERFACE_SFP},
    {"usb3", INTERFACE_USB3},
    {"gigabit", INTERFACE_GIGABIT},
}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct scanned {
    bool negative = false;
    bool any_digit = false;
    bool overflow = false;
    uint64_t magnitude = 0;
};

scanned scan(std::string_view v) {
    scanned s;
    size_t i = 0;
    while (i < v.size() && is_space(v[i])) ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) s.negative = v[i++] == '-';
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(v[i] - '0');
        // Tested before the multiplication, since afterwards the wrapped magnitude would no longer
        // show the overflow.
        if (s.magnitude > (UINT64_MAX - digit) / 10) s.overflow = true;
        s.magnitude = s.magnitude * 10 + digit;
        s.any_digit = true;
    }
    return s;
}

}  // namespace

std::optional<uint32_t> select_interface(std::string_view text) {
    const size_t colon = text.find(':');
    const bool has_colon = colon != std::string_view::npos;
    const std::string_view given = has_colon ? text.substr(0, colon) : text;
    for (const auto &entry : names) {
        // With a colon, a leading part of a name is enough: "pci:0" selects INTERFACE_PCIE, while
        // "pciex:0" is too long for "pcie" and reaches its own entry.
        const bool match = has_colon ? entry.name.substr(0, given.size()) == given && given.size() <= entry.name.size()
                                     : entry.name == given;
        if (match) return entry.kind;
    }
    return std::nullopt;
}

std::optional<std::string_view> find_key(std::string_view text, std::string_view key) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(at + key.size());
    return rest.substr(0, rest.find(','));
}

int64_t parse_number(std::string_view value) {
    const scanned s = scan(value);
    const uint64_t m = s.negative ? ~s.magnitude + 1 : s.magnitude;
    return static_cast<int64_t>(m);
}

bool fits(std::string_view value, uint64_t max) {
    const scanned s = scan(value);
    if (s.overflow) return false;
    // "-0" passes; any other negative number is refused.
    if (s.negative) return s.magnitude == 0;
    return s.magnitude <= max;
}

}  // namespace tamlo::open_string
