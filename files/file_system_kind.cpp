/*
 * Decides whether a directory's file system answers its calls over a channel. The mount table is
 * read afresh for each query and searched for the device's numbers, and the type found is matched
 * against a list of names. Only when no type is found does a statfs of the directory decide, by
 * its magic number.
 */
#include "files/file_system_kind.h"

#include <cstdio>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

std::string mount_type_of(const std::string& mountinfo, unsigned major, unsigned minor) {
    // A line: ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS [FIELDS...] - TYPE SOURCE ...
    for (size_t at = 0; at < mountinfo.size();) {
        size_t end = mountinfo.find('\n', at);
        if (end == std::string::npos)
            end = mountinfo.size();
        const std::string line = mountinfo.substr(at, end - at);
        at = end + 1;
        unsigned line_major, line_minor;
        // The two mount IDs are skipped and the device is compared as numbers, so 0:4 does not
        // match a line for 0:45.
        if (sscanf(line.c_str(), "%*u %*u %u:%u", &line_major, &line_minor) != 2 ||
            line_major != major || line_minor != minor)
            continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        const size_t type_at = dash + 3;
        // When nothing follows the type, find gives npos and substr cuts the huge count at the
        // line's end.
        return line.substr(type_at, line.find(' ', type_at) - type_at);
    }
    return "";
}

bool round_trip_type(const std::string& type) {
    // fuse.sshfs is cut to fuse, while fusectl has no full stop, stays whole and matches nothing.
    const std::string base = type.substr(0, type.find('.'));
    for (const char* kind :
         {"fuse", "fuseblk", "nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "coda", "afs"})
        if (base == kind)
            return true;
    return false;
}

namespace {

std::string read_mount_table() {
    std::string text;
    FILE* table = fopen("/proc/self/mountinfo", "re");
    if (!table)
        return text;
    char buffer[16384];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, table)) > 0;)
        text.append(buffer, got);
    fclose(table);
    return text;
}

bool round_trip_magic(const char* dir) {
    struct statfs fs;
    // A null dir or a failed statfs counts as no round trip.
    if (!dir || statfs(dir, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x00C36400: // Ceph
    case CODA_SUPER_MAGIC:
    case 0x6B414653: // AFS
        return true;
    default:
        return false;
    }
}

} // namespace

bool each_call_a_round_trip(const char* dir, dev_t device) {
    const std::string type = mount_type_of(read_mount_table(), major(device), minor(device));
    return type.empty() ? round_trip_magic(dir) : round_trip_type(type);
}
