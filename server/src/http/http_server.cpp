// The one file that includes the HTTP library. The packaged cpp-httplib 0.11 has fixed compile-time
// settings and a few traps; each mitigation below says which one it answers.
#include "http/http_server.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"
#include "http/api_error.hpp"
#include "http/dispatcher.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantlock::api {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long and how much a refused client may go on sending before the connection is cut.
constexpr auto kLingerTime = milliseconds(2000);
constexpr int kListenBacklog = 1024;
// How long a worker waits for the next request of a connection it just answered before handing the
// connection back to the reception stage: a page's burst of requests, or a steady stream, stays on one
// worker without the trip through the reception thread; a connection that falls silent costs its worker this
// long at most, and a slow one cannot stretch it (the wait does not restart with each byte).
constexpr auto kFollowUpWait = milliseconds(20);
constexpr std::size_t kLingerBytes = std::size_t{512} * 1024 * 1024;

// Set by a handler running on this worker thread when the connection must not carry another request
// (a body was left unread).
thread_local bool t_close_connection = false;

// Handed from the pre-routing step to the body handler, which httplib runs next on the same thread.
struct PendingRequest {
    std::unique_ptr<RequestContext> ctx;
    BodyPlan plan;
    Clock::time_point started;
};
thread_local std::optional<PendingRequest> t_pending;

// Readable (data or end of stream) or writable within `timeout`.
bool wait_for(int fd, short events, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::max<long long>(0, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

ssize_t receive(int fd, char *data, std::size_t size) {
    for (;;) {
        const auto got = ::recv(fd, data, size, 0);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

void address_of(int fd, bool peer, std::string &ip, int &port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) {
        return;
    }
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size());
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text.data(), text.size());
        port = ntohs(in6->sin6_port);
    }
    ip = text.data();
}

// The connection's byte stream for one request. It starts with what the reception stage already read (the
// whole head, and small bodies whole), and hands back whatever it read past the request, so pipelined bytes
// stay with the connection. Every read also honours an overall deadline: a body that trickles in cannot keep
// a worker longer than its size warrants.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string preloaded, Clock::time_point deadline, milliseconds read_timeout,
                     milliseconds write_timeout)
        : m_fd(fd), m_preloaded(std::move(preloaded)), m_deadline(deadline), m_read_timeout(read_timeout),
          m_write_timeout(write_timeout) {}

    bool is_readable() const override { return has_buffered() || wait_for(m_fd, POLLIN, read_wait()); }
    bool is_writable() const override { return wait_for(m_fd, POLLOUT, m_write_timeout); }

    ssize_t read(char *ptr, size_t size) override {
        if (m_preloaded_offset < m_preloaded.size()) {
            const auto count = std::min(size, m_preloaded.size() - m_preloaded_offset);
            std::memcpy(ptr, m_preloaded.data() + m_preloaded_offset, count);
            m_preloaded_offset += count;
            return static_cast<ssize_t>(count);
        }
        if (has_buffered()) {
            return take(ptr, size);
        }
        if (!wait_for(m_fd, POLLIN, read_wait())) {
            return -1;
        }
        if (size >= m_buffer.size()) {
            return receive(m_fd, ptr, size);
        }
        const auto got = receive(m_fd, m_buffer.data(), m_buffer.size());
        if (got <= 0) {
            return got;
        }
        m_offset = 0;
        m_size = static_cast<std::size_t>(got);
        return take(ptr, size);
    }

    ssize_t write(const char *ptr, size_t size) override {
        if (!wait_for(m_fd, POLLOUT, m_write_timeout)) {
            return -1;
        }
        for (;;) {
            const auto sent = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
            if (sent >= 0 || errno != EINTR) {
                return sent;
            }
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address_of(m_fd, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address_of(m_fd, false, ip, port); }
    socket_t socket() const override { return m_fd; }

    bool has_buffered() const { return m_preloaded_offset < m_preloaded.size() || m_offset < m_size; }

    // What was read but not used: the start of the next request.
    std::string leftover() const {
        return m_preloaded.substr(std::min(m_preloaded_offset, m_preloaded.size())) +
               std::string(m_buffer.data() + m_offset, m_size - m_offset);
    }

private:
    milliseconds read_wait() const {
        const auto left = std::chrono::duration_cast<milliseconds>(m_deadline - Clock::now());
        return std::max(milliseconds(0), std::min(left, m_read_timeout));
    }

    ssize_t take(char *ptr, std::size_t size) {
        const auto count = std::min(size, m_size - m_offset);
        std::memcpy(ptr, m_buffer.data() + m_offset, count);
        m_offset += count;
        return static_cast<ssize_t>(count);
    }

    int m_fd;
    std::string m_preloaded;
    std::size_t m_preloaded_offset = 0;
    Clock::time_point m_deadline;
    milliseconds m_read_timeout;
    milliseconds m_write_timeout;
    std::array<char, 16384> m_buffer{};
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
};

// What the reception stage makes of the bytes a connection has sent so far.
struct HeadScan {
    enum class State { Partial, Complete, TooLarge } state = State::Partial;
    std::size_t head_end = 0;                 // index just past the blank line
    std::optional<unsigned long long> length; // Content-Length, when given and valid
    bool chunked = false;
};

HeadScan scan_head(std::string_view bytes, std::size_t max_head) {
    HeadScan scan;
    // Blank lines before a request line are allowed and skipped by the parser.
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        scan.state = bytes.size() > max_head ? HeadScan::State::TooLarge : HeadScan::State::Partial;
        return scan;
    }
    if (end + 4 > max_head + 4) {
        scan.state = HeadScan::State::TooLarge;
        return scan;
    }
    scan.state = HeadScan::State::Complete;
    scan.head_end = end + 4;
    auto rest = bytes.substr(0, end);
    while (!rest.empty()) {
        const auto line_end = rest.find("\r\n");
        const auto line = rest.substr(0, line_end);
        rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto name = trim(line.substr(0, colon));
        const auto value = trim(line.substr(colon + 1));
        if (iequals(name, "Content-Length")) {
            scan.length = parse_unsigned(value);
        } else if (iequals(name, "Transfer-Encoding")) {
            scan.chunked = true;
        }
    }
    return scan;
}

