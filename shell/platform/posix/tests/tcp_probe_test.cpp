/*
 * Exercises port_accepts and exchange_once against real loopback sockets. Listener lets the kernel
 * pick a free port and closes it when it goes out of scope, so a test can check a port that was
 * just listening and now refuses. The exchange test runs a server thread that reads the request up
 * to the blank line and replies with a long answer. That shows the whole request is sent and only
 * the start of the reply is kept. A listener that never accepts shows that the receive time-out
 * ends the wait.
 */
#include "platform/posix/tcp_probe.hpp"

#include <arpa/inet.h>
#include <array>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantlock::platform {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port; closed with the object.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left at 0 so bind picks a free one; getsockname then reads it back in
        // network byte order, and ntohs converts it.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    Listener(Listener &&) = delete;
    Listener &operator=(Listener &&) = delete;
    ~Listener() { ::close(fd); }
};

TEST(PortProbe, TrueOnlyWhileSomethingListens) {
    std::uint16_t port = 0;
    {
        const Listener listener;
        port = listener.port;
        EXPECT_TRUE(port_accepts(port, 400ms));
    }
    // The listener closed at the brace above, so connecting to the same port is now refused.
    EXPECT_FALSE(port_accepts(port, 400ms));
}

TEST(Exchange, SendsWholeRequestAndKeepsTheStartOfTheAnswer) {
    const Listener listener;
    std::string received;
    std::thread server([&] {
        const int client = ::accept(listener.fd, nullptr, nullptr);
        std::array<char, 256> buffer{};
        // Reads until the header terminator, so the whole request is captured even when it arrives
        // in several pieces.
        while (received.find("\r\n\r\n") == std::string::npos) {
            const auto got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;
            }
            received.append(buffer.data(), static_cast<std::size_t>(got));
        }
        // A 100000-byte body after the status line; with a limit of 12 the caller keeps only
        // "HTTP/1.1 200", which is 12 characters.
        const std::string answer = "HTTP/1.1 200 OK\r\n\r\n" + std::string(100000, 'x');
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
    });
    const auto answer = exchange_once(listener.port, "PING / HTTP/1.0\r\n\r\n", 800ms, 3000ms, 12);
    server.join();
    EXPECT_EQ(received, "PING / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer, "HTTP/1.1 200");
}

TEST(Exchange, NothingWhenRefusedOrTheAnswerNeverEnds) {
    std::uint16_t closed_port = 0;
    {
        const Listener listener;
        closed_port = listener.port;
    }
    EXPECT_EQ(exchange_once(closed_port, "x", 800ms, 300ms, 12), std::nullopt);

    // Accepted by the kernel, never answered: the receive time-out ends the wait.
    const Listener silent;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange_once(silent.port, "x", 800ms, 300ms, 12), std::nullopt);
    // The kernel completes the connection from the listen backlog even though accept is never
    // called; finishing well under 10 s shows that the 300 ms receive time-out ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

} // namespace
} // namespace vantlock::platform
