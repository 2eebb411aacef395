#pragma once

#include "backend/start_options.hpp"

#include <cstdint>
#include <string_view>

namespace vantlock {

// The exact request sent to the health path: 67 bytes.
inline constexpr std::string_view health_request =
    "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// Healthy only with a status line of HTTP/1.1 or HTTP/1.0 and status 200: other 2xx answers do not count.
bool is_healthy_answer(std::string_view answer);

// Sends the health request to 127.0.0.1:`port` and reads until the server closes the connection.
bool check_health(std::uint16_t port, const StartTimings &timings);

} // namespace vantlock