// Whether what arrived is a whole request for a worker: the head, and the body too when it is small enough to
// be read before a worker takes the request. A larger body is the worker's to read.
bool whole_request(const HeadScan &scan, std::size_t arrived, std::size_t buffered_body_limit) {
    if (scan.state != HeadScan::State::Complete) {
        return false;
    }
    const bool small_body = !scan.chunked && scan.length && *scan.length <= buffered_body_limit;
    return !small_body || arrived >= scan.head_end + *scan.length;
}

// A small fixed answer written straight to a connection that never got as far as a request.
void answer_and_close(int fd, int status, std::string_view code, std::string_view message) {
    const auto body = ApiError(status, std::string(code), std::string(message)).to_response().body;
    const auto text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(status_text(status)) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

namespace http_detail {

// A fixed set of threads that serve requests whose head (and small body) has fully arrived.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads) {
        for (std::size_t i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    WorkerPool(WorkerPool &&) = delete;
    WorkerPool &operator=(WorkerPool &&) = delete;
    ~WorkerPool() { stop(); }

    void post(std::function<void()> task) {
        {
            const std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

    // Runs what is queued, then ends the threads.
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto &thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        m_threads.clear();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
                if (m_tasks.empty()) {
                    return;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// A connection that has no worker: waiting for its first request, between requests, or while its request
// head (and a small body) arrives.
struct HeldConnection {
    int fd = -1;
    std::string peer;
    std::string bytes;
    std::size_t served = 0; // requests answered on it so far
    Clock::time_point deadline;
    bool receiving = false;             // some of a request has arrived: the head deadline runs
    unsigned long long body_length = 0; // of the request that made it ready for a worker
};

// One thread that watches every connection without a worker and hands a connection to the pool once a
// whole request head, and a body small enough to buffer, is there. However slowly a client sends, or
// however long it stays silent, it costs no worker, only a file descriptor, until the deadline of the stage
// it is in: an idle connection the keep-alive time, a request head (however it trickles) the head time from
// its first byte.
class Reception {
public:
    using Ready = std::function<void(HeldConnection)>;

    Reception(const HttpSettings &settings, Ready ready) : m_settings(settings), m_ready(std::move(ready)) {
        if (::pipe2(m_wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::runtime_error("could not make the reception's wake-up pipe");
        }
        m_thread = std::thread([this] { loop(); });
    }
    Reception(const Reception &) = delete;
    Reception &operator=(const Reception &) = delete;
    Reception(Reception &&) = delete;
    Reception &operator=(Reception &&) = delete;
    ~Reception() {
        stop();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    // A connection to watch: a new one (no bytes), or one whose request was answered, with what was read
    // past that request.
    void hold(int fd, std::string bytes, std::size_t served, std::string peer) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_stopping) {
                m_incoming.push_back(HeldConnection{fd, std::move(peer), std::move(bytes), served, {}, false});
                fd = -1;
            }
        }
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            return;
        }
        wake();
    }

    // Closes every connection it holds; later ones are closed as they come.
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
            m_stopping = true;
        }
        wake();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void wake() {
        const char byte = 1;
        (void)!::write(m_wake[1], &byte, 1);
    }

    void count_down(const std::string &peer) {
        if (auto found = m_per_peer.find(peer); found != m_per_peer.end() && --found->second == 0) {
            m_per_peer.erase(found);
        }
    }

    void close_held(HeldConnection &connection) {
        count_down(connection.peer);
        ::shutdown(connection.fd, SHUT_RDWR);
        ::close(connection.fd);
        connection.fd = -1;
    }

    // Takes in the connections handed over since the last turn; false when stopping.
    bool take_incoming(std::vector<HeldConnection> &held) {
        std::vector<HeldConnection> incoming;
        bool stopping = false;
        {
            const std::lock_guard lock(m_mutex);
            incoming.swap(m_incoming);
            stopping = m_stopping;
        }
        const auto now = Clock::now();
        for (auto &connection : incoming) {
            auto &count = m_per_peer[connection.peer];
            ++count;
            if (stopping) {
                close_held(connection);
                continue;
            }
            if (connection.served == 0 && connection.bytes.empty() &&
                (held.size() >= m_settings.max_connections || count > m_settings.max_connections_per_client)) {
                answer_and_close(connection.fd, 503, "too_many_connections",
                                 "Too many connections are open; try again in a moment.");
                close_held(connection);
                continue;
            }
            connection.receiving = !connection.bytes.empty();
            connection.deadline = now + (connection.receiving ? m_settings.head_timeout : m_settings.keep_alive);
            held.push_back(std::move(connection));
            if (held.back().receiving) {
                advance(held.back(), now); // a pipelined request may be there whole already
            }
        }
        return !stopping;
    }

    // After new bytes: hand the connection on when its request is there, refuse it when it cannot be.
    void advance(HeldConnection &connection, Clock::time_point now) {
        const auto scan = scan_head(connection.bytes, m_settings.max_head);
        if (scan.state == HeadScan::State::TooLarge) {
            answer_and_close(connection.fd, 431, "header_too_large", "The request head is too large.");
            close_held(connection);
            return;
        }
        if (scan.state == HeadScan::State::Partial) {
            return;
        }
        if (!whole_request(scan, connection.bytes.size(), m_settings.buffered_body_limit)) {
            if (!connection.receiving) {
                connection.receiving = true;
                connection.deadline = now + m_settings.head_timeout;
            }
            return; // the body is still on its way, and costs no worker either
        }
        count_down(connection.peer);
        connection.body_length = scan.length.value_or(0);
        HeldConnection handed = std::move(connection);
        connection.fd = -1;
        m_ready(std::move(handed));
    }

    void loop() {
        std::vector<HeldConnection> held;
        std::vector<pollfd> watched;
        std::array<char, 65536> chunk{};
        while (take_incoming(held)) {
            const auto now = Clock::now();
            auto next_deadline = now + std::chrono::seconds(60);
            for (auto &connection : held) {
                if (connection.fd >= 0 && connection.deadline <= now) {
                    if (connection.receiving) {
                        answer_and_close(connection.fd, 408, "request_timeout", "The request did not arrive in time.");
                    }
                    close_held(connection);
                }
            }
            std::erase_if(held, [](const HeldConnection &connection) { return connection.fd < 0; });
            watched.clear();
            watched.push_back({m_wake[0], POLLIN, 0});
            for (const auto &connection : held) {
                next_deadline = std::min(next_deadline, connection.deadline);
                watched.push_back({connection.fd, POLLIN, 0});
            }
            const auto wait = std::chrono::ceil<milliseconds>(next_deadline - now).count();
            const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0)));
            if (ready < 0) {
                if (errno != EINTR) {
                    log_error(std::string("reception: poll failed: ") + std::strerror(errno));
                    std::this_thread::sleep_for(milliseconds(50));
                }
                continue;
            }
            if (watched[0].revents != 0) {
                while (::read(m_wake[0], chunk.data(), chunk.size()) > 0) {
                }
            }
            const auto turn = Clock::now();
            // `held` and `watched[1..]` are in the same order.
            for (std::size_t i = 1; i < watched.size(); ++i) {
                auto &connection = held[i - 1];
                if (watched[i].revents == 0 || connection.fd < 0) {
                    continue;
                }
                const auto got = ::recv(connection.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    continue;
                }
                if (got <= 0) {
                    close_held(connection); // the client went away
                    continue;
                }
                if (!connection.receiving) {
                    connection.receiving = true;
                    connection.deadline = turn + m_settings.head_timeout;
                }
                connection.bytes.append(chunk.data(), static_cast<std::size_t>(got));
                advance(connection, turn);
            }
            std::erase_if(held, [](const HeldConnection &connection) { return connection.fd < 0; });
        }
        for (auto &connection : held) {
            close_held(connection);
        }
        std::vector<HeldConnection> late;
        {
            const std::lock_guard lock(m_mutex);
            late.swap(m_incoming);
        }
        for (auto &connection : late) {
            ::shutdown(connection.fd, SHUT_RDWR);
            ::close(connection.fd);
        }
    }

    const HttpSettings &m_settings;
    Ready m_ready;
    std::array<int, 2> m_wake{-1, -1};
    std::mutex m_mutex;
    std::vector<HeldConnection> m_incoming;
    bool m_stopping = false;
    std::map<std::string, std::size_t> m_per_peer; // the reception thread's own
    std::thread m_thread;
};

