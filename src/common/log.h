// The library's one logging call and its process-wide settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tamlo/tamlo_api.h"

enum : uint8_t {
    LOG_ASSERT = 0,
    LOG_ERROR = 1,
    LOG_WARN = 2,
    LOG_INFO = 3,
    LOG_DEBUG = 4,
    LOG_VERBOSE = 5,
};

// Prefix bits of log_fmt.
enum : int {
    LOG_FMT_LEVEL = 1,
    LOG_FMT_TAG = 2,
    LOG_FMT_TIME = 4,
    LOG_FMT_FILE = 8,
    LOG_FMT_FUNC = 16,
    LOG_FMT_LINE = 32,
};

void log_output(uint8_t level, const char *tag, const char *file, const char *function, size_t line,
                const char *format, ...) __attribute__((format(printf, 6, 7)));
void log_set_level(int level);
uint8_t log_get_level();

// Every call site logs through this: tag "NO_TAG", its file, function and line.
#define TLOG(level, ...) ::log_output((level), "NO_TAG", __FILE__, __func__, __LINE__, __VA_ARGS__)
