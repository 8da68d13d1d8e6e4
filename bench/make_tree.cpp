// make_tree DIR [FILES]: a seeded tree of FILES small files (0 to 8 KiB,
// 100,000 unless told) for the benchmarks, shaped as users' trees are: about
// 13 files per directory in a nine-way tree (7,381 directories for 100,000
// files), names of mixed lengths, and modification times spread over 7,200
// hours (300 days of 2025, across both clock changes of zones with summer
// time). The same arguments always give the same tree.
//
// make_tree --max-size BYTES DIR [FILES]: the same with files of 0 to BYTES.
// make_tree --large DIR [FILES]: FILES files (200 unless told) of 5 to 15 MB.
// make_tree --flat DIR [FILES]: FILES files of 0 to 64 bytes (1,000,000 unless
// told), all in DIR itself, as in a mail or cache folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long FILES_PER_DIRECTORY = 13;
constexpr int BRANCHING = 9;
constexpr time_t FIRST_MTIME = 1735689600; // 2025-01-01 00:00:00 UTC
constexpr long MTIME_HOURS = 7200;

std::mt19937_64 rng(20261222);
long files_left;
size_t max_size = 8192;
int levels;

void write_file(const std::string& path, size_t size) {
    static std::vector<uint64_t> data;
    data.resize(size / 8 + 1);
    for (uint64_t& word : data)
        word = rng();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data.data(), size) != static_cast<ssize_t>(size)) {
        perror(path.c_str());
        exit(1);
    }
    const timespec times[2] = {{FIRST_MTIME, 0},
                               {FIRST_MTIME + static_cast<time_t>(rng() % (MTIME_HOURS * 3600)),
                                static_cast<long>(rng() % 1000000000)}};
    if (futimens(fd, times) != 0 || close(fd) != 0) {
        perror(path.c_str());
        exit(1);
    }
}

// A name of 2 to 45 characters, most of them short, unique by its number.
std::string name(const char* stem, int number, const char* extension) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    const size_t length = rng() % 4 == 0 ? rng() % 32 : rng() % 8;
    std::string s = stem + std::to_string(number) + "_";
    for (size_t i = 0; i < length; ++i)
        s += LETTERS[rng() % (sizeof LETTERS - 1)];
    return s + extension;
}

void fill(const std::string& dir, int level) {
    static const char* const EXTENSIONS[] = {".c", ".txt", ".dat", ".html", "", ".jpeg", ".o"};
    const long files = FILES_PER_DIRECTORY - 3 + static_cast<long>(rng() % 8);
    for (long i = 0; i < files && files_left > 0; ++i, --files_left)
        write_file(dir + "/" + name("f", static_cast<int>(i), EXTENSIONS[rng() % 7]),
                   rng() % (max_size + 1));
    if (level == levels || files_left == 0)
        return;
    for (int d = 0; d < BRANCHING; ++d) {
        const std::string sub = dir + "/" + name("d", d, "");
        mkdir(sub.c_str(), 0755);
        fill(sub, level + 1);
    }
}

// Levels of the nine-way tree that hold the files at about 13 a directory.
int levels_for(long files) {
    long directories = 0;
    long level_size = 1;
    int n = 0;
    do {
        directories += level_size;
        level_size *= BRANCHING;
        ++n;
    } while (directories * (FILES_PER_DIRECTORY + 1) < files);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    bool large = false;
    bool flat = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--large") == 0) {
        large = true;
        ++arg;
    } else if (arg < argc && std::strcmp(argv[arg], "--flat") == 0) {
        flat = true;
        ++arg;
    } else if (arg + 1 < argc && std::strcmp(argv[arg], "--max-size") == 0) {
        max_size = strtoul(argv[arg + 1], nullptr, 10);
        arg += 2;
    }
    if (arg >= argc || argc - arg > 2) {
        fprintf(stderr, "usage: make_tree [--large | --flat | --max-size BYTES] DIR [FILES]\n");
        return 2;
    }
    const std::string root = argv[arg];
    files_left = arg + 1 < argc ? atol(argv[arg + 1]) : large ? 200 : flat ? 1000000 : 100000;
    mkdir(root.c_str(), 0755);
    if (flat) {
        for (int i = 0; files_left > 0; ++i, --files_left)
            write_file(root + "/" + name("m", i, ""), rng() % 65);
        return 0;
    }
    if (large) {
        constexpr size_t MB = 1000 * 1000;
        for (int i = 0; files_left > 0; ++i, --files_left)
            write_file(root + "/" + name("big", i, ".bin"), 5 * MB + rng() % (10 * MB + 1));
        return 0;
    }
    levels = levels_for(files_left);
    fill(root, 1);
    // Whatever the branching left over goes into the start directory.
    for (int i = 0; files_left > 0; ++i, --files_left)
        write_file(root + "/" + name("extra", i, ".dat"), rng() % (max_size + 1));
    return 0;
}