// httplib::Server with our own connection handling. The library's loop gives each connection a worker for
// its whole life, so a few slow or silent clients hold every worker; it also cannot close a connection on a
// handler's request (an unread body over its 4 KiB read buffer would be parsed as the next request), cannot
// wake idle keep-alive connections at shutdown, and drops read-ahead bytes between requests. Here the
// library's accept loop only hands each new connection to the reception stage (the per-connection step is a
// private virtual; overriding it is allowed), and a worker of our own pool serves one request at a time.
class ConnectionServer final : public httplib::Server {
public:
    explicit ConnectionServer(const HttpSettings &settings)
        : m_settings(settings), m_workers(static_cast<std::size_t>(std::max(2, settings.threads))),
          m_reception(m_settings, [this](HeldConnection connection) {
              m_workers.post([this, connection = std::move(connection)]() mutable { serve(std::move(connection)); });
          }) {}

    // New connections are closed at once from now on, and so are those waiting between requests.
    void begin_stop() {
        m_stopping = true;
        m_reception.stop();
        const std::lock_guard lock(m_mutex);
        for (const int fd : m_sockets) {
            ::shutdown(fd, SHUT_RD);
        }
    }

    // After the accept loop has ended: lets the requests in progress finish.
    void finish_stop() { m_workers.stop(); }

private:
    bool process_and_close_socket(socket_t sock) override {
        std::string peer;
        int port = 0;
        address_of(sock, true, peer, port);
        m_reception.hold(sock, {}, 0, std::move(peer));
        return true;
    }

