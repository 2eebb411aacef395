/*
 * Checks how the per-user data folder is chosen from XDG_DATA_HOME and HOME values passed in
 * directly, and where the running test binary, its resource folder and the working folder are
 * found.
 */
#include "platform/posix/system_paths.hpp"

#include <gtest/gtest.h>

namespace vantlock::platform {
namespace {

struct FolderCase {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string folder;
};

// An absolute XDG_DATA_HOME wins; an unset, empty or relative one falls back to HOME/.local/share;
// with neither usable, the folder is empty and an error text is set.
TEST(PerUserDataFolder, XdgDataHomeThenHome) {
    const std::vector<FolderCase> cases = {
        {"/xdg/data", "/home/eva", "/xdg/data/app.example"},
        {std::nullopt, "/home/eva", "/home/eva/.local/share/app.example"},
        {"", "/home/eva", "/home/eva/.local/share/app.example"},
        {"relative/data", "/home/eva", "/home/eva/.local/share/app.example"},
        {"/xdg/data", std::nullopt, "/xdg/data/app.example"},
    };
    for (const auto &c : cases) {
        const auto lookup = per_user_data_folder("app.example", c.xdg_data_home, c.home);
        EXPECT_EQ(lookup.error, "");
        EXPECT_EQ(lookup.folder, c.folder);
    }
    const auto none = per_user_data_folder("app.example", std::nullopt, "");
    EXPECT_TRUE(none.folder.empty());
    EXPECT_FALSE(none.error.empty());
}

TEST(ProgramFolders, ExecutableAndResourceFolder) {
    const auto executable = executable_path();
    ASSERT_TRUE(executable);
    // The name of this test binary; resources are expected beside it, in the same folder.
    EXPECT_EQ(executable->filename(), "posix_unit_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(*executable));
    EXPECT_EQ(resource_folder(), executable->parent_path());
    EXPECT_EQ(current_folder(), std::filesystem::current_path());
}

} // namespace
} // namespace vantlock::platform
