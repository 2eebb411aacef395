/*
 * Builds the engine's settings from a name lookup, normally the process environment, and the
 * command-line arguments, and stops at the first problem with an error text. VANTLOCK_DATA_DIR is
 * required. The two port variables come next, then --port, then the JSON settings text applied
 * over the struct defaults. The database names are checked last, so values taken from JSON are
 * checked too.
 */
#include "app/config.hpp"

#include "common/text.hpp"
#include "db/database_admin.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace vantlock::api {

namespace {

// Trims before parsing but quotes the untrimmed text in the error. " 8321 " gives 8321, while "0"
// and "70000" are both refused.
Result<std::uint16_t> port_value(std::string_view name, std::string_view text) {
    const auto value = parse_unsigned(trim(text));
    if (!value || *value == 0 || *value > 65535) {
        return failed(std::string(name) + " is not a port number: " + one_line(text));
    }
    return static_cast<std::uint16_t>(*value);
}

// Reads the settings module's values; names the engine does not know are left alone.
Result<Done> apply_settings(EngineConfig &config, std::string_view text) {
    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &error) {
        return failed(std::string("VANTLOCK_ENGINE_SETTINGS is not valid JSON: ") + error.what());
    }
    if (!settings.is_object()) {
        return failed(std::string("VANTLOCK_ENGINE_SETTINGS must be a JSON object"));
    }
    std::string problem;
    // Only keys present in the object touch their target, and absent keys keep the current value.
    // A wrong type records a problem but parsing goes on. A later problem overwrites an earlier
    // one, so the reported text is the last one found.
    const auto text_setting = [&](const char *name, std::string &target) {
        if (auto found = settings.find(name); found != settings.end()) {
            if (!found->is_string()) {
                problem = std::string("setting ") + name + " must be text";
                return;
            }
            target = found->get<std::string>();
        }
    };
    // Checks integer type and range as long long before casting to the target's own type.
    // DB_POOL_SIZE 300 fails the 1 to 200 range, and a value such as 8.0 fails because it is not
    // an integer.
    const auto number_setting = [&](const char *name, auto &target, long long low, long long high) {
        if (auto found = settings.find(name); found != settings.end()) {
            if (!found->is_number_integer() || found->get<long long>() < low || found->get<long long>() > high) {
                problem = std::string("setting ") + name + " must be a whole number from " + std::to_string(low) +
                          " to " + std::to_string(high);
                return;
            }
            target = static_cast<std::remove_reference_t<decltype(target)>>(found->get<long long>());
        }
    };
    text_setting("DB_HOST", config.database.host);
    text_setting("DB_USER", config.database.user);
    text_setting("CONTROL_DATABASE", config.control_database);
    text_setting("TEMPLATE_DATABASE", config.template_database);
    text_setting("WORKSPACE_DATABASE_PREFIX", config.workspace_database_prefix);
    number_setting("DB_CONNECT_RETRY_SECONDS", config.db_connect_retry_seconds, 0, 3600);
    number_setting("DB_POOL_SIZE", config.db_pool_size, 1, 200);
    number_setting("HTTP_THREADS", config.http_threads, 2, 256);
    number_setting("KEEP_ALIVE_SECONDS", config.keep_alive_seconds, 1, 60);
    number_setting("JSON_BODY_LIMIT_BYTES", config.json_body_limit, 1024, 1LL << 30);
    number_setting("UPLOAD_LIMIT_BYTES", config.upload_limit, 1024, 1LL << 40);
    number_setting("JOB_WORKERS", config.job_workers, 1, 64);
    number_setting("SOURCE_QUERY_TIMEOUT_SECONDS", config.source_query_timeout_seconds, 1, 24 * 60 * 60);
    number_setting("ACCESS_TOKEN_MINUTES", config.access_token_minutes, 1, 24 * 60);
    number_setting("REFRESH_TOKEN_DAYS", config.refresh_token_days, 1, 365);
    number_setting("REFRESH_REUSE_GRACE_SECONDS", config.refresh_reuse_grace_seconds, 0, 60);
    number_setting("ACCESS_RECHECK_SECONDS", config.access_recheck_seconds, 0, 60);
    number_setting("LOGIN_FAILURES_PER_ACCOUNT", config.login_failures_per_account, 1, 1000);
    number_setting("LOGIN_FAILURES_MACHINE_WIDE", config.login_failures_machine_wide, 1, 1000000);
    number_setting("LOGIN_THROTTLE_MINUTES", config.login_throttle_minutes, 1, 24 * 60);
    // The path goes through a std::string because text_setting only fills strings.
    std::string web_dist = config.web_dist.string();
    text_setting("WEB_DIST", web_dist);
    config.web_dist = web_dist;
    // When LOG_LEVEL is absent, the text "info" is parsed instead. A bad level is reported only if
    // no earlier problem was recorded, so that earlier text is kept.
    std::string level = "info";
    text_setting("LOG_LEVEL", level);
    if (auto parsed = parse_log_level(level)) {
        config.log_level = *parsed;
    } else if (problem.empty()) {
        problem = "setting LOG_LEVEL must be debug, info, warn or error";
    }
    if (auto found = settings.find("CORS_EXTRA_ORIGINS"); found != settings.end()) {
        // A present key replaces the built-in origins entirely, so an empty list leaves none.
        config.cors_extra_origins.clear();
        if (!found->is_array()) {
            problem = "setting CORS_EXTRA_ORIGINS must be a list of origins";
        } else {
            for (const auto &origin : *found) {
                if (!origin.is_string()) {
                    problem = "setting CORS_EXTRA_ORIGINS must be a list of origins";
                    break;
                }
                config.cors_extra_origins.push_back(origin.get<std::string>());
            }
        }
    }
    if (!problem.empty()) {
        return failed(problem);
    }
    return Done{};
}

} // namespace

