// fenrik_open_pcies: the "pcies" open string into a pciex_open_param record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "api/open_string.h"
#include "common/log.h"
#include "links/pcies/pcies_handle.h"
#include "links/transport.h"

namespace {

using tamlo::open_string::find_key;
using tamlo::open_string::parse_number;

void log_value(const char *line, std::string_view value) {
    // The lines carry one "%s"; the value is not NUL-terminated inside the working copy.
    const std::string text(value);
    if (std::string_view(line) == "clock")
        TLOG(LOG_INFO, "clock args: %s\n", text.c_str());
    else
        TLOG(LOG_INFO, "Using args: %s\n", text.c_str());
}

// The digit right after the point, or 0.
uint8_t digit_after_point(std::string_view value) {
    const size_t point = value.find('.');
    if (point == std::string_view::npos || point + 1 >= value.size()) return 0;
    const char c = value[point + 1];
    return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0;
}

// A point in the value selects split mode. "1.2" gives id 1 and sub_id 2; "1." reads one item,
// keeps id 1 and takes sub_id 0; ".5" reads none and ends as id 0 with sub_id 5. Incomplete values
// are logged but do not fail the open.
void read_device(std::string_view value, pciex_open_param *p) {
    // sscanf needs a terminated string, and the view may be followed by a comma and further keys.
    const std::string text(value);
    if (value.find('.') != std::string_view::npos) {
        p->split_mode = 1;
        unsigned char id = 0, sub_id = 0;
        int got = std::sscanf(text.c_str(), "%hhu.%hhu", &id, &sub_id);
        // sscanf returns EOF, a negative number, when the input ends before the first conversion;
        // it counts as zero items read.
        if (got < 0) got = 0;
        if (got < 2) {
            TLOG(LOG_ERROR, "Error: Expected 2 items, but got %d\n", got);
            // What was not read comes from the value taken as a decimal fraction.
            if (got < 1) id = static_cast<uint8_t>(parse_number(value.substr(0, value.find('.'))));
            sub_id = digit_after_point(value);
        }
        p->id = id;
        p->sub_id = sub_id;
    } else {
        p->split_mode = 0;
        p->sub_id = 0;
        unsigned char id = 0;
        int got = std::sscanf(text.c_str(), "%hhu", &id);
        if (got < 0) got = 0;
        if (got < 1) {
            TLOG(LOG_ERROR, "Error: Expected 1 items, but got %d\n", got);
            id = 0;
        }
        p->id = id;
    }
    TLOG(LOG_INFO, "id: %u, sub_id: %u\n", unsigned{p->id}, unsigned{p->sub_id});
    TLOG(LOG_INFO, "split_mode: %s\n", p->split_mode ? "true" : "false");
}

pciex_open_param *open_pcies(const char *working_copy) {
    auto *p = static_cast<pciex_open_param *>(std::calloc(1, sizeof(pciex_open_param)));
    if (p == nullptr) return nullptr;
    // The defaults go in before any key is looked up, so a missing key, or a null working copy,
    // still yields a complete record.
    p->format = FORMAT_S16;
    p->nsamples_recv_frame = kDefaultRecvFrame;
    p->clock = tamlo::pcies::kClockDefault;
    if (working_copy == nullptr) return p;
    // The working copy holds at most 127 characters and a terminating zero.
    const std::string_view copy(working_copy, strnlen(working_copy, tamlo::open_string::kWorkingCopy - 1));

    if (auto v = find_key(copy, "pcies:")) {
        log_value("args", *v);
        read_device(*v, p);
    }
    if (auto v = find_key(copy, "format:")) {
        log_value("args", *v);
        // Only the exact word "float" selects FORMAT_F32; any other value falls back to FORMAT_S16
        // silently.
        p->format = *v == "float" ? FORMAT_F32 : FORMAT_S16;
    }
    if (auto v = find_key(copy, "nsamples_recv_frame:")) {
        log_value("args", *v);
        p->nsamples_recv_frame = static_cast<uint32_t>(parse_number(*v));
    }
    if (auto v = find_key(copy, "clock:")) {
        log_value("clock", *v);
        // Two spellings, differing in the case of the "p", select kClockHigh. Any other value
        // takes the default clock without an error.
        p->clock = *v == "491p52" || *v == "491P52" ? tamlo::pcies::kClockHigh : tamlo::pcies::kClockDefault;
    }
    return p;
}

}  // namespace

// The caller owns the returned calloc record and releases it with std::free, as open_device does
// after a failed init. The std::string copies made while parsing can throw, and the handlers turn
// that into null so that no exception leaves through the C interface.
extern "C" TAMLO_API pciex_open_param *fenrik_open_pcies(const char *working_copy) {
    try {
        return open_pcies(working_copy);
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "fenrik_open_pcies: out of memory\n");
        return nullptr;
    } catch (...) {
        TLOG(LOG_ERROR, "fenrik_open_pcies: unexpected failure\n");
        return nullptr;
    }
}
