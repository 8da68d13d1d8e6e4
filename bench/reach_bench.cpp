// The deleted-files pass's existence test on one crafted path of many
// megabytes: "/." steps, and "/x/.." steps, in front of a file of a real
// tree. Prints the work per path byte (the steps the test counts), the time
// and how often it asked to go on (where the pass pumps). The work per byte
// stays the same whatever the length: the test is linear in the path. Then
// the pass's everyday case, files gone from directories that are still there,
// in the walk's order: microseconds per path, beside a plain lstat of the
// whole path (what the test was before).
#include "files/reach_path.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

long asked = 0;

bool count_and_go_on() {
    ++asked;
    return true;
}

} // namespace

int main() {
    char pattern[] = "/tmp/korvalin-reach-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string tree = std::string(pattern) + "/";
    close(open((tree + "file").c_str(), O_WRONLY | O_CREAT, 0644));
    std::printf("%-28s %10s %14s %10s %8s\n", "crafted path", "MiB", "steps/byte", "seconds",
                "pumps");
    for (const char* step : {"/.", "/x/.."}) {
        for (const size_t mib : {4, 40, 80}) {
            std::string path(pattern);
            const size_t length = mib << 20;
            path.reserve(length + 8);
            while (path.size() < length)
                path += step;
            path += "/file";
            asked = 0;
            const uint64_t before = reach_steps;
            const auto start = std::chrono::steady_clock::now();
            const Presence presence = recorded_file_present(path, tree.c_str(), count_and_go_on);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (presence != Presence::present) {
                std::fprintf(stderr, "reach_bench: the file was not found\n");
                return 1;
            }
            std::printf("%-28s %10zu %14.2f %10.3f %8ld\n",
                        (std::string("\"") + step + "\" steps, then a file").c_str(), mib,
                        static_cast<double>(reach_steps - before) /
                            static_cast<double>(path.size()),
                        seconds, asked);
        }
    }
    std::vector<std::string> gone;
    for (int d = 0; d < 100; ++d) {
        std::string dir = tree + "project" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        mkdir((dir += "/src").c_str(), 0755);
        mkdir((dir += "/module").c_str(), 0755);
        for (int i = 0; i < 2000; ++i)
            gone.push_back(dir + "/file" + std::to_string(i) + ".cpp");
    }
    const auto start = std::chrono::steady_clock::now();
    size_t lstat_gone = 0;
    for (const std::string& path : gone) {
        struct stat st;
        lstat_gone += lstat(path.c_str(), &st) != 0;
    }
    const auto middle = std::chrono::steady_clock::now();
    size_t reach_gone = 0;
    ReachedDirectory kept;
    for (const std::string& path : gone)
        reach_gone +=
            recorded_file_present(path, tree.c_str(), count_and_go_on, &kept) == Presence::gone;
    forget_directory(&kept);
    const auto end = std::chrono::steady_clock::now();
    if (lstat_gone != gone.size() || reach_gone != gone.size()) {
        std::fprintf(stderr, "reach_bench: a file was found\n");
        return 1;
    }
    const auto per_path = [&](auto from, auto to) {
        return std::chrono::duration<double>(to - from).count() * 1e6 /
               static_cast<double>(gone.size());
    };
    std::printf("\n%zu gone files in 100 directories 3 deep: %.2f us per path (lstat of the "
                "whole path: %.2f us)\n",
                gone.size(), per_path(middle, end), per_path(start, middle));
    std::string command = "rm -rf '" + tree + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