// Unset gives nullopt, but a variable set to an empty string comes back as "". The callers in
// load_config treat both cases alike.
EnvironmentLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char *value =
            std::getenv(std::string(name).c_str()); // NOLINT(concurrency-mt-unsafe): read before threads start
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

Result<EngineConfig> load_config(const std::vector<std::string> &args, const EnvironmentLookup &environment) {
    EngineConfig config;
    const auto data_dir = environment("VANTLOCK_DATA_DIR");
    if (!data_dir || data_dir->empty()) {
        return failed(std::string("VANTLOCK_DATA_DIR is not set"));
    }
    config.data_dir = std::filesystem::absolute(*data_dir);

    // An empty value counts as unset and keeps the default 8321.
    if (const auto port = environment("VANTLOCK_API_PORT"); port && !port->empty()) {
        auto parsed = port_value("VANTLOCK_API_PORT", *port);
        if (!parsed) {
            return failed(parsed.error());
        }
        config.api_port = *parsed;
    }
    if (const auto port = environment("VANTLOCK_DB_PORT"); port && !port->empty()) {
        auto parsed = port_value("VANTLOCK_DB_PORT", *port);
        if (!parsed) {
            return failed(parsed.error());
        }
        config.database.port = *parsed;
    }
    // Only "--port N" is accepted, and it overrides VANTLOCK_API_PORT. When it is repeated, the
    // last one wins. A trailing "--port" with no value falls to the unknown-argument error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size()) {
            auto parsed = port_value("--port", args[++i]);
            if (!parsed) {
                return failed(parsed.error());
            }
            config.api_port = *parsed;
        } else {
            return failed("unknown argument: " + one_line(args[i]) + " (usage: vantlock-api [--port N])");
        }
    }
    // Applied after the ports. The JSON has no port keys, so it cannot undo them, but it can
    // change the host, user and database names checked below.
    if (const auto settings = environment("VANTLOCK_ENGINE_SETTINGS"); settings && !settings->empty()) {
        auto applied = apply_settings(config, *settings);
        if (!applied) {
            return failed(applied.error());
        }
    }
    for (const auto *name : {&config.control_database, &config.template_database}) {
        if (!valid_database_name(*name)) {
            return failed("not a usable database name: " + one_line(*name));
        }
    }
    // The prefix has the same name rule as the two databases and is also limited to 30 characters,
    // so "vantlock_ws_" (12) passes.
    if (!valid_database_name(config.workspace_database_prefix) || config.workspace_database_prefix.size() > 30) {
        return failed("not a usable workspace database prefix: " + one_line(config.workspace_database_prefix));
    }
    // Equal names would make the control database double as the template.
    if (config.control_database == config.template_database) {
        return failed(std::string("the control and template databases must differ"));
    }
    return config;
}

} // namespace vantlock::api
