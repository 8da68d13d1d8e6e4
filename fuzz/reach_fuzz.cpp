// Reaching a crafted recorded path in a small tree of a file, a directory, a
// link to it, a dangling link and a FIFO. The work stays linear in the
// path's length; the answer does not change when every "/" is doubled or
// when "/x/.." is appended (both name the same file); a path with a NUL byte
// is never reached.
#include "files/reach_path.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tree, made once in the temporary directory; ends with "/".
const std::string& tree() {
    static const std::string made = [] {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/reach-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        const std::string top = pattern + "/tree/";
        mkdir(top.c_str(), 0755);
        mkdir((top + "dir").c_str(), 0755);
        close(open((top + "file").c_str(), O_WRONLY | O_CREAT, 0644));
        close(open((top + "dir/file2").c_str(), O_WRONLY | O_CREAT, 0644));
        symlink("dir", (top + "link").c_str());
        symlink("nowhere", (top + "dangling").c_str());
        mkfifo((top + "fifo").c_str(), 0644);
        return top;
    }();
    return made;
}

std::string doubled_slashes(const std::string& path) {
    std::string out;
    for (const char c : path) {
        out += c;
        if (c == '/')
            out += '/';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& start = tree();
    const std::string path = start + std::string(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string::npos) {
        const ReachedParent reached = reach_parent(path, start.c_str());
        FUZZ_CHECK(reached.failure != ReachFailure::none && reached.fd < 0, "%s was reached",
                   shown(path).c_str());
        return 0;
    }
    const uint64_t before = reach_steps;
    const Presence presence = recorded_file_present(path, start.c_str());
    const uint64_t steps = reach_steps - before;
    FUZZ_CHECK(steps <= 3 * (path.size() + start.size()) + 16, "%s took %llu steps",
               shown(path).c_str(), static_cast<unsigned long long>(steps));
    const Presence doubled = recorded_file_present(doubled_slashes(path), start.c_str());
    FUZZ_CHECK(doubled == presence, "%s and its doubled slashes differ", shown(path).c_str());
    const Presence climbed = recorded_file_present(path + "/x/..", start.c_str());
    FUZZ_CHECK(climbed == presence, "%s and %s/x/.. differ", shown(path).c_str(),
               shown(path).c_str());
    return 0;
}