    void track(int fd) {
        const std::lock_guard lock(m_mutex);
        m_sockets.insert(fd);
    }

    void untrack(int fd) {
        const std::lock_guard lock(m_mutex);
        m_sockets.erase(fd);
    }

    static void close_connection(int fd) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    // Closing a socket with unread input makes the kernel send a reset, and a client still sending its
    // body then loses the answer it was about to read (a 413, say). Stop writing, and read and drop what
    // the client still sends for a short while, so that the answer arrives.
    static void linger(int fd) {
        ::shutdown(fd, SHUT_WR);
        const auto deadline = Clock::now() + kLingerTime;
        std::array<char, 65536> sink{};
        std::size_t dropped = 0;
        while (dropped < kLingerBytes) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !wait_for(fd, POLLIN, left)) {
                return;
            }
            const auto got = receive(fd, sink.data(), sink.size());
            if (got <= 0) {
                return;
            }
            dropped += static_cast<std::size_t>(got);
        }
    }

    // The next request of a busy connection, when it follows at once: serving it on this worker saves the
    // trip through the reception stage. Anything slower goes back there.
    bool next_request_follows(HeldConnection &connection) const {
        const int fd = connection.fd;
        auto &bytes = connection.bytes;
        std::array<char, 16384> chunk{};
        const auto deadline = Clock::now() + kFollowUpWait;
        for (;;) {
            const auto scan = scan_head(bytes, m_settings.max_head);
            if (whole_request(scan, bytes.size(), m_settings.buffered_body_limit)) {
                connection.body_length = scan.length.value_or(0);
                return true;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() < 0 || !wait_for(fd, POLLIN, left)) {
                return false;
            }
            const auto got = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (got <= 0) {
                return false; // end of stream or an error: the reception stage closes it
            }
            bytes.append(chunk.data(), static_cast<std::size_t>(got));
            if (bytes.size() > m_settings.max_head + m_settings.buffered_body_limit) {
                return false;
            }
        }
    }

    // Requests of a connection whose head has arrived, one after the other while they follow at once; then
    // the connection goes back to the reception stage, or is closed.
    void serve(HeldConnection connection) {
        const int fd = connection.fd;
        track(fd);
        for (;;) {
            if (m_stopping) {
                untrack(fd);
                close_connection(fd);
                return;
            }
            // A body read by the worker gets time in proportion to its size, never without end.
            const auto body_time =
                milliseconds(connection.body_length * 1000 / std::max<std::size_t>(1, m_settings.min_body_rate));
            const auto deadline = Clock::now() + m_settings.head_timeout + body_time;
            ConnectionStream stream(fd, std::move(connection.bytes), deadline, m_settings.read_timeout,
                                    m_settings.write_timeout);
            const bool last = connection.served + 1 >= std::max<std::size_t>(1, m_settings.keep_alive_max_requests);
            t_close_connection = false;
            bool connection_closed = false; // the request asked for "Connection: close"
            const bool ok = process_request(stream, last, connection_closed, nullptr);
            t_pending.reset();
            if (t_close_connection) {
                if (!m_stopping) {
                    linger(fd);
                }
                untrack(fd);
                close_connection(fd);
                return;
            }
            if (!ok || connection_closed || last || m_stopping) {
                untrack(fd);
                close_connection(fd);
                return;
            }
            connection.served += 1;
            connection.bytes = stream.leftover();
            if (!next_request_follows(connection)) {
                break;
            }
        }
        untrack(fd);
        m_reception.hold(fd, std::move(connection.bytes), connection.served, std::move(connection.peer));
    }

    const HttpSettings &m_settings;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::set<int> m_sockets;
    WorkerPool m_workers;
    Reception m_reception;
};

} // namespace http_detail

