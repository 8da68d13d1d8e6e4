// parallel_stat THREADS LIST: lstat()s every path of LIST (names ended by NUL
// bytes, as find -print0 writes them) on THREADS threads, each taking the next
// path in turn, and nothing else. Over a network file system it keeps THREADS
// calls on their way, so its time measures what a round trip costs at that
// concurrency: the floor of any walk that makes as many calls. Exits 1 if a
// path could not be stat'ed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: parallel_stat THREADS LIST\n");
        return 2;
    }
    FILE* list = fopen(argv[2], "rb");
    if (!list) {
        perror(argv[2]);
        return 2;
    }
    std::vector<std::string> paths;
    std::string path;
    for (int c; (c = getc(list)) != EOF;) {
        if (c != '\0') {
            path += static_cast<char>(c);
        } else {
            paths.push_back(path);
            path.clear();
        }
    }
    fclose(list);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < atoi(argv[1]); ++i)
        threads.emplace_back([&] {
            struct stat st;
            for (size_t at; (at = next.fetch_add(1)) < paths.size();)
                if (lstat(paths[at].c_str(), &st) != 0)
                    failed = true;
        });
    for (std::thread& t : threads)
        t.join();
    return failed ? 1 : 0;
}
