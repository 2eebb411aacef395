/*
 * Asks the API server on loopback for its health path once and counts only a 200 status line as
 * healthy.
 */
#include "backend/health_check.hpp"

#include "platform/posix/tcp_probe.hpp"

namespace vantlock {

bool is_healthy_answer(std::string_view answer) {
    // Twelve bytes hold exactly "HTTP/1.1 200", so a shorter answer can never match.
    const auto status_line = answer.substr(0, 12);
    return status_line == "HTTP/1.1 200" || status_line == "HTTP/1.0 200";
}

bool check_health(std::uint16_t port, const StartTimings &timings) {
    const auto answer = platform::exchange_once(port, health_request, timings.health_connect_timeout,
                                                timings.health_receive_timeout, 12);
    return answer && is_healthy_answer(*answer);
}

} // namespace vantlock
