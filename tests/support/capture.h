// Captures what the library prints on standard output during a scope.
#pragma once

#include <cstdint>
#include <string>

namespace tamlo::test {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    // Stops capturing (once) and returns everything printed.
    std::string text();

private:
    bool active_ = true;
    std::string text_;
};

// Raises the log threshold to DEBUG for a scope; with `levels`, every line also starts with its
// level ("[DEBUG] "). Both settings return to the defaults afterwards.
class DebugLevel {
public:
    explicit DebugLevel(bool levels = false);
    ~DebugLevel();
    DebugLevel(const DebugLevel &) = delete;
    DebugLevel &operator=(const DebugLevel &) = delete;

private:
    uint8_t saved_;
};

}  // namespace tamlo::test
