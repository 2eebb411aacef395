#include "app/markers.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace vantlock::api {

void marker(std::string_view text) {
    static std::mutex mutex;
    const auto line = "[vantlock] " + one_line(text) + "\n";
    const std::lock_guard lock(mutex);
    // Failures are ignored on purpose: a reader that went away must not take the server with it.
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
    (void)std::fflush(stdout);
    log_info("marker: " + std::string(text));
}

void marker_error(std::string_view reason) {
    marker("ERROR: " + std::string(reason));
}

} // namespace vantlock::api
