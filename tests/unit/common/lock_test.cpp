/*
 * Checks that the process-wide lock counts its initialisations, refuses another thread while it is
 * held, and loses no increment when two threads compete.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/lock.h"

TEST(ProcessLock, UseCountAndTrylockFromAnotherThread) {
    EXPECT_EQ(spinlock_init(), 0);   // first: the initialisation's result
    EXPECT_EQ(spinlock_init(), 1);   // second: the old count
    EXPECT_EQ(spinlock_deinit(), 1); // the new count, lock still usable
    EXPECT_EQ(lock(), 0);
    int other = -1;
    // The attempt comes from a second thread, and join() orders its write to other before the
    // check reads it.
    std::thread t([&] { other = trylock(); });
    t.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(unlock(), 0);
    std::thread t2([&] {
        other = trylock();
        if (other) unlock();
    });
    t2.join();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(spinlock_deinit(), 0);  // the last one destroys it
    EXPECT_EQ(innerMutex(), innerMutex());
}

TEST(ProcessLock, SerialisesHolders) {
    spinlock_init();
    // A plain int, so 2 x 20000 reaches 40000 only if the guard excludes the other thread.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            ProcessLockGuard g;
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    spinlock_deinit();
}
