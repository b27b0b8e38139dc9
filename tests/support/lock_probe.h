// Whether the process lock is held right now, for the boards' record of lock-held accesses.
#pragma once

#include "common/lock.h"

namespace tamlo::test {

inline bool process_lock_held() {
    if (trylock() == 1) {
        unlock();
        return false;
    }
    return true;
}

}  // namespace tamlo::test
