#pragma once

#include <functional>
#include <string_view>

// The "[backend] ..." diagnostic lines. The program installs no sink, so they cost one atomic load each;
// tests and debugging sessions may install one.
namespace vantlock::diagnostic {

enum class Level { Info, Warning, Error };

using Sink = std::function<void(Level, std::string_view)>;

// Replaces the sink; an empty function removes it. Thread-safe.
void set_sink(Sink sink);

void write(Level level, std::string_view line);

} // namespace vantlock::diagnostic
