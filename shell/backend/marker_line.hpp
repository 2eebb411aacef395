#pragma once

#include <string>
#include <string_view>

namespace vantlock {

// What a line of the API server's standard output asks of the status.
enum class MarkerKind { None, Ready, Migrating, Error, Progress };

struct Marker {
    MarkerKind kind = MarkerKind::None;
    std::string text; // Error: the error text; Progress: the message
};

// Lines that start with "[vantlock] " report progress; the tests on the rest are case-sensitive.
Marker read_marker(std::string_view line);

} // namespace vantlock
