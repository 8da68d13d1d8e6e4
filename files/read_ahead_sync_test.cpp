#include "files/read_ahead_sync.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Each thread adds to a plain counter under the lock, and checks that no
// other thread is inside with it; a lock that lets two in loses additions
// (and ThreadSanitizer reports the counter).
TEST(ReadAheadSync, TheSpinningMutexLetsOneThreadInAtATime) {
    for (const bool spin : {false, true}) {
        SpinningMutex mutex;
        mutex.allow_spinning(spin);
        constexpr int THREADS = 4;
        constexpr int ROUNDS = 20000;
        uint64_t counter = 0;
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < ROUNDS; ++i) {
                    LockHeld held(mutex);
                    if (inside.fetch_add(1, std::memory_order_relaxed) != 0)
                        overlaps.fetch_add(1, std::memory_order_relaxed);
                    ++counter;
                    inside.fetch_sub(1, std::memory_order_relaxed);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(counter, uint64_t{THREADS} * ROUNDS) << "spin " << spin;
        EXPECT_EQ(overlaps.load(), 0) << "spin " << spin;
    }
}

// The protocol the read-ahead's workers go idle by: under the lock, find no
// work, count oneself idle, take seen(), give the lock up and wait; a poster
// adds work under the lock and wakes one where one is idle. The poster waits
// for each item to be taken before it posts the next, so that each post
// finds the sleepers asleep or on their way to sleep. A lost wake-up leaves an item untaken and
// the test hangs until its time limit ends it.
TEST(ReadAheadSync, NoWakeUpIsLostBetweenGoingIdleAndAPost) {
    for (const bool spin : {false, true}) {
        SpinningMutex mutex;
        WakeCounter work;
        constexpr int SLEEPERS = 3;
        constexpr uint64_t ROUNDS = 3000;
        uint64_t posted = 0;
        uint64_t taken = 0;
        size_t idle = 0;
        bool stopping = false;
        std::atomic<uint64_t> taken_seen{0};
        std::vector<std::thread> sleepers;
        for (int t = 0; t < SLEEPERS; ++t) {
            sleepers.emplace_back([&] {
                mutex.lock();
                for (;;) {
                    if (stopping)
                        break;
                    if (taken < posted) {
                        ++taken;
                        taken_seen.store(taken, std::memory_order_release);
                        continue;
                    }
                    ++idle;
                    const uint64_t seen = work.seen();
                    mutex.unlock();
                    work.wait(seen, spin);
                    mutex.lock();
                    --idle;
                }
                mutex.unlock();
            });
        }
        uint32_t delay = 1;
        for (uint64_t round = 1; round <= ROUNDS; ++round) {
            // A short, varying pause lands the posts all over the sleepers'
            // way to sleep.
            delay = delay * 1103515245u + 12345u;
            for (uint32_t i = (delay >> 16) % 512; i > 0; --i)
                cpu_pause();
            {
                LockHeld held(mutex);
                ++posted;
                if (idle)
                    work.wake_one();
            }
            while (taken_seen.load(std::memory_order_acquire) < round)
                std::this_thread::yield();
        }
        {
            LockHeld held(mutex);
            stopping = true;
            work.wake_all();
        }
        for (std::thread& sleeper : sleepers)
            sleeper.join();
        EXPECT_EQ(taken, ROUNDS) << "spin " << spin;
    }
}

} // namespace
