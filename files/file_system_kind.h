// Whether a directory is on a file system where every call is a round trip
// (FUSE, network file systems): there the read-ahead runs more threads, since
// they mostly wait, and spares the file system lookups of the same name.
#pragma once

#include <string>
#include <sys/types.h>

// The type of the mount of device major:minor in the text of a mount table
// (/proc/self/mountinfo), or "" when no line is that device's.
std::string mount_type_of(const std::string& mountinfo, unsigned major, unsigned minor);

// Whether a file system of that mount type answers each call over a channel:
// FUSE's ("fuse", "fuse.sshfs", "fuseblk"), NFS, SMB, Ceph, Coda, AFS.
bool round_trip_type(const std::string& type);

// Whether dir, on device, is on such a file system. The mount table tells
// without a call to the file system, which a statfs() would be; the statfs()
// is made only where the table does not name the device.
bool each_call_a_round_trip(const char* dir, dev_t device);
