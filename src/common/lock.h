// The process-wide lock: one spinlock, initialised and destroyed by a use count. The USB 3 and
// PCIe links hold it around every command exchange.
#pragma once

#include <pthread.h>

int spinlock_init();
int spinlock_deinit();
pthread_spinlock_t *innerMutex();
int lock();
// 1 when taken, 0 when held elsewhere.
int trylock();
int unlock();

// Holds the process-wide lock for a scope.
class ProcessLockGuard {
public:
    ProcessLockGuard() { lock(); }
    ~ProcessLockGuard() { unlock(); }
    ProcessLockGuard(const ProcessLockGuard &) = delete;
    ProcessLockGuard &operator=(const ProcessLockGuard &) = delete;
};
