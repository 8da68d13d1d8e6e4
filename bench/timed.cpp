// timed [-o FILE] [-i FILE] COMMAND [ARGS...]: runs one whole process, with its
// standard output to FILE (default /dev/null) and its standard input from FILE
// (default /dev/null), and prints "SECONDS PEAK_RSS_KIB STATUS": its wall-clock
// time, the peak resident memory the kernel counted for it, and its exit status.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* out = "/dev/null";
    const char* in = "/dev/null";
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-' && argv[arg][2] == '\0'; arg += 2) {
        if (argv[arg][1] == 'o')
            out = argv[arg + 1];
        else if (argv[arg][1] == 'i')
            in = argv[arg + 1];
        else
            break;
    }
    if (arg >= argc) {
        fprintf(stderr, "usage: timed [-o FILE] [-i FILE] COMMAND [ARGS...]\n");
        return 2;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int i = open(in, O_RDONLY);
        if (o < 0 || i < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(i, STDIN_FILENO) < 0)
            _exit(127);
        execvp(argv[arg], argv + arg);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        perror("timed");
        return 1;
    }
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    printf("%.6f %ld %d\n", seconds, usage.ru_maxrss,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
