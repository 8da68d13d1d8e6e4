// link_tree SOURCES DIR FILES: a tree of FILES files that costs the disk its
// folders only, for the benchmarks of ten million files: SOURCES gets 300
// files of 0 to 2,990 bytes with times an hour apart, and DIR a folder for
// every thousand files (folder_00000, ...), each file a hard link to one of
// the sources in turn (a file takes some 65,000 links; 300 sources take 19
// million). The folders are made on several threads. The same arguments
// always give the same tree.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr long SOURCES = 300;
constexpr long FILES_PER_FOLDER = 1000;
constexpr time_t FIRST_MTIME = 1735689600; // 2025-01-01 00:00:00 UTC

bool make_sources(const std::string& sources) {
    if (mkdir(sources.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    const std::string bytes(SOURCES * 10, 'k');
    for (long i = 0; i < SOURCES; ++i) {
        const std::string path = sources + "/source_" + std::to_string(i);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool written = write(fd, bytes.data(), i * 10) == i * 10;
        const timespec times[2] = {{FIRST_MTIME + 3600 * i, 0}, {FIRST_MTIME + 3600 * i, 0}};
        const bool timed = futimens(fd, times) == 0;
        if (close(fd) != 0 || !written || !timed)
            return false;
    }
    return true;
}

bool make_folder(const std::string& sources, const std::string& dir, long folder, long files) {
    char name[64];
    std::snprintf(name, sizeof name, "/folder_%05ld", folder);
    const std::string path = dir + name;
    if (mkdir(path.c_str(), 0755) != 0)
        return false;
    const long first = folder * FILES_PER_FOLDER;
    const long last = std::min(files, first + FILES_PER_FOLDER);
    for (long i = first; i < last; ++i) {
        const std::string source = sources + "/source_" + std::to_string(i % SOURCES);
        std::snprintf(name, sizeof name, "/file_%08ld.dat", i);
        if (link(source.c_str(), (path + name).c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: link_tree SOURCES DIR FILES\n");
        return 2;
    }
    const std::string sources = argv[1];
    const std::string dir = argv[2];
    const long files = std::atol(argv[3]);
    if (!make_sources(sources) || (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)) {
        std::fprintf(stderr, "link_tree: %s\n", std::strerror(errno));
        return 1;
    }
    const long folders = (files + FILES_PER_FOLDER - 1) / FILES_PER_FOLDER;
    std::atomic<long> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    const unsigned count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < count; ++t) {
        threads.emplace_back([&] {
            for (long folder; !failed && (folder = next++) < folders;) {
                if (!make_folder(sources, dir, folder, files)) {
                    std::fprintf(stderr, "link_tree: folder %ld: %s\n", folder,
                                 std::strerror(errno));
                    failed = true;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return failed ? 1 : 0;
}
