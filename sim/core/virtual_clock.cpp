/*
 * Moves virtual time forward and runs the events that fall due, on the calling thread and without
 * the lock, so they may read the clock, schedule or sleep.
 */
#include "sim/core/virtual_clock.h"

namespace sim {

uint64_t VirtualClock::now_ns() const {
    std::lock_guard<std::mutex> g(mutex_);
    return now_;
}

uint64_t VirtualClock::slept_ns() const {
    std::lock_guard<std::mutex> g(mutex_);
    return slept_;
}

void VirtualClock::advance(uint64_t ns) { move(ns, true); }

void VirtualClock::pass(uint64_t ns) { move(ns, false); }

void VirtualClock::move(uint64_t ns, bool slept) {
    std::unique_lock<std::mutex> g(mutex_);
    const uint64_t target = now_ + ns;
    if (slept) slept_ += ns;
    for (;;) {
        // Searched afresh each round: moving from 1000 to 1500, an event at 1200 that schedules
        // another for 1300 sees it run too.
        auto it = events_.begin();
        if (it == events_.end() || it->first > target) break;
        if (it->first > now_) now_ = it->first;
        auto fn = std::move(it->second);
        // Erased before it runs, so a nested advance cannot run it twice.
        events_.erase(it);
        g.unlock();
        fn();
        g.lock();
    }
    // A nested advance may already have passed the target; time must not go back.
    if (target > now_) now_ = target;
}

void VirtualClock::schedule(uint64_t at_ns, std::function<void()> fn) {
    std::lock_guard<std::mutex> g(mutex_);
    events_.emplace(at_ns, std::move(fn));
}

}  // namespace sim
