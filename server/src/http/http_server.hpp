#pragma once

#include "common/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vantlock::api {

class Dispatcher;

struct HttpSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    int threads = 24;
    // How long a connection may wait for its next request. Waiting costs no worker.
    std::chrono::seconds keep_alive{2};
    std::size_t keep_alive_max_requests = 10000;
    // A request head has this long from its first byte, however it trickles in; so has a body small enough
    // to be read before a worker takes the request (`buffered_body_limit`).
    std::chrono::seconds head_timeout{10};
    std::size_t max_head = std::size_t{64} * 1024;
    std::size_t buffered_body_limit = std::size_t{1024} * 1024;
    // A larger body, read by a worker, gets the head time plus its size at this rate (bytes per second).
    std::size_t min_body_rate = std::size_t{64} * 1024;
    // Connections open at once, and per client address (every local client is 127.0.0.1, so the second
    // only stops a flood from one remote host once the server is reachable from elsewhere).
    std::size_t max_connections = 4096;
    std::size_t max_connections_per_client = 2048;
    std::chrono::seconds read_timeout{10};
    std::chrono::seconds write_timeout{10};
    std::size_t max_payload = 0; // hard cap below the per-route limits of the dispatcher
    std::size_t form_field_limit = std::size_t{64} * 1024;
    std::filesystem::path upload_dir; // multipart file parts are streamed here
};

// The HTTP transport. This is the only code that knows the HTTP library; everything else sees
// RequestContext and Response.
class HttpServer {
public:
    HttpServer(HttpSettings settings, const Dispatcher &dispatcher);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;
    HttpServer(HttpServer &&) = delete;
    HttpServer &operator=(HttpServer &&) = delete;

    // Claims the port. Another server on it makes this fail instead of sharing the port.
    Outcome bind();
    // Serves on a background thread until stop().
    void start();
    // Stops accepting, ends idle connections at once and waits for the requests in progress.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vantlock::api
