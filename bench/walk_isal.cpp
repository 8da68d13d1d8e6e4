// walk_isal DIR/ OUT: the peer of a recording with CRC-32: one process that
// walks the tree and writes each regular file's path, CRC-32, time and size,
// reading each file with read() in 64 KiB blocks through ISA-L's
// crc32_gzip_refl().
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FILE* out;

void walk(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    static unsigned char block[1 << 16];
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string path = dir + e->d_name;
        if (S_ISDIR(st.st_mode)) {
            walk(path + "/");
        } else if (S_ISREG(st.st_mode)) {
            uint32_t crc = 0;
            const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW);
            ssize_t n;
            while (fd >= 0 && (n = read(fd, block, sizeof block)) > 0)
                crc = crc32_gzip_refl(crc, block, static_cast<uint64_t>(n));
            if (fd >= 0)
                close(fd);
            fprintf(out, "%s %u %ld %lld\n", path.c_str(), crc, static_cast<long>(st.st_mtime),
                    static_cast<long long>(st.st_size));
        }
    }
    closedir(d);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: walk_isal DIR/ OUT\n");
        return 2;
    }
    out = fopen(argv[2], "w");
    if (!out)
        return 1;
    walk(argv[1]);
    return fclose(out) == 0 ? 0 : 1;
}
