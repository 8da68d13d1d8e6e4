/*
 * Puts a recording script in a program's place on PATH; the script renames its finished record
 * into place, so await_file, polling for that name, never reads half of one.
 */
#include "tests/stand_in.h"

#include "tests/drive_harness.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// It sets PATH itself, as StandInFolder's names only bin. $$ stays the script's own pid inside
// $(...), so out is the script's output, not the substitution's pipe.
const char STAND_IN[] = "#!/bin/sh\n"
                        "PATH=/usr/bin:/bin\n"
                        "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                        "{ printf '%s\\000' \"$@\"; printf '%s\\n' \"$in\" \"$out\"; } "
                        "> \"$RECORD.part\"\n"
                        "mv \"$RECORD.part\" \"$RECORD\"\n";

} // namespace

void install_stand_in(const std::string& path) {
    drive::write_file(path, STAND_IN);
    chmod(path.c_str(), 0755);
}

StandInFolder::StandInFolder(const std::string& root)
    : bin(root + "/bin"), record(root + "/record") {
    mkdir(bin.c_str(), 0755);
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", bin.c_str(), 1);
    setenv("RECORD", record.c_str(), 1);
}

StandInFolder::~StandInFolder() {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("RECORD");
}

std::string await_file(const std::string& path) {
    // 500 tries 10 ms apart: about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        if (access(path.c_str(), F_OK) == 0)
            return drive::read_file(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(" + path + " did not appear)";
}
