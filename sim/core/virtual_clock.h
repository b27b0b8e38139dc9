// A virtual monotonic clock: a sleep advances it at once, and models schedule events on it.
// Shortcut: time moves only when someone sleeps or advances it; events run on the sleeping thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

class VirtualClock {
public:
    uint64_t now_ns() const;
    // Moves time forward by `ns`, running every event that falls due on the way, in time order.
    void advance(uint64_t ns);
    // The same, for time that passes without anyone sleeping (bus accesses): not in slept_ns().
    void pass(uint64_t ns);
    // Runs `fn` once the clock reaches `at_ns` (at once when it already has, on the next advance).
    void schedule(uint64_t at_ns, std::function<void()> fn);
    void schedule_in(uint64_t delay_ns, std::function<void()> fn) { schedule(now_ns() + delay_ns, std::move(fn)); }
    // Total time slept through this clock, for tests that check a wait's length.
    uint64_t slept_ns() const;

private:
    void move(uint64_t ns, bool slept);

    mutable std::mutex mutex_;
    uint64_t now_ = 1'000'000'000ULL;  // starts at 1 s so that 0 never looks like a valid deadline
    uint64_t slept_ = 0;
    std::multimap<uint64_t, std::function<void()>> events_;
};

}  // namespace sim
