// Which mounts make every call a round trip, read from the mount table.
#include "files/file_system_kind.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The lines vary what stands around the type: none, one or two optional fields before the dash, a
// type with a subtype, and a last line that ends at its type.
const std::string TABLE =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "25 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "31 22 0:45 / /mnt/far rw,nosuid,nodev,relatime shared:7 master:2 - fuse.sshfs "
    "u@host:/srv rw,user_id=0\n"
    "32 22 0:46 /export /mnt/nfs rw - nfs4 server:/export rw,vers=4.2\n"
    "33 22 0:47 / /mnt/odd rw - ext4\n";

TEST(FileSystemKind, TheMountTableNamesEachDevicesType) {
    const struct {
        unsigned major, minor;
        const char* type;
    } cases[] = {
        {254, 1, "ext4"}, {0, 21, "proc"}, {0, 45, "fuse.sshfs"},
        {0, 46, "nfs4"},  {0, 47, "ext4"}, // the last field, with nothing after it
        {0, 4, ""},                        // a minor that only begins another's
        {25, 22, ""},                      // the mount IDs are not the device
    };
    for (const auto& c : cases)
        EXPECT_EQ(mount_type_of(TABLE, c.major, c.minor), c.type) << c.major << ":" << c.minor;
    EXPECT_EQ(mount_type_of("", 0, 45), "");
    // The device matches, but no dash stands between spaces, so the line is skipped and no type
    // comes back.
    EXPECT_EQ(mount_type_of("31 22 0:45 / /x rw no-separator\n", 0, 45), "");
}

TEST(FileSystemKind, FuseAndNetworkFileSystemsAnswerEachCallOverAChannel) {
    for (const char* type : {"fuse", "fuse.sshfs", "fuse.bindfs", "fuseblk", "nfs", "nfs4", "cifs",
                             "smb3", "ceph", "afs"})
        EXPECT_TRUE(round_trip_type(type)) << type;
    // fusectl begins with fuse yet must not match, so a comparison by prefix would fail here; the
    // empty type is no round trip either.
    for (const char* type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "proc", "fusectl", ""})
        EXPECT_FALSE(round_trip_type(type)) << type;
}

TEST(FileSystemKind, ThisProcessesOwnMountsAreFoundInItsTable) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string text((std::istreambuf_iterator<char>(table)),
                           std::istreambuf_iterator<char>());
    struct stat st;
    // stat follows the link /proc/self to a directory of the same proc mount, so st_dev is that
    // mount's device.
    ASSERT_EQ(stat("/proc/self", &st), 0);
    EXPECT_EQ(mount_type_of(text, major(st.st_dev), minor(st.st_dev)), "proc");
    // The table names this device, so the type proc decides and no statfs is made.
    EXPECT_FALSE(each_call_a_round_trip("/proc/self", st.st_dev));
}

} // namespace
