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
    // An idle keep-alive connection holds a worker thread; keep the wait short so that the health check
    // always finds one within its 3 s.
    std::chrono::seconds keep_alive{2};
    std::size_t keep_alive_max_requests = 10000;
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
