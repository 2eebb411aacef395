/*
 * Answers each discovery query from the running process by passing it straight to the platform
 * layer; only the data folder lookup has to be turned into a Result.
 */
#include "backend/system_environment.hpp"

#include "backend/app_config.hpp"
#include "platform/posix/system_paths.hpp"

namespace vantlock {

std::optional<std::string> SystemEnvironment::variable(const std::string &name) const {
    return platform::environment_variable(name);
}

Result<std::filesystem::path> SystemEnvironment::app_data_folder() const {
    auto lookup = platform::per_user_data_folder(app_config::identifier);
    // A non-empty error text means failure, and the folder is then ignored; an empty one means
    // success.
    if (!lookup.error.empty()) {
        return Failure{lookup.error};
    }
    return lookup.folder;
}

std::optional<std::filesystem::path> SystemEnvironment::resource_folder() const {
    return platform::resource_folder();
}

std::optional<std::filesystem::path> SystemEnvironment::executable_path() const {
    return platform::executable_path();
}

std::optional<std::filesystem::path> SystemEnvironment::current_folder() const {
    return platform::current_folder();
}

} // namespace vantlock
