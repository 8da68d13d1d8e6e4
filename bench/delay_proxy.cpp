// delay_proxy LISTEN_PORT TARGET_PORT MICROSECONDS: a TCP proxy on 127.0.0.1
// that holds every byte for MICROSECONDS in each direction before passing it
// on, for benchmarks of a network file system on a slower link than loopback
// (the kernel here has no netem). It prints "ready" once it listens, serves
// every connection on threads of its own, and runs until it is killed.
//
// Each direction is a reader that stamps what it reads with the time it is
// due, and a writer that sends it then: bytes read a moment apart leave a
// moment apart, so the delay adds to each round trip without limiting how
// many are on their way.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

struct Direction {
    int from;
    int to;
    std::chrono::microseconds delay;
    std::mutex lock;
    std::condition_variable filled;
    std::deque<std::pair<Clock::time_point, std::string>> due;
    bool ended = false;
};

void read_side(Direction& d) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(d.from, buffer, sizeof buffer);
        const std::lock_guard<std::mutex> held(d.lock);
        if (n <= 0) {
            d.ended = true;
            d.filled.notify_one();
            return;
        }
        d.due.emplace_back(Clock::now() + d.delay, std::string(buffer, static_cast<size_t>(n)));
        d.filled.notify_one();
    }
}

bool write_all(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void write_side(Direction& d) {
    std::unique_lock<std::mutex> held(d.lock);
    for (;;) {
        d.filled.wait(held, [&] { return !d.due.empty() || d.ended; });
        if (d.due.empty()) {
            shutdown(d.to, SHUT_WR);
            return;
        }
        auto [when, bytes] = std::move(d.due.front());
        d.due.pop_front();
        held.unlock();
        std::this_thread::sleep_until(when);
        const bool sent = write_all(d.to, bytes);
        held.lock();
        if (!sent) {
            shutdown(d.from, SHUT_RD);
            d.due.clear();
        }
    }
}

void no_delay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void serve(int client, int target_port, std::chrono::microseconds delay) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(target_port);
    if (server < 0 ||
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        perror("delay_proxy: connect");
        close(client);
        if (server >= 0)
            close(server);
        return;
    }
    no_delay(client);
    no_delay(server);
    Direction up{client, server, delay, {}, {}, {}};
    Direction down{server, client, delay, {}, {}, {}};
    std::thread threads[] = {
        std::thread(read_side, std::ref(up)), std::thread(write_side, std::ref(up)),
        std::thread(read_side, std::ref(down)), std::thread(write_side, std::ref(down))};
    for (std::thread& t : threads)
        t.join();
    close(client);
    close(server);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: delay_proxy LISTEN_PORT TARGET_PORT MICROSECONDS\n");
        return 2;
    }
    const int listen_port = atoi(argv[1]);
    const int target_port = atoi(argv[2]);
    const std::chrono::microseconds delay(atol(argv[3]));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(listen_port);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        perror("delay_proxy: listen");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::thread(serve, client, target_port, delay).detach();
    }
}
