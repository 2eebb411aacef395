#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock::platform {

// A folder, or why it could not be determined.
struct FolderLookup {
    std::filesystem::path folder;
    std::string error; // non-empty exactly when `folder` could not be determined
};

// The raw bytes of an environment variable; nothing when it does not exist.
std::optional<std::string> environment_variable(const std::string &name);

// The running program's file (from /proc/self/exe).
std::optional<std::filesystem::path> executable_path();

// Where the program's read-only resources lie: the folder of its executable.
std::optional<std::filesystem::path> resource_folder();

std::optional<std::filesystem::path> current_folder();

// The per-user data folder of the application `app_id`: $XDG_DATA_HOME/<app id>, by default
// ~/.local/share/<app id>. Relative XDG_DATA_HOME values are ignored, as the XDG rules require.
FolderLookup per_user_data_folder(std::string_view app_id);

// The rule behind per_user_data_folder, given the variables and the account's home folder.
FolderLookup per_user_data_folder(std::string_view app_id, const std::optional<std::string> &xdg_data_home,
                                  const std::optional<std::string> &home);

} // namespace vantlock::platform
