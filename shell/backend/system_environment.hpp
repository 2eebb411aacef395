/*
 * Declares the DiscoveryEnvironment the program itself uses; its five overrides answer from the
 * real process and system folders, and the class is final and, like its base, can be neither
 * copied nor moved.
 */
#pragma once

#include "backend/discovery.hpp"

namespace vantlock {

// The running program's own environment, folders and executable.
class SystemEnvironment final : public DiscoveryEnvironment {
public:
    [[nodiscard]] std::optional<std::string> variable(const std::string &name) const override;
    [[nodiscard]] Result<std::filesystem::path> app_data_folder() const override;
    [[nodiscard]] std::optional<std::filesystem::path> resource_folder() const override;
    [[nodiscard]] std::optional<std::filesystem::path> executable_path() const override;
    [[nodiscard]] std::optional<std::filesystem::path> current_folder() const override;
};

} // namespace vantlock
