// The read-ahead's synchronisation pieces: a lock that spins a little before
// it sleeps, its scoped guard, and the counter idle threads watch and sleep
// on. The argument for each is beside it; files/read_ahead_state.h says who
// uses them for what.
#pragma once

#include "files/thread_safety.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

// How long a thread watches for a change before it sleeps: about as long as
// waking a sleeping thread takes.
constexpr auto WATCH_SPIN = std::chrono::microseconds(50);

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Watches counter until it moves on from seen, for about WATCH_SPIN at the
// most, and only where spin: where no CPU is left over, a spinning thread
// would keep the one it waits for from running.
inline void spin_until_changed(const std::atomic<uint64_t>& counter, uint64_t seen, bool spin) {
    const auto until = std::chrono::steady_clock::now() + WATCH_SPIN;
    for (int i = 1; spin && counter.load(std::memory_order_acquire) == seen; ++i) {
        cpu_pause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            break;
    }
}

// The lock is held for a few microseconds at a time. A thread that finds it
// taken watches it for about as long before it sleeps, where spinning is
// allowed: sleeping and being woken costs more than that, the more so on a
// busy machine. It watches without writing, so the holder's cache line is not
// pulled away from it. The state is 0 free, 1 taken, 2 taken and someone may
// sleep on it: unlock wakes a sleeper only from 2, and a thread that goes to
// sleep first sets 2 with an exchange, so a wake-up is never owed to no one.
class CAPABILITY("mutex") SpinningMutex {
  public:
    // Set before any other thread uses the lock.
    void allow_spinning(bool spin) { spin_ = spin; }
    void lock() ACQUIRE() {
        int expected = 0;
        if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            return;
        for (int i = 0; spin_ && i < LOCK_SPINS; ++i) {
            if (state_.load(std::memory_order_relaxed) == 0) {
                expected = 0;
                if (state_.compare_exchange_weak(expected, 1, std::memory_order_acquire))
                    return;
            }
            cpu_pause();
        }
        while (state_.exchange(2, std::memory_order_acquire) != 0)
            state_.wait(2, std::memory_order_relaxed);
    }
    void unlock() RELEASE() {
        if (state_.exchange(0, std::memory_order_release) == 2)
            state_.notify_one();
    }

  private:
    static constexpr int LOCK_SPINS = 2000;
    std::atomic<int> state_{0};
    bool spin_ = false;
};

// The library's mutex behind the same face, for the benchmark that sets the
// spinning lock against it (bench/lock_bench.sh builds the program with
// KORVALIN_READ_AHEAD_STD_MUTEX).
class CAPABILITY("mutex") PlainMutex {
  public:
    void allow_spinning(bool) {}
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

#ifdef KORVALIN_READ_AHEAD_STD_MUTEX
using ReadAheadMutex = PlainMutex;
#else
using ReadAheadMutex = SpinningMutex;
#endif

// Holds a lock for a scope. A function that must give the lock up for a
// system call and take it again does so on the mutex itself.
template <typename Mutex> class SCOPED_CAPABILITY LockHeld {
  public:
    explicit LockHeld(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~LockHeld() RELEASE() { mutex_.unlock(); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

  private:
    Mutex& mutex_;
};

// What idle threads watch for new work, and sleep on after a while; so that
// telling them, while they watch, is a plain write rather than a system call.
//
// A thread goes idle under the caller's lock: it finds no work, counts itself
// idle and takes seen() before it gives the lock up, then calls wait(seen). A
// poster adds work under the same lock and, where one is idle, calls
// wake_one() or wake_all(). So the post either comes before the idle
// thread's look for work, which then finds it, or after its seen(), which the
// post's increment then leaves behind. What remains is the race between
// going to sleep and skipping the notify: the sleeper writes sleeping_, then
// reads seq_; the poster writes seq_, then reads sleeping_. All four are
// sequentially consistent, so in their one total order at least one thread
// reads the other's write: the sleeper sees the new seq_ and does not sleep,
// or the poster sees it sleeping and notifies. A notify that comes between
// the sleeper's read and its wait is not lost either: wait(seen) returns at
// once when seq_ is no longer seen.
class WakeCounter {
  public:
    uint64_t seen() const { return seq_.load(); }
    // Without the lock: returns once the counter has moved on from seen.
    void wait(uint64_t seen, bool spin) {
        spin_until_changed(seq_, seen, spin);
        sleeping_.fetch_add(1);
        while (seq_.load() == seen)
            seq_.wait(seen);
        sleeping_.fetch_sub(1);
    }
    void wake_one() {
        seq_.fetch_add(1);
        if (sleeping_.load())
            seq_.notify_one();
    }
    void wake_all() {
        seq_.fetch_add(1);
        if (sleeping_.load())
            seq_.notify_all();
    }

  private:
    std::atomic<uint64_t> seq_{0};
    std::atomic<size_t> sleeping_{0};
};