namespace {

// Streams multipart parts: file parts to files in the upload folder, other parts into memory.
class MultipartSink {
public:
    MultipartSink(RequestContext &ctx, const HttpSettings &settings, std::size_t limit)
        : m_ctx(ctx), m_settings(settings), m_limit(limit) {}
    MultipartSink(const MultipartSink &) = delete;
    MultipartSink &operator=(const MultipartSink &) = delete;
    MultipartSink(MultipartSink &&) = delete;
    MultipartSink &operator=(MultipartSink &&) = delete;
    ~MultipartSink() { close_file(); }

    bool begin(const httplib::MultipartFormData &part) {
        close_file();
        if (part.filename.empty()) {
            m_ctx.form_fields.emplace_back(part.name, "");
            m_target = Target::Field;
            return true;
        }
        auto pattern = (m_settings.upload_dir / "upload-XXXXXX").string();
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0) {
            fail(500, "upload_failed", "The server could not store the upload.");
            return false;
        }
        m_ctx.files.push_back(UploadedFile{part.name, part.filename, part.content_type, pattern, 0});
        m_target = Target::File;
        return true;
    }

    bool data(const char *bytes, std::size_t size) {
        m_total += size;
        if (m_total > m_limit) {
            fail(413, "payload_too_large",
                 "The upload is larger than the " + std::to_string(m_limit) + " bytes allowed.");
            return false;
        }
        if (m_target == Target::Field) {
            auto &value = m_ctx.form_fields.back().second;
            if (value.size() + size > m_settings.form_field_limit) {
                fail(413, "payload_too_large",
                     "A form field is larger than the " + std::to_string(m_settings.form_field_limit) +
                         " bytes allowed.");
                return false;
            }
            value.append(bytes, size);
            return true;
        }
        if (m_target != Target::File) {
            fail(400, "invalid_upload", "The multipart body is malformed.");
            return false;
        }
        while (size > 0) {
            const auto written = ::write(m_fd, bytes, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                fail(500, "upload_failed", "The server could not store the upload.");
                return false;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
            m_ctx.files.back().size += static_cast<std::uint64_t>(written);
        }
        return true;
    }

    const std::optional<ApiError> &error() const { return m_error; }

private:
    enum class Target { None, Field, File };

    void fail(int status, std::string code, std::string message) {
        if (!m_error) {
            m_error.emplace(status, std::move(code), std::move(message));
        }
    }

    void close_file() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    RequestContext &m_ctx;
    const HttpSettings &m_settings;
    std::size_t m_limit;
    std::uint64_t m_total = 0;
    int m_fd = -1;
    Target m_target = Target::None;
    std::optional<ApiError> m_error;
};

// The library writes "Connection: close" only when the request asked for it; the request object is a
// local of the library's request loop (not const), so rewriting the field there is sound.
void mark_closing(const httplib::Request &req) {
    t_close_connection = true;
    auto &mutable_request = const_cast<httplib::Request &>(req); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    mutable_request.headers.erase("Connection");
    mutable_request.headers.emplace("Connection", "close");
}

void send(const Response &response, const httplib::Request &req, httplib::Response &res) {
    res.status = response.status;
    for (const auto &[name, value] : response.headers.fields()) {
        res.set_header(name, value);
    }
    if (!response.file.empty()) {
        auto stream = std::make_shared<std::ifstream>(response.file, std::ios::binary);
        if (response.remove_file) {
            std::error_code ignored;
            std::filesystem::remove(response.file, ignored);
        }
        if (*stream) {
            res.set_content_provider(static_cast<std::size_t>(response.file_size), response.content_type,
                                     [stream](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                         std::array<char, 65536> chunk{};
                                         stream->clear();
                                         stream->seekg(static_cast<std::streamoff>(offset));
                                         stream->read(chunk.data(),
                                                      static_cast<std::streamsize>(std::min(length, chunk.size())));
                                         const auto got = stream->gcount();
                                         if (got <= 0) {
                                             return false;
                                         }
                                         return sink.write(chunk.data(), static_cast<std::size_t>(got));
                                     });
        } else {
            const auto missing = ApiError::not_found("not_found", "The file is no longer available.").to_response();
            res.status = missing.status;
            res.set_content(missing.body, missing.content_type);
        }
    } else if (!response.body.empty()) {
        res.set_content(response.body, response.content_type);
    }
    if (response.close_connection) {
        mark_closing(req);
    }
}

std::unique_ptr<RequestContext> context_from(const httplib::Request &req, Method method) {
    auto ctx = std::make_unique<RequestContext>();
    ctx->method = method;
    ctx->target = req.target;
    for (const auto &[name, value] : req.headers) {
        ctx->headers.add(name, value);
    }
    ctx->remote_address = req.remote_addr;
    return ctx;
}

bool quiet_path(std::string_view target) {
    return target.starts_with("/ze-vuv/health");
}

void log_access(std::string_view method, std::string_view target, int status, Clock::time_point started) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    const auto path = target.substr(0, target.find('?')); // query strings can carry codes: keep them out
    auto line = std::string(method) + " " + std::string(path) + " -> " + std::to_string(status) + " (" +
                std::to_string(micros / 1000) + "." + std::to_string((micros % 1000) / 100) + " ms)";
    if (quiet_path(target)) {
        log_debug(line);
    } else {
        log_info(line);
    }
}

