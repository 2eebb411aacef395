// A watched file is copied for loading only as the version that was listed: one replaced or rewritten since,
// or gone, is left for the next check and leaves no partial copy behind.
#include "modules/foundry/watch.hpp"
#include "support/test_paths.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

namespace fs = std::filesystem;

void write(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WatchedFileCopy, OnlyTheListedVersionOfAFileIsCopied) {
    struct Case {
        std::string name;
        std::function<void(const fs::path &file, const fs::path &folder)> after_listing;
        bool copied;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const fs::path &, const fs::path &) {}, true},
        {"replaced by a rename",
         [](const fs::path &file, const fs::path &folder) {
             write(folder / "next.csv", "id,arr\nA-1,7\nA-2,8\n");
             fs::rename(folder / "next.csv", file);
         },
         false},
        {"rewritten in place at the same size",
         [](const fs::path &file, const fs::path &) {
             write(file, "id,arr\nA-1,9\n");
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
         },
         false},
        {"removed", [](const fs::path &file, const fs::path &) { fs::remove(file); }, false},
    };
    for (const auto &c : cases) {
        testing::TempDir folder("vantlock-watched");
        const auto file = folder.path() / "accounts.csv";
        const auto copy = folder.path() / "copy";
        write(file, "id,arr\nA-1,5\n");
        const auto listed = stamp_file(file);
        ASSERT_TRUE(listed.has_value());
        c.after_listing(file, folder.path());
        EXPECT_EQ(copy_if_unchanged(file, *listed, copy), c.copied) << c.name;
        if (c.copied) {
            EXPECT_EQ(read(copy), "id,arr\nA-1,5\n") << c.name;
        } else {
            EXPECT_FALSE(fs::exists(copy)) << c.name;
        }
    }
}

} // namespace
} // namespace vantlock::api::foundry
