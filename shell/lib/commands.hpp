#pragma once

#include "lib/command_reply.hpp"

#include <array>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace vantlock {

class BackendManager;
class Opener;

inline constexpr std::array<std::string_view, 5> backend_command_names{
    "backend_status", "backend_restart", "backend_log_tail", "open_data_dir", "app_version"};

// What the five commands work on.
struct CommandEnv {
    BackendManager &manager;
    Opener &opener;
};

// Runs one of the five commands on the calling (main) thread; `args` is an object or null.
CommandReply run_backend_command(std::string_view command, const nlohmann::json &args, CommandEnv env);

// backend_log_tail's `lines`: absent or null means 200; otherwise a non-negative integer. The variant holds
// the count, or the failure text for a bad value.
std::variant<std::size_t, std::string> log_tail_lines(const nlohmann::json &args);

} // namespace vantlock
