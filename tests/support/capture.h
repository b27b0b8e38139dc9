// Captures what the library prints on standard output during a scope.
#pragma once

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

}  // namespace tamlo::test
