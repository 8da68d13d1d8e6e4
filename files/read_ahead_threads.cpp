// How many threads the read-ahead runs on, and the descriptor table made
// ready for them.
#include "files/read_ahead.h"
#include "files/read_ahead_state.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Threads, the program thread's among them, beyond which more stop helping
// (measured with bench/ on 15 CPUs): reading files' contents on a local file
// system; only listing and stat'ing there, where beyond five workers the
// walk is the slower and more mostly wait for each other; and where each call
// is a round trip, whatever the CPUs: over sshfs with 1 ms added each way, 16
// were as fast as 24 and 32, and 1.45 times as fast as 8, even with the
// program bound to one CPU or two (bench/fuse_bench.sh).
constexpr unsigned READ_AHEAD_LOCAL_THREADS = 8;
constexpr unsigned READ_AHEAD_LISTING_THREADS = 6;
constexpr unsigned READ_AHEAD_WAITING_THREADS = 16;

} // namespace

unsigned cpus_allowed() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

// Makes the descriptor table hold count more descriptors than are open now,
// before the workers start. A table that grows in a process of several
// threads waits for every CPU to pass a quiescent point, 10 to 20 ms: a
// worker that met it each time the read-ahead's descriptors doubled held the
// walk up for that long.
void grow_descriptor_table(size_t count) {
    const int base = open("/", O_PATH | O_CLOEXEC);
    if (base < 0)
        return;
    rlimit limit;
    size_t highest = static_cast<size_t>(base) + count;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = std::min<size_t>(highest, limit.rlim_cur - 1);
    const int at =
        fcntl(base, F_DUPFD_CLOEXEC, static_cast<int>(std::min<size_t>(highest, INT_MAX)));
    if (at >= 0)
        close(at);
    close(base);
}

unsigned read_ahead_threads(bool round_trips, bool digests) {
    if (const char* given = std::getenv("KORVALIN_THREADS")) {
        char* end;
        const long count = std::strtol(given, &end, 10);
        if (end != given && *end == '\0' && count >= 1)
            return static_cast<unsigned>(std::min(count, 64L));
    }
    // Where each call is a round trip, threads mostly wait, and more of them
    // keep more calls on their way.
    if (round_trips)
        return READ_AHEAD_WAITING_THREADS;
    const unsigned cpus = cpus_allowed();
    if (cpus < 2)
        return 1;
    // On a local disk with two CPUs the walk and one worker only take turns:
    // measured, a large file's checksum came out 5 % slower than alone.
    if (cpus <= 2)
        return 1;
    return std::min(cpus, digests ? READ_AHEAD_LOCAL_THREADS : READ_AHEAD_LISTING_THREADS);
}
