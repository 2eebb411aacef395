// The tests' HTTP client; the engine's own code never includes the library outside its adapter.
#include "support/http_client.hpp"

#include "common/text.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantlock::api::testing {

namespace {

// A failed request (no connection, timeout) yields status 0 with an empty body and no headers.
HttpReply from(const httplib::Result &result) {
    HttpReply reply;
    if (!result) {
        return reply;
    }
    reply.status = result->status;
    reply.body = result->body;
    for (const auto &[name, value] : result->headers) {
        reply.headers.emplace_back(name, value);
    }
    return reply;
}

// httplib::Headers is a multimap, so repeated header names are all sent.
httplib::Headers to_headers(const Headers &headers) {
    httplib::Headers out;
    for (const auto &[name, value] : headers) {
        out.emplace(name, value);
    }
    return out;
}

httplib::Client client_for(std::uint16_t port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(30));
    // Keep-alive is off and every call builds its own client, so each request uses and closes its
    // own connection.
    client.set_keep_alive(false);
    return client;
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Compares names case-insensitively and returns the first match among repeated headers.
std::optional<std::string> HttpReply::header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

nlohmann::json HttpReply::json() const {
    return nlohmann::json::parse(body);
}

HttpReply HttpClient::get(const std::string &path, const Headers &headers) const {
    auto client = client_for(m_port);
    return from(client.Get(path, to_headers(headers)));
}

HttpReply HttpClient::post_json(const std::string &path, const std::string &body, const Headers &headers) const {
    return send("POST", path, body, "application/json", headers);
}

HttpReply HttpClient::send(const std::string &method, const std::string &path, const std::string &body,
                           const std::string &content_type, const Headers &headers) const {
    auto client = client_for(m_port);
    const auto h = to_headers(headers);
    if (method == "GET") {
        return from(client.Get(path, h));
    }
    if (method == "POST") {
        return from(client.Post(path, h, body, content_type));
    }
    if (method == "PUT") {
        return from(client.Put(path, h, body, content_type));
    }
    if (method == "PATCH") {
        return from(client.Patch(path, h, body, content_type));
    }
    if (method == "DELETE") {
        // DELETE carries the body and content type like POST; an unlisted method returns an empty
        // reply with status 0.
        return from(client.Delete(path, h, body, content_type));
    }
    if (method == "OPTIONS") {
        return from(client.Options(path, h));
    }
    return {};
}

RawConnection::RawConnection(std::uint16_t port) : m_fd(connect_to(port)) {}

RawConnection::~RawConnection() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Loops because send may accept only part of the bytes; MSG_NOSIGNAL turns a closed peer into an
// error return rather than SIGPIPE.
bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// m_buffer persists across calls, so `received` and the response count include bytes read by
// earlier calls on this connection.
RawExchange RawConnection::read_responses(int expected_responses, std::chrono::milliseconds timeout) {
    RawExchange exchange;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + timeout;
    char buffer[65536];
    for (;;) {
        // With expected_responses of 0, as raw_exchange uses, only a close or the deadline ends
        // the loop.
        if (expected_responses > 0 && static_cast<int>(response_statuses(m_buffer).size()) >= expected_responses) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd entry{m_fd, POLLIN, 0};
        // A poll timeout or error ends the read without setting closed_by_server.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const auto got = ::recv(m_fd, buffer, sizeof(buffer), 0);
        // Zero (orderly close) and a receive error are both reported as closed by the server.
        if (got <= 0) {
            exchange.closed_by_server = true;
            break;
        }
        m_buffer.append(buffer, static_cast<std::size_t>(got));
    }
    exchange.received = m_buffer;
    exchange.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return exchange;
}

RawExchange raw_exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout) {
    RawConnection connection(port);
    if (connection.fd() < 0) {
        // A failed connect gives an empty exchange with closed_by_server false.
        return {};
    }
    connection.send(request);
    return connection.read_responses(0, timeout);
}

std::string raw_request(std::string_view method, std::string_view path, std::string_view host,
                        std::string_view extra_headers, std::string_view body) {
    std::string text = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
                       "\r\n" + std::string(extra_headers);
    if (!body.empty()) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + std::string(body);
}

nlohmann::json first_body_json(const std::string &raw) {
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        // Without a complete head there is no body to parse, so JSON null is returned.
        return nullptr;
    }
    // Lowercased so "Content-Length" matches in any case; without the header the rest of the
    // stream is taken as the body.
    const auto head = ascii_lower(std::string_view(raw).substr(0, head_end));
    std::size_t length = raw.size() - head_end - 4;
    if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        // 17 is the length of "\r\ncontent-length:", so stoul starts at the value, skipping
        // leading spaces.
        length = std::stoul(head.substr(at + 17));
    }
    return nlohmann::json::parse(raw.substr(head_end + 4, length));
}

std::vector<int> response_statuses(std::string_view raw) {
    std::vector<int> statuses;
    while (raw.starts_with("HTTP/1.")) {
        const auto head_end = raw.find("\r\n\r\n");
        // An incomplete head ends the split; responses without Content-Length are taken to have an
        // empty body.
        if (head_end == std::string_view::npos || raw.size() < 12) {
            break;
        }
        const auto head = ascii_lower(raw.substr(0, head_end));
        std::size_t length = 0;
        if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
            length = std::stoul(head.substr(at + 17));
        }
        // A body not yet fully received is not counted, so a partly read response adds no status.
        if (raw.size() < head_end + 4 + length) {
            break;
        }
        // Bytes 9 to 11 of "HTTP/1.1 200 OK" are "200".
        statuses.push_back(std::stoi(std::string(raw.substr(9, 3))));
        raw.remove_prefix(head_end + 4 + length);
    }
    return statuses;
}

} // namespace vantlock::api::testing
