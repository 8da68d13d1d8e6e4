// make_tree DIR [FILES]: a seeded tree of small files (0 to 8 KiB, about 15
// per directory, 4 levels deep) for the recording benchmark. The same
// arguments always give the same tree.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::mt19937 rng(20261222);

void write_file(const std::string& path, size_t size) {
    static std::vector<char> data;
    data.resize(size);
    for (char& c : data)
        c = static_cast<char>(rng());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, size, f) != size || fclose(f) != 0) {
        perror(path.c_str());
        exit(1);
    }
}

long files_left;

void fill(const std::string& dir, int level) {
    const int files = 10 + static_cast<int>(rng() % 8);
    for (int i = 0; i < files && files_left > 0; ++i, --files_left)
        write_file(dir + "/file" + std::to_string(i) + ".dat", rng() % 8193);
    if (level == 4)
        return;
    for (int d = 0; d < 9; ++d) {
        const std::string sub = dir + "/dir" + std::to_string(d);
        mkdir(sub.c_str(), 0755);
        fill(sub, level + 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: make_tree DIR [FILES]\n");
        return 2;
    }
    files_left = argc > 2 ? atol(argv[2]) : 100000;
    mkdir(argv[1], 0755);
    fill(argv[1], 1);
    // Whatever the branching left over goes into the start directory.
    for (int i = 0; files_left > 0; ++i, --files_left)
        write_file(std::string(argv[1]) + "/extra" + std::to_string(i) + ".dat", rng() % 8193);
    return 0;
}
