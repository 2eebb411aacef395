/*
 * Sends every log line through one shared spdlog logger. That logger starts as a standard-error
 * logger created on first use, and open_log replaces it with a size-rotating file logger when the
 * file logger can be built. Each log_* call goes through write, which flattens the text with
 * one_line before logging it. parse_log_level turns a case-insensitive name into a LogLevel, and
 * to_spdlog maps that onto spdlog's levels.
 */
#include "app/logging.hpp"

#include "common/text.hpp"

#include <memory>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <system_error>

namespace vantlock::api {

namespace {

// Passed to the rotating file logger as its size limit and the number of rotated files it keeps.
constexpr std::size_t kMaxLogBytes = std::size_t{10} * 1024 * 1024;
constexpr std::size_t kKeptLogFiles = 3;

std::shared_ptr<spdlog::logger> &logger() {
    // Built once, on the first call; the reference is returned so that open_log can swap in the
    // file logger for every later caller.
    static std::shared_ptr<spdlog::logger> instance = [] {
        auto stderr_logger = spdlog::stderr_logger_mt("vantlock-api-stderr");
        stderr_logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
        return stderr_logger;
    }();
    return instance;
}

// LogLevel::Info, and any value outside the listed cases, maps to spdlog's info.
spdlog::level::level_enum to_spdlog(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return spdlog::level::debug;
    case LogLevel::Warn:
        return spdlog::level::warn;
    case LogLevel::Error:
        return spdlog::level::err;
    case LogLevel::Info:
        break;
    }
    return spdlog::level::info;
}

void write(spdlog::level::level_enum level, std::string_view text) {
    // Log lines stay one line of valid UTF-8 whatever a database or a client put into them.
    logger()->log(level, "{}", one_line(text));
}

} // namespace

// "warning" is accepted as another name for Warn; any unknown name gives nullopt and leaves the
// choice to the caller.
std::optional<LogLevel> parse_log_level(std::string_view name) {
    const auto lower = ascii_lower(name);
    if (lower == "debug") {
        return LogLevel::Debug;
    }
    if (lower == "info") {
        return LogLevel::Info;
    }
    if (lower == "warn" || lower == "warning") {
        return LogLevel::Warn;
    }
    if (lower == "error") {
        return LogLevel::Error;
    }
    return std::nullopt;
}

void open_log(const std::filesystem::path &file, LogLevel level) {
    std::error_code ignored;
    // The error is dropped here; a folder that could not be made shows up when the file logger
    // fails below.
    std::filesystem::create_directories(file.parent_path(), ignored);
    try {
        // A desktop server runs for months: keep the log bounded (the current file keeps its name).
        auto file_logger = spdlog::rotating_logger_mt("vantlock-api", file.string(), kMaxLogBytes, kKeptLogFiles);
        file_logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%t] %v");
        file_logger->set_level(to_spdlog(level));
        // Info and higher are flushed at once; debug lines can wait in the buffer until flush_log.
        file_logger->flush_on(spdlog::level::info);
        logger() = std::move(file_logger);
    } catch (const spdlog::spdlog_ex &error) {
        // The standard-error logger stays in use, takes the requested level, and carries the
        // warning.
        logger()->set_level(to_spdlog(level));
        write(spdlog::level::warn, std::string("could not open ") + file.string() + ": " + error.what());
    }
}

void flush_log() {
    logger()->flush();
}

void log_debug(std::string_view text) {
    write(spdlog::level::debug, text);
}
void log_info(std::string_view text) {
    write(spdlog::level::info, text);
}
void log_warn(std::string_view text) {
    write(spdlog::level::warn, text);
}
void log_error(std::string_view text) {
    write(spdlog::level::err, text);
}

} // namespace vantlock::api
