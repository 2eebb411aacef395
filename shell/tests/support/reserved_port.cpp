#include "reserved_port.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantlock::testing {

namespace {

// Shared with shell/tests/desktop/webdriver.py and web/e2e/support/local-services.ts: change all three.
constexpr const char *kLockFolder = "/tmp/vantlock-test-ports";
constexpr int kFirstPort = 20000;
constexpr int kLastPort = 32000; // below the kernel's ephemeral range (32768 and up by default)

bool bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The claimed ports' lock files stay open until the process ends; the kernel lets go of the locks then.
std::mutex g_mutex;
std::vector<int> g_held;

} // namespace

std::uint16_t reserved_port() {
    const std::lock_guard lock(g_mutex);
    // Root and the unprivileged test user share the folder.
    if (::mkdir(kLockFolder, 01777) == 0) {
        ::chmod(kLockFolder, 01777);
    }
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> ports(kFirstPort, kLastPort);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int port = ports(pick);
        const auto file = std::string(kLockFolder) + "/" + std::to_string(port);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            continue;
        }
        ::fchmod(fd, 0666); // a no-op unless this process made it; umask must not lock the other user out
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !bindable(port)) {
            ::close(fd);
            continue;
        }
        g_held.push_back(fd);
        return static_cast<std::uint16_t>(port);
    }
    throw std::runtime_error("no free test port between 20000 and 32000");
}

} // namespace vantlock::testing
