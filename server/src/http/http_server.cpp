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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <httplib.h>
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

// The connection's byte stream. Unlike the library's own stream, one lives for the whole connection, so
// bytes read ahead into its buffer stay with the connection instead of being dropped between requests.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, milliseconds read_timeout, milliseconds write_timeout)
        : m_fd(fd), m_read_timeout(read_timeout), m_write_timeout(write_timeout) {}

    bool is_readable() const override { return has_buffered() || wait_for(m_fd, POLLIN, m_read_timeout); }
    bool is_writable() const override { return wait_for(m_fd, POLLOUT, m_write_timeout); }

    ssize_t read(char *ptr, size_t size) override {
        if (has_buffered()) {
            return take(ptr, size);
        }
        if (!wait_for(m_fd, POLLIN, m_read_timeout)) {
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

    bool has_buffered() const { return m_offset < m_size; }

private:
    ssize_t take(char *ptr, std::size_t size) {
        const auto count = std::min(size, m_size - m_offset);
        std::memcpy(ptr, m_buffer.data() + m_offset, count);
        m_offset += count;
        return static_cast<ssize_t>(count);
    }

    int m_fd;
    milliseconds m_read_timeout;
    milliseconds m_write_timeout;
    std::array<char, 16384> m_buffer{};
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
};

} // namespace

namespace http_detail {

// httplib::Server with our own connection loop. The library's loop cannot close a connection on a
// handler's request (an unread body over its 4 KiB read buffer would be parsed as the next request),
// cannot wake idle keep-alive connections at shutdown, and drops read-ahead bytes between requests.
// Overriding the per-connection step (a private virtual; overriding it is allowed) fixes all three.
class ConnectionServer final : public httplib::Server {
public:
    explicit ConnectionServer(const HttpSettings &settings) : m_settings(settings) {}

    // New connections are closed at once from now on; idle ones see end of stream right away.
    void begin_stop() {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const int fd : m_sockets) {
            ::shutdown(fd, SHUT_RD);
        }
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        if (track(sock)) {
            const bool unread_input = serve_connection(sock);
            if (unread_input && !m_stopping) {
                linger(sock);
            }
            untrack(sock);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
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

    bool track(int fd) {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        m_sockets.insert(fd);
        return true;
    }

    void untrack(int fd) {
        const std::lock_guard lock(m_mutex);
        m_sockets.erase(fd);
    }

    // Serves requests until the connection ends; true when it ended with client input left unread.
    bool serve_connection(int fd) {
        ConnectionStream stream(fd, m_settings.read_timeout, m_settings.write_timeout);
        auto remaining = std::max<std::size_t>(1, m_settings.keep_alive_max_requests);
        while (remaining > 0 && !m_stopping) {
            if (!stream.has_buffered() && !wait_for(fd, POLLIN, m_settings.keep_alive)) {
                break; // idle past the keep-alive time: give the worker back
            }
            if (m_stopping) {
                break;
            }
            t_close_connection = false;
            bool connection_closed = false; // the request asked for "Connection: close"
            const bool ok = process_request(stream, remaining == 1, connection_closed, nullptr);
            t_pending.reset();
            if (t_close_connection) {
                return true;
            }
            if (!ok || connection_closed) {
                break;
            }
            --remaining;
        }
        return false;
    }

    const HttpSettings &m_settings;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::set<int> m_sockets;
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
};

void HttpServer::Impl::configure() {
    // The packaged library's pool has a fixed 8 workers unless we hand it our own.
    const auto threads = static_cast<std::size_t>(std::max(2, settings.threads));
    // The library takes ownership of the queue it is handed.
    server.new_task_queue = [threads] {
        return new httplib::ThreadPool(threads);
    }; // NOLINT(cppcoreguidelines-owning-memory)
    // The library's default adds SO_REUSEPORT, with which a second server silently shares the port.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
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
}

} // namespace vantlock::api
