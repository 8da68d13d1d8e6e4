// Preloaded into the program by the real-window test: every read of the file
// named by KORVALIN_SLOW_READS_NAME waits KORVALIN_SLOW_READS_MS first. So
// the test has a checksum that lasts a few seconds on any machine, which a
// file of holes (read for nothing) or of cached bytes cannot give.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool is_slowed(int fd) {
    const char* name = getenv("KORVALIN_SLOW_READS_NAME");
    if (!name || !*name)
        return false;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const size_t name_length = strlen(name);
    const size_t target_length = static_cast<size_t>(length);
    return target_length > name_length && target[target_length - name_length - 1] == '/' &&
           strcmp(target + target_length - name_length, name) == 0;
}

void wait_when_slowed(int fd) {
    if (!is_slowed(fd))
        return;
    const char* ms = getenv("KORVALIN_SLOW_READS_MS");
    const long wait = ms ? atol(ms) : 100;
    const timespec pause{wait / 1000, (wait % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

template <typename Call> Call real(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    wait_when_slowed(fd);
    return next(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t at) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    wait_when_slowed(fd);
    return next(fd, buffer, count, at);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t at) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    wait_when_slowed(fd);
    return next(fd, buffer, count, at);
}
