/*
 * Fills the key from getrandom, going on after short reads and signals, and mixes in process state
 * only when bytes are still lacking.
 */
#include "files/random_key.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

RandomKey draw_random_key() {
    RandomKey key;
    auto* bytes = reinterpret_cast<unsigned char*>(&key);
    size_t got = 0;
    while (got < sizeof key) {
        const ssize_t n = getrandom(bytes + got, sizeof key - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got < sizeof key) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // XOR keeps the random bytes that did arrive; the multiplication carries the nanoseconds,
        // below 2^30, into the upper bits.
        key.k0 ^= static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                  static_cast<uint64_t>(getpid());
        key.k1 ^= static_cast<uint64_t>(now.tv_sec) ^ reinterpret_cast<uintptr_t>(&key);
    }
    return key;
}
