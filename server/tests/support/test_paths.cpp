/*
 * Path functions return values fixed at build time as macros. free_port delegates to
 * reserved_port. TempDir creates a unique folder with mkdtemp and removes it with its contents on
 * destruction.
 */
#include "support/test_paths.hpp"

#include "reserved_port.hpp"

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
    return vantlock::testing::reserved_port();
}

TempDir::TempDir(const std::string &prefix) {
    // mkdtemp replaces the trailing XXXXXX in place, so "vantlock-pg" becomes e.g.
    // /tmp/vantlock-pg-a1B2c3, created with owner-only access.
    auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Removal errors are swallowed so the destructor never throws.
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace vantlock::api::testing
