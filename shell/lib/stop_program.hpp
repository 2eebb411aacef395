#pragma once

#include <string_view>

namespace vantlock {

// For the few failures after which the program cannot go on: prints the message and ends the process.
[[noreturn]] void stop_program(std::string_view message);

} // namespace vantlock
