#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantlock::api {

// Every connection the engine opens carries this name, which lets a new engine find the sessions a killed
// predecessor left behind.
inline constexpr std::string_view kApplicationName = "vantlock-api";

struct DatabaseSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 54329;
    std::string user = "vantlock";
    std::string password;
    int connect_timeout_seconds = 5;
};

// A libpq keyword/value connection string with every value quoted.
std::string connection_string(const DatabaseSettings &settings, std::string_view database);

// The cluster password file of a data folder, the one the launcher package writes.
std::filesystem::path password_file_in(const std::filesystem::path &data_dir);
Result<std::string> read_password_file(const std::filesystem::path &file);

enum class ConnectFailure { Unreachable, Starting, AuthenticationRefused, Other };

// What a failed connection attempt means, from libpq's text (the cluster runs with the C locale).
ConnectFailure classify_connect_error(std::string_view message);

} // namespace vantlock::api
