/*
 * Implements the five bridge commands against the backend manager and the opener; each returns a
 * CommandReply holding JSON text or failure text. Also validates backend_log_tail's lines
 * argument. run_backend_command picks a command by exact name and calls log_tail or open_data_dir
 * for the two that need more than one step.
 */
#include "lib/commands.hpp"

#include "backend/app_config.hpp"
#include "backend/backend_manager.hpp"
#include "backend/json_text.hpp"
#include "platform/opener.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace vantlock {
namespace {

constexpr std::size_t default_log_tail_lines = 200;

CommandReply log_tail(BackendManager &manager, const nlohmann::json &args) {
    const auto lines = log_tail_lines(args);
    if (const auto *failure = std::get_if<std::string>(&lines)) {
        return CommandReply::failure(*failure);
    }
    // The tail text goes back as one JSON string value, so the page receives a string.
    return CommandReply::value(json_string(manager.log_tail(std::get<std::size_t>(lines))));
}

CommandReply open_data_dir(BackendManager &manager, Opener &opener) {
    // open_path yields an error text on failure and nothing on success; the directory comes from
    // the manager's current status.
    if (auto error = opener.open_path(manager.status().data_dir)) {
        return CommandReply::failure(std::move(*error));
    }
    return CommandReply::value("null");
}

} // namespace

std::variant<std::size_t, std::string> log_tail_lines(const nlohmann::json &args) {
    if (args.is_null()) {
        return default_log_tail_lines;
    }
    if (!args.is_object()) {
        return std::string("invalid arguments for command backend_log_tail: expected an object");
    }
    const auto found = args.find("lines");
    if (found == args.end() || found->is_null()) {
        return default_log_tail_lines;
    }
    const auto bad_value = [&] {
        return "invalid value for lines: expected a non-negative integer, got " + found->dump();
    };
    // Non-negative integers read from JSON text are held as unsigned, so 150 lands here; a
    // negative integer falls through to the next test.
    if (found->is_number_unsigned()) {
        return static_cast<std::size_t>(found->get<std::uint64_t>());
    }
    if (found->is_number_integer()) {
        return bad_value(); // negative
    }
    // The page's numbers are doubles: 150.0 is as good an integer as 150.
    if (found->is_number_float()) {
        // 150.0 passes and becomes 150. 1.5 fails the trunc test and -2.0 fails the sign test;
        // both end in the failure text, for example "... got 1.5".
        const double value = found->get<double>();
        if (value >= 0 && std::trunc(value) == value &&
            value < static_cast<double>(std::numeric_limits<std::size_t>::max())) {
            return static_cast<std::size_t>(value);
        }
    }
    return bad_value();
}

CommandReply run_backend_command(std::string_view command, const nlohmann::json &args, CommandEnv env) {
    if (command == "backend_status") {
        return CommandReply::value(status_json(env.manager.status()));
    }
    if (command == "backend_restart") {
        env.manager.restart();
        return CommandReply::value("null");
    }
    if (command == "backend_log_tail") {
        return log_tail(env.manager, args);
    }
    if (command == "open_data_dir") {
        return open_data_dir(env.manager, env.opener);
    }
    if (command == "app_version") {
        return CommandReply::value(json_string(app_config::version));
    }
    // Any name outside the five ends here, for example "unknown command foo".
    return CommandReply::failure("unknown command " + std::string(command));
}

} // namespace vantlock
