/*
 * Makes a file that no one else has open and hands back two descriptors of it, one wrapped in a
 * stdio stream for writing, one for reading. The caller reads through the second with
 * read_changes_at and finally gives it to unlink_changes_file, which closes it. Failures come back
 * as values with their errno.
 */
#include "files/changes_file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

MadeChangesFile refused(ChangesFileRefusal refusal, int error = 0) {
    MadeChangesFile made;
    made.refusal = refusal;
    made.error = error;
    return made;
}

} // namespace

MadeChangesFile make_changes_file(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode))
            return refused(ChangesFileRefusal::link);
        if (!S_ISREG(status.st_mode))
            return refused(ChangesFileRefusal::not_a_file);
        if (status.st_uid != geteuid())
            return refused(ChangesFileRefusal::other_user);
        // ENOENT here means the file vanished after the lstat, which serves as well as removing
        // it.
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return refused(ChangesFileRefusal::system, errno);
    } else if (errno != ENOENT) {
        return refused(ChangesFileRefusal::system, errno);
    }
    // O_EXCL and O_NOFOLLOW refuse whatever was planted since the test above.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return refused(ChangesFileRefusal::system, errno);
    // The file is read back through this second descriptor, never by its
    // name: where others may write into the folder, another file could be
    // renamed into its place.
    const int reader = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // From here the stream owns fd, so closing the stream closes it.
    FILE* stream = reader < 0 ? nullptr : fdopen(fd, "wb");
    if (stream == nullptr) {
        // Saved first, since close and unlink below may overwrite errno.
        const int error = errno;
        if (reader >= 0)
            close(reader);
        close(fd);
        unlink(path.c_str());
        return refused(ChangesFileRefusal::system, error);
    }
    MadeChangesFile made;
    made.stream = stream;
    made.reader = reader;
    return made;
}

bool unlink_changes_file(const std::string& path, int reader, int* error) {
    struct stat ours;
    struct stat there;
    // The still open reader keeps its inode from being freed, so the number cannot have passed to
    // a new file before the two are compared.
    const bool same = fstat(reader, &ours) == 0 && lstat(path.c_str(), &there) == 0 &&
                      ours.st_dev == there.st_dev && ours.st_ino == there.st_ino;
    close(reader);
    if (same && unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = errno;
        return false;
    }
    return true;
}

ssize_t read_changes_at(int fd, void* buffer, size_t size, off_t offset) {
    ssize_t got;
    do {
        // The duplicated descriptor shares its file offset with the stream's; pread leaves that
        // offset alone, where read would move the place of the next write.
        got = pread(fd, buffer, size, offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool descriptor_identity(int fd, FileIdentity* identity) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    *identity = {st.st_dev, st.st_ino};
    return true;
}
