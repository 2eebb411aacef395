/*
 * Tests the HTTP health probe in three parts. The first checks which answers count as healthy. The
 * second checks that check_health sends health_request exactly once to a loopback server and
 * judges that server's reply. The third checks that a port with nothing behind it, or a listener
 * that never answers, gives unhealthy.
 */
#include "backend/health_check.hpp"
#include "test_support.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantlock {
namespace {

// The cases show that only the first 12 bytes are judged, and they must be exactly "HTTP/1.0 200"
// or "HTTP/1.1 200". So "HTTP/1.1 200" alone passes, "HTTP/1.1 20" is too short, and lower case or
// HTTP/2 fail.
TEST(HealthCheck, OnlyStatus200OfHttp10Or11IsHealthy) {
    const std::vector<std::pair<std::string, bool>> answers = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\n\r\n", true},
        {"HTTP/1.1 200", true},
        {"HTTP/1.1 204 No Content\r\n\r\n", false},
        {"HTTP/1.1 2000 Odd\r\n\r\n", true}, // only the first 12 bytes count
        {"HTTP/1.1 20", false},
        {"HTTP/2 200 OK\r\n\r\n", false},
        {"http/1.1 200 OK\r\n\r\n", false},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\n", false},
        {"", false},
    };
    for (const auto &[answer, healthy] : answers) {
        EXPECT_EQ(is_healthy_answer(answer), healthy) << "answer: " << answer;
    }
}

TEST(HealthCheck, SendsTheExactRequestAndReadsTheAnswer) {
    // Pins the request's length, so that any change to its bytes shows up here as well as in the
    // comparison below.
    EXPECT_EQ(health_request.size(), 67U);
    StartTimings timings;
    const std::vector<std::pair<std::string, bool>> servers = {
        {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"status\":\"ok\"}", true},
        {"HTTP/1.1 204 No Content\r\n\r\n", false},
    };
    for (const auto &[answer, healthy] : servers) {
        testing::LoopbackServer server(answer);
        EXPECT_EQ(check_health(server.port(), timings), healthy) << answer;
        ASSERT_EQ(server.requests().size(), 1U);
        EXPECT_EQ(server.requests().front(), health_request);
    }
}

TEST(HealthCheck, NothingListeningOrNoAnswerIsUnhealthy) {
    StartTimings timings;
    // Kept short because the silent listener below is only judged once this receive timeout runs
    // out.
    timings.health_receive_timeout = std::chrono::milliseconds(300);
    EXPECT_FALSE(check_health(testing::free_port(), timings));

    // A listener that never accepts: the connection completes in the kernel, but no answer ever comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves port 0, so bind lets the kernel choose a free port; getsockname
    // then reads that port back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname needs the buffer size on input, so this must be set before the call.
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    EXPECT_FALSE(check_health(ntohs(address.sin_port), timings));
    ::close(fd);
}

} // namespace
} // namespace vantlock
