#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock::api {

enum class LogLevel { Debug, Info, Warn, Error };

std::optional<LogLevel> parse_log_level(std::string_view name);

// The engine's own log, "logs/backend.log" in the data folder (rotated at 10 MiB, three old files kept). Until it is
// opened, and when it cannot be, lines go to standard error. Standard output is kept for the shell's marker lines.
void open_log(const std::filesystem::path &file, LogLevel level);
void flush_log();

void log_debug(std::string_view text);
void log_info(std::string_view text);
void log_warn(std::string_view text);
void log_error(std::string_view text);

} // namespace vantlock::api