// Every method's requests reach the server through the pre-routing step; only bodies left to read go on
// to the library's routing, which then sees a single catch-all pattern per method instead of a regex list.
constexpr const char *kAnyPath = "[\\s\\S]*";

} // namespace

struct HttpServer::Impl {
    Impl(HttpSettings s, const Dispatcher &d) : settings(std::move(s)), dispatcher(d), server(settings) {}

    void configure();
    httplib::Server::HandlerResponse pre_route(const httplib::Request &req, httplib::Response &res);
    void read_body(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);

    HttpSettings settings;
    const Dispatcher &dispatcher;
    http_detail::ConnectionServer server;
    std::thread thread;
    std::atomic<bool> listen_done{false};
    int listen_socket = -1;
};

void HttpServer::Impl::configure() {
    // The library's own pool only hands each new connection to the reception stage; requests are served by
    // the adapter's pool of `settings.threads`. The library takes ownership of the queue it is handed.
    server.new_task_queue = [] { return new httplib::ThreadPool(2); }; // NOLINT(cppcoreguidelines-owning-memory)
    // The library's default adds SO_REUSEPORT, with which a second server silently shares the port.
    server.set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listen_socket = sock;
    });
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(settings.keep_alive.count());
    server.set_keep_alive_max_count(settings.keep_alive_max_requests);
    server.set_read_timeout(settings.read_timeout.count());
    server.set_write_timeout(settings.write_timeout.count());
    server.set_payload_max_length(settings.max_payload);

    server.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return pre_route(req, res); });
    const auto body_handler = [this](const httplib::Request &req, httplib::Response &res,
                                     const httplib::ContentReader &reader) { read_body(req, res, reader); };
    server.Post(kAnyPath, body_handler);
    server.Put(kAnyPath, body_handler);
    server.Patch(kAnyPath, body_handler);
    server.Delete(kAnyPath, body_handler);

    // Answers the library makes itself (a malformed request line, an over-long URI): JSON like ours, and
    // the connection is not reused, since the stream may be out of step.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const auto *const code = res.status == 404   ? "not_found"
                                     : res.status == 413 ? "payload_too_large"
                                                         : "bad_request";
            const auto error = ApiError(res.status, code, std::string(status_text(res.status)) + ".").to_response();
            res.set_content(error.body, error.content_type);
            mark_closing(req);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Without this the library puts an exception's text into a response header.
    server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, const std::exception_ptr &ep) {
        try {
            if (ep) {
                std::rethrow_exception(ep);
            }
        } catch (const std::exception &error) {
            log_error("unhandled exception in " + req.method + " " + req.path + ": " + error.what());
        } catch (...) {
            log_error("unhandled exception in " + req.method + " " + req.path);
        }
        const auto error = ApiError(500, "server_error", "Something went wrong on the server.").to_response();
        res.status = 500;
        res.headers.clear();
        res.set_content(error.body, error.content_type);
        mark_closing(req);
    });
}

