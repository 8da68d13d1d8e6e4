#include "files/descriptor_room.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>

DescriptorRoom measure_descriptor_room(long reserve) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return {SIZE_MAX, SIZE_MAX};
    long open_now = 0;
    bool counted = false;
    if (DIR* fds = opendir("/proc/self/fd")) {
        // Only a descriptor below the limit takes a place the walk could
        // have; the listing's own is closed again before the walk.
        while (const dirent* e = readdir(fds)) {
            const unsigned long fd = std::strtoul(e->d_name, nullptr, 10);
            if (e->d_name[0] != '.' && fd < limit.rlim_cur &&
                fd != static_cast<unsigned long>(dirfd(fds)))
                ++open_now;
        }
        closedir(fds);
        counted = true;
    } else {
        open_now = reserve;
    }
    const long room = static_cast<long>(limit.rlim_cur) - open_now - reserve;
    return {static_cast<size_t>(std::max(room, 2L)),
            counted ? static_cast<size_t>(std::max(room, 0L)) : 0};
}
