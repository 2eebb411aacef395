#pragma once

#include "backend/backend_status.hpp"
#include "backend/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock {

// What discovery asks of the machine besides the file system. Tests give it a table.
class DiscoveryEnvironment {
public:
    DiscoveryEnvironment() = default;
    DiscoveryEnvironment(const DiscoveryEnvironment &) = delete;
    DiscoveryEnvironment &operator=(const DiscoveryEnvironment &) = delete;
    DiscoveryEnvironment(DiscoveryEnvironment &&) = delete;
    DiscoveryEnvironment &operator=(DiscoveryEnvironment &&) = delete;
    virtual ~DiscoveryEnvironment() = default;

    // The variable's raw bytes; nothing when it does not exist.
    [[nodiscard]] virtual std::optional<std::string> variable(const std::string &name) const = 0;
    // The per-application local data folder; on failure the error text instead.
    [[nodiscard]] virtual Result<std::filesystem::path> app_data_folder() const = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> resource_folder() const = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> executable_path() const = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> current_folder() const = 0;
};

// The fixed places searched for the PostgreSQL programs after the variable and the resource folder.
std::vector<std::filesystem::path> default_postgres_folders();

struct DiscoveryRules {
    std::vector<std::filesystem::path> postgres_folders = default_postgres_folders();
};

inline constexpr std::uint16_t default_api_port = 8321;
inline constexpr std::uint16_t default_db_port = 54329;

// Decimal digits with an optional leading "+", no spaces, 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Resolves the folders, programs and ports, and creates the data and log folders private to the user (their
// log files too). Touches the file system only to test for existence, to resolve the backend folder and to
// create and narrow those folders.
Result<ServicePaths> discover_services(const DiscoveryEnvironment &env, const DiscoveryRules &rules = {});

} // namespace vantlock
