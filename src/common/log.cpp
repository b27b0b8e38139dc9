/*
 * Formats log lines and prints them to standard output, filtered and decorated by two process-wide
 * atomics, the level and the prefix bits. Both log_output functions first drop a line whose level
 * number exceeds the current one, then print the enabled prefixes and the body, and flush. The
 * level setters all end in one store, while debug stands apart and uses neither setting.
 */
#include "common/log.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Set by any thread (an open sets the level) while others log: atomic, no ordering needed.
std::atomic<uint8_t> log_level{LOG_INFO};
std::atomic<int> log_fmt{0};
constexpr std::array<const char *, 6> level_strings = {"ASSERT", "ERROR", "WARN", "INFO", "DEBUG", "VERBOSE"};

const char *level_name(uint8_t level) {
    return level < level_strings.size() ? level_strings[level] : "UNKNOWN";
}

const char *base_name(const char *file) {
    if (file == nullptr) return "";
    if (const char *s = std::strrchr(file, '/')) return s + 1;
    if (const char *s = std::strrchr(file, '\\')) return s + 1;
    return file;
}

// The prefixes in their fixed order; log_fmt is read again before each one.
void print_prefixes(uint8_t level, const char *tag, const char *file, const char *function, size_t line) {
    auto fmt = [] { return log_fmt.load(std::memory_order_relaxed); };
    if (fmt() & LOG_FMT_TIME) {
        // A four-digit year gives 19 characters, which with the terminator just fill the 20 bytes;
        // if localtime_r fails, the zeroed buffer prints as empty brackets.
        char when[20] = {};
        std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        std::printf("[%s] ", when);
    }
    if (fmt() & LOG_FMT_LEVEL) std::printf("[%s] ", level_name(level));
    if (fmt() & LOG_FMT_TAG) std::printf("[%s] ", tag ? tag : "");
    if (fmt() & LOG_FMT_FILE) std::printf("[%s] ", base_name(file));
    if (fmt() & LOG_FMT_FUNC) std::printf("[%s] ", function ? function : "");
    if (fmt() & LOG_FMT_LINE) std::printf(":%zu ", line);
}

}  // namespace

void log_output(uint8_t level, const char *tag, const char *file, const char *function, size_t line,
                const char *format, ...) {
    if (level > log_level.load(std::memory_order_relaxed)) return;
    char message[4096];
    va_list args;
    va_start(args, format);
    // Text past 4095 characters is cut, with the terminator kept.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    print_prefixes(level, tag, file, function, line);
    // The text is already expanded, so it goes through %s; a percent sign in it would otherwise be
    // read as a conversion.
    std::printf("%s", message);
    // Flushed so the lines keep their order with what the links write to standard error.
    std::fflush(stdout);
}

extern "C" TAMLO_API void log_output_hex(uint8_t level, const char *tag, const char *file, const char *function,
                                         size_t line, const uint8_t *data, size_t length) {
    if (level > log_level.load(std::memory_order_relaxed)) return;
    print_prefixes(level, tag, file, function, line);
    for (size_t i = 0; data != nullptr && i < length; ++i) std::printf("%02X", data[i]);
    std::printf("\n");
    std::fflush(stdout);
}

// Only the low byte counts: -1 becomes 255 and lets every level through, while 256 becomes 0 and
// leaves just LOG_ASSERT.
void log_set_level(int level) { log_level.store(static_cast<uint8_t>(level & 0xFF), std::memory_order_relaxed); }

uint8_t log_get_level() { return log_level.load(std::memory_order_relaxed); }

extern "C" TAMLO_API void fenrik_init_log(int level) { log_set_level(level & 0xFF); }

extern "C" TAMLO_API void tamlo_set_log_level(int level) { fenrik_init_log(level & 0xFF); }

extern "C" TAMLO_API void log_set_fmt(int bits) { log_fmt.store(bits, std::memory_order_relaxed); }

extern "C" TAMLO_API void debug(int level, const char *format, ...) {
    // The limit is fixed at 2, so log_set_level has no effect here; a negative level also prints.
    if (level > 2) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}