httplib::Server::HandlerResponse HttpServer::Impl::pre_route(const httplib::Request &req, httplib::Response &res) {
    const auto started = Clock::now();
    t_pending.reset();
    const auto method = parse_method(req.method);
    if (!method) {
        auto error = ApiError(405, "method_not_allowed", req.method + " is not supported.").to_response();
        error.headers.set("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
        error.close_connection = true;
        send(error, req, res);
        log_access(req.method, req.target, error.status, started);
        return httplib::Server::HandlerResponse::Handled;
    }
    auto ctx = context_from(req, *method);
    BodyPlan plan;
    std::optional<Response> answer;
    try {
        answer = dispatcher.admit(*ctx, plan);
        if (!answer && plan.read == BodyRead::None) {
            answer = dispatcher.handle(*ctx);
            if (plan.close_after) {
                answer->close_connection = true;
            }
        }
    } catch (const std::exception &error) {
        log_error("request " + req.method + " " + req.path + " failed before its handler: " + error.what());
        answer =
            ApiError(500, "server_error", "Something went wrong on the server.").closing_connection().to_response();
    }
    if (answer) {
        send(*answer, req, res);
        log_access(req.method, req.target, answer->status, started);
        return httplib::Server::HandlerResponse::Handled;
    }
    t_pending = PendingRequest{std::move(ctx), plan, started};
    return httplib::Server::HandlerResponse::Unhandled;
}

void HttpServer::Impl::read_body(const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader) {
    if (!t_pending) {
        const auto error =
            ApiError(500, "server_error", "Something went wrong on the server.").closing_connection().to_response();
        send(error, req, res);
        return;
    }
    auto pending = std::move(*t_pending);
    t_pending.reset();
    auto &ctx = *pending.ctx;
    std::optional<ApiError> failure;
    if (pending.plan.read == BodyRead::Json) {
        bool too_large = false;
        ctx.body.reserve(static_cast<std::size_t>(pending.plan.length));
        const bool ok = reader([&](const char *data, std::size_t size) {
            if (ctx.body.size() + size > pending.plan.limit) {
                too_large = true;
                return false;
            }
            ctx.body.append(data, size);
            return true;
        });
        if (too_large) {
            failure.emplace(413, "payload_too_large",
                            "The request body is larger than the " + std::to_string(pending.plan.limit) +
                                " bytes allowed.");
        } else if (!ok || ctx.body.size() != pending.plan.length) {
            failure.emplace(400, "incomplete_body", "The request body ended before its Content-Length.");
        }
    } else {
        MultipartSink sink(ctx, settings, pending.plan.limit);
        const bool ok = reader([&](const httplib::MultipartFormData &part) { return sink.begin(part); },
                               [&](const char *data, std::size_t size) { return sink.data(data, size); });
        if (sink.error()) {
            failure = *sink.error();
        } else if (!ok) {
            failure.emplace(400, "invalid_upload", "The multipart body is malformed or incomplete.");
        }
    }
    Response response;
    if (failure) {
        failure->closing_connection();
        response = failure->to_response();
        Dispatcher::finish(ctx, response);
    } else {
        response = dispatcher.handle(ctx);
    }
    send(response, req, res);
    log_access(req.method, req.target, response.status, pending.started);
}

HttpServer::HttpServer(HttpSettings settings, const Dispatcher &dispatcher)
    : m_impl(std::make_unique<Impl>(std::move(settings), dispatcher)) {
    m_impl->configure();
}

HttpServer::~HttpServer() {
    stop();
}

Outcome HttpServer::bind() {
    errno = 0;
    if (!m_impl->server.bind_to_port(m_impl->settings.host, m_impl->settings.port)) {
        const int error = errno;
        return failed("could not listen on " + m_impl->settings.host + ":" + std::to_string(m_impl->settings.port) +
                      ": " +
                      (error != 0 ? std::string(std::strerror(error)) : std::string("the port is not available")));
    }
    // The packaged library listens with a backlog of 5: a burst of new connections (a page opening, many
    // clients at once) overflows it and the kernel drops connection attempts, which clients retry only a
    // second later. Listening again on the bound socket raises the backlog.
    if (m_impl->listen_socket >= 0) {
        ::listen(m_impl->listen_socket, kListenBacklog);
    }
    return Done{};
}

void HttpServer::start() {
    m_impl->thread = std::thread([impl = m_impl.get()] {
        impl->server.listen_after_bind();
        impl->listen_done = true;
    });
}

void HttpServer::stop() {
    if (!m_impl->thread.joinable()) {
        return;
    }
    m_impl->server.begin_stop();
    // stop() is ignored until the accept loop runs, and must not be repeated after: wait for it to start.
    while (!m_impl->listen_done && !m_impl->server.is_running()) {
        std::this_thread::sleep_for(milliseconds(2));
    }
    if (!m_impl->listen_done) {
        m_impl->server.stop();
    }
    m_impl->thread.join();
    m_impl->server.finish_stop();
}

} // namespace vantlock::api
