#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 0; // 0: no answer at all
    std::string body;
    Headers headers;

    std::optional<std::string> header(std::string_view name) const;
    nlohmann::json json() const; // throws when the body is not JSON
};

// A plain HTTP/1.1 client for 127.0.0.1:<port>; a new connection per call unless stated.
class HttpClient {
public:
    explicit HttpClient(std::uint16_t port) : m_port(port) {}
    HttpReply get(const std::string &path, const Headers &headers = {}) const;
    HttpReply post_json(const std::string &path, const std::string &body, const Headers &headers = {}) const;
    HttpReply send(const std::string &method, const std::string &path, const std::string &body,
                   const std::string &content_type, const Headers &headers = {}) const;

private:
    std::uint16_t m_port;
};

// Raw bytes over one connection: what came back before the server closed or the time ran out.
struct RawExchange {
    std::string received;
    bool closed_by_server = false;
    std::chrono::milliseconds elapsed{0};
};

RawExchange raw_exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A connection kept open by the test: send bytes, read what is there.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;
    RawConnection(RawConnection &&) = delete;
    RawConnection &operator=(RawConnection &&) = delete;

    bool send(std::string_view bytes);
    // Reads until `expected_responses` complete responses arrived (by Content-Length), the server closed, or
    // the time ran out.
    RawExchange read_responses(int expected_responses, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::string m_buffer;
};

// A request as bytes: the request line, Host, the extra header lines (each ending in "\r\n"), and
// Content-Length with the body when there is one.
std::string raw_request(std::string_view method, std::string_view path, std::string_view host = "127.0.0.1",
                        std::string_view extra_headers = "", std::string_view body = "");
// The JSON body of the first response in a raw stream.
nlohmann::json first_body_json(const std::string &raw);

// Splits a raw stream into status codes of the HTTP responses it contains (by Content-Length).
std::vector<int> response_statuses(std::string_view raw);

} // namespace vantlock::api::testing
