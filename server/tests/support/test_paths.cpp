#include "support/test_paths.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vantlock::api::testing {

std::filesystem::path engine_binary() {
    return VANTLOCK_TEST_ENGINE;
}
std::filesystem::path backend_dir() {
    return VANTLOCK_TEST_BACKEND_DIR;
}
std::filesystem::path postgres_bin() {
    return VANTLOCK_TEST_PG_BIN;
}
std::filesystem::path python_binary() {
    return VANTLOCK_TEST_PYTHON;
}
std::filesystem::path fixtures_dir() {
    return VANTLOCK_TEST_FIXTURES;
}

std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

TempDir::TempDir(const std::string &prefix) {
    auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace vantlock::api::testing
