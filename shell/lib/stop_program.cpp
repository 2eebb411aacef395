#include "lib/stop_program.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantlock {

void stop_program(std::string_view message) {
    // Nothing more can be done if stderr itself fails.
    (void)std::fwrite(message.data(), 1, message.size(), stderr);
    (void)std::fputc('\n', stderr);
    (void)std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

} // namespace vantlock
