// korvalin-cli: RECORD 1 and COMPARE to 1 from a terminal or a script. See
// korvalin-cli --help and resources/package/korvalin-cli.1.
#include "platform/platform.h"

#include <csignal>

int main(int argc, char** argv) {
    // A file-size limit then makes the write fail, which is told like a full
    // disk, instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    return ConsoleMain(argc, argv);
}
