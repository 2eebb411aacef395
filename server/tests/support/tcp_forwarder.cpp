/*
 * Simulates a TCP service that appears late. A background thread waits out the delay, then listens
 * on loopback listen_port. Each accepted client gets a fresh connection to target_port and two
 * pump threads, one copying in each direction. The accept loop polls in 50 ms steps so it notices
 * m_stop. The destructor stops that loop first, then shuts down every recorded socket to wake
 * blocked pumps, joins them, and only then closes the descriptors.
 */
#include "support/tcp_forwarder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantlock::api::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Copies until end-of-file, a receive error or a send that moves fewer bytes than received. It
// then half-closes `to` so its peer sees end-of-file in that direction only. MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE.
void pump(int from, int to) {
    char buffer[16384];
    for (;;) {
        const auto got = ::recv(from, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        if (::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
            break;
        }
    }
    ::shutdown(to, SHUT_WR);
}

} // namespace

DelayedForwarder::DelayedForwarder(std::uint16_t listen_port, std::uint16_t target_port,
                                   std::chrono::milliseconds delay)
    : m_listen_port(listen_port), m_target_port(target_port), m_thread([this, delay] { run(delay); }) {}

DelayedForwarder::~DelayedForwarder() {
    m_stop = true;
    // Joining the accept thread first means no sockets or pumps are added afterwards, so the lists
    // are stable for the steps below.
    m_thread.join();
    {
        const std::lock_guard lock(m_mutex);
        // shutdown makes any recv blocked in a pump return, so the joins below can finish.
        for (const int fd : m_sockets) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto &thread : m_pumps) {
        thread.join();
    }
    // Descriptors are closed only after every pump has ended, so no pump uses a number that has
    // already been reused.
    for (const int fd : m_sockets) {
        ::close(fd);
    }
}

void DelayedForwarder::run(std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    // Sleeps in 10 ms steps so an early destructor does not wait out the whole delay.
    while (!m_stop && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    auto address = loopback(m_listen_port);
    // If bind or listen fails, the thread ends quietly and clients keep being refused.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return;
    }
    while (!m_stop) {
        pollfd entry{listener, POLLIN, 0};
        // A timeout or poll error just rechecks m_stop.
        if (::poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        auto target = loopback(m_target_port);
        // When the target refuses, the accepted client is dropped and the loop goes on.
        if (::connect(server, reinterpret_cast<sockaddr *>(&target), sizeof(target)) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        const std::lock_guard lock(m_mutex);
        m_sockets.push_back(client);
        m_sockets.push_back(server);
        m_pumps.emplace_back([client, server] { pump(client, server); });
        m_pumps.emplace_back([client, server] { pump(server, client); });
    }
    ::close(listener);
}

} // namespace vantlock::api::testing
