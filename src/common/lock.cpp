/*
 * Keeps one file-local pthread spinlock, created by the first init and destroyed when the use
 * count falls back to zero.
 */
#include "common/lock.h"

namespace {
pthread_spinlock_t m_spinlock;
int lock_is_used_time = 0;
}  // namespace

int spinlock_init() {
    const int old = lock_is_used_time++;
    if (old <= 0) return pthread_spin_init(&m_spinlock, PTHREAD_PROCESS_PRIVATE);
    // Later calls return the count before them, so 1 from the second is no failure.
    return old;
}

int spinlock_deinit() {
    const int now = --lock_is_used_time;
    if (now <= 0) return pthread_spin_destroy(&m_spinlock);
    return now;
}

pthread_spinlock_t *innerMutex() { return &m_spinlock; }

int lock() { return pthread_spin_lock(&m_spinlock); }

int trylock() { return pthread_spin_trylock(&m_spinlock) == 0 ? 1 : 0; }

int unlock() { return pthread_spin_unlock(&m_spinlock); }
