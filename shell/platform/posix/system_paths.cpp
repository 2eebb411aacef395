/*
 * Finds the running program's file and its folder, the current folder, and the per-user data
 * folder, returning nothing (or a FolderLookup with an error text) instead of throwing. The public
 * per_user_data_folder reads XDG_DATA_HOME and the home folder, then hands both to an overload
 * that holds only the rule, so the rule can be checked with chosen values. The home folder comes
 * from HOME, or from the account database when HOME is unset or empty.
 */
#include "platform/posix/system_paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vantlock::platform {

namespace {

// HOME may be unset for services; the account database still knows the home folder.
std::optional<std::string> account_home() {
    // An empty HOME is treated as unset.
    if (auto home = environment_variable("HOME"); home && !home->empty()) {
        return home;
    }
    // An account record that does not fit this buffer makes getpwuid_r fail, and the function then
    // returns nothing.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // A return of 0 with `found` still null means there is no account for this uid.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> environment_variable(const std::string &name) {
    const char *value = std::getenv(name.c_str()); // NOLINT(concurrency-mt-unsafe): the environment is never changed
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    // /proc/self/exe is a Linux symlink to the running executable; without /proc mounted the read
    // fails and nothing is returned.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> resource_folder() {
    auto executable = executable_path();
    if (!executable) {
        return std::nullopt;
    }
    // For /opt/app/bin/tool this gives /opt/app/bin.
    return executable->parent_path();
}

std::optional<std::filesystem::path> current_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    if (error) {
        return std::nullopt;
    }
    return folder;
}

FolderLookup per_user_data_folder(std::string_view app_id) {
    return per_user_data_folder(app_id, environment_variable("XDG_DATA_HOME"), account_home());
}

FolderLookup per_user_data_folder(std::string_view app_id, const std::optional<std::string> &xdg_data_home,
                                  const std::optional<std::string> &home) {
    // XDG_DATA_HOME must be non-empty and absolute: "/x" with app id "a" gives /x/a, while a
    // relative "data" is skipped and the home folder decides.
    if (xdg_data_home && !xdg_data_home->empty() && std::filesystem::path(*xdg_data_home).is_absolute()) {
        return {std::filesystem::path(*xdg_data_home) / app_id, {}};
    }
    if (home && !home->empty()) {
        // With HOME=/home/u and app id "a" this gives /home/u/.local/share/a.
        return {std::filesystem::path(*home) / ".local" / "share" / app_id, {}};
    }
    // An empty folder with a non-empty error, as FolderLookup promises.
    return {{}, "no home folder is known for the current user (HOME is not set)"};
}

} // namespace vantlock::platform
