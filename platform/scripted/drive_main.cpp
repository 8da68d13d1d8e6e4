// korvalin-drive SCRIPT: runs the program with the scripted backend; the
// transcript goes to standard output. See docs/driving.md.
#include "platform/platform.h"
#include "platform/scripted/scripted_backend.h"
#include "platform/single_instance.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

// A recording writes a transcript line per file: into a file or a pipe they
// go out 64 KiB at a time. A terminal keeps its line buffering.
constexpr size_t TRANSCRIPT_BUFFER_SIZE = 64 * 1024;

} // namespace

int main(int argc, char** argv) {
    // A file-size limit then makes the write fail, which is told like a full
    // disk, instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    if (argc != 2) {
        fprintf(stderr, "usage: korvalin-drive SCRIPT   (SCRIPT may be - for standard input)\n");
        return 2;
    }
    static char transcript_buffer[TRANSCRIPT_BUFFER_SIZE];
    if (!isatty(STDOUT_FILENO))
        setvbuf(stdout, transcript_buffer, _IOFBF, sizeof transcript_buffer);
    std::stringstream text;
    if (std::string(argv[1]) == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            fprintf(stderr, "korvalin-drive: cannot read the script %s\n", argv[1]);
            return 2;
        }
        text << in.rdbuf();
    }
    try {
        scripted::ScriptedBackend backend(scripted::parse_script(text.str()), stdout);
        layer::set_backend(&backend);
        const HINSTANCE previous = claim_single_instance();
        const int status = WinMain(program_instance(), previous, "", 0);
        if (!previous && backend.actions_left() > 0) {
            fflush(stdout);
            fprintf(stderr, "korvalin-drive: the program ended with %zu script action(s) left\n",
                    backend.actions_left());
            return 2;
        }
        return status;
    } catch (const scripted::ScriptError& e) {
        fflush(stdout);
        fprintf(stderr, "korvalin-drive: %s\n", e.what());
        return 2;
    }
}
