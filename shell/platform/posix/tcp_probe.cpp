#include "platform/posix/tcp_probe.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vantlock::platform {

namespace {

// Owns one descriptor and closes it on destruction; it can be neither copied nor moved, so the
// descriptor is closed exactly once. A negative value from a failed socket() is held but never
// closed.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket(Socket &&) = delete;
    Socket &operator=(Socket &&) = delete;
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// A negative time left is clamped to 0, so poll returns at once instead of taking -1 as "wait
// forever".
int poll_timeout_ms(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
}

// A non-blocking connect bounded by `timeout`; the socket stays non-blocking.
bool connect_loopback(const Socket &socket, std::uint16_t port, std::chrono::milliseconds timeout) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback a non-blocking connect may succeed immediately.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        return true;
    }
    // EINPROGRESS is the normal outcome of a non-blocking connect; any other error, such as
    // ECONNREFUSED, fails at once.
    if (errno != EINPROGRESS) {
        return false;
    }
    pollfd waiting{.fd = socket.get(), .events = POLLOUT, .revents = 0};
    // The deadline is fixed once, so a poll retried after EINTR waits only for the time left: with
    // 500 ms and an interruption after 200 ms, the next poll waits 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto ready = ::poll(&waiting, 1, poll_timeout_ms(left));
        if (ready > 0) {
            break;
        }
        // errno is looked at only when poll returned -1; 0 means the time ran out.
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
    int socket_error = 0;
    socklen_t length = sizeof socket_error;
    // POLLOUT only says the attempt has finished; SO_ERROR says whether it succeeded, for example
    // ECONNREFUSED when nothing listens.
    return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &socket_error, &length) == 0 && socket_error == 0;
}

} // namespace

bool port_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
    const Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // connect_loopback runs only if the socket was created; the connection closes when `socket`
    // goes out of scope.
    return socket.get() >= 0 && connect_loopback(socket, port, timeout);
}

std::optional<std::string> exchange_once(std::uint16_t port, std::string_view request,
                                         std::chrono::milliseconds connect_timeout,
                                         std::chrono::milliseconds receive_timeout, std::size_t keep) {
    const Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 || !connect_loopback(socket, port, connect_timeout)) {
        return std::nullopt;
    }
    // Blocking mode lets send and recv wait, bounded by the receive time-out set below.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::nullopt;
    }
    // The duration is split for timeval: 1500 ms gives tv_sec 1 and tv_usec 500000. A zero
    // receive_timeout gives a zero timeval, which the socket takes as no time-out at all.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(receive_timeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(receive_timeout - seconds);
    timeval limit{.tv_sec = seconds.count(), .tv_usec = micros.count()};
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        return std::nullopt;
    }
    while (!request.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE in
        // this process.
        const auto sent = ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A send of 0 bytes counts as failure so the loop cannot spin.
        if (sent <= 0) {
            return std::nullopt;
        }
        request.remove_prefix(static_cast<std::size_t>(sent));
    }
    std::string answer;
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto got = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        // Only an orderly close by the peer ends the exchange successfully.
        if (got == 0) {
            return answer;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt; // includes the receive time-out (EAGAIN)
        }
        // Reading goes on past `keep` bytes so the peer can finish and close; the extra bytes are
        // dropped. With keep 10 and 8 kept, a 4096-byte receive adds 2 bytes, and later receives
        // add none.
        const auto room = keep > answer.size() ? keep - answer.size() : 0;
        answer.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
    }
}

} // namespace vantlock::platform
