#include "http/static_files.hpp"
#include "support/test_paths.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace vantlock::api {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::optional<fs::path> relative(std::vector<std::string> segments) {
    return StaticFiles::safe_relative_path(segments);
}

TEST(StaticFilesTest, RefusesSegmentsThatCouldLeaveTheRoot) {
    EXPECT_EQ(relative({}), fs::path());
    EXPECT_EQ(relative({"assets", "app.js"}), fs::path("assets/app.js"));
    const std::vector<std::vector<std::string>> refused = {
        {".."}, {"assets", ".."}, {"."}, {""}, {"a/b"}, {"..\\x"}, {std::string("a\0b", 3)}, {".env"},
    };
    for (const auto &segments : refused) {
        EXPECT_FALSE(relative(segments).has_value()) << segments.back();
    }
}

class StaticServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path() / "dist";
        fs::create_directories(root / "assets");
        std::ofstream(root / "index.html") << "<!doctype html><title>x</title>";
        std::ofstream(root / "assets" / "app.js") << "console.log(1)";
        std::ofstream(dir.path() / "secret.txt") << "secret";
        fs::create_symlink(dir.path() / "secret.txt", root / "assets" / "link.js");
        fs::create_directory_symlink(dir.path(), root / "up");
    }

    TempDir dir{"vantlock-static"};
    fs::path root;
};

TEST_F(StaticServeTest, ServesFilesInsideTheRootOnly) {
    const StaticFiles files(root);
    ASSERT_TRUE(files.enabled());

    const auto index = files.serve({});
    ASSERT_TRUE(index);
    EXPECT_EQ(index->file.filename(), "index.html");
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_EQ(index->headers.get("Cache-Control"), "no-cache");

    const auto script = files.serve({"assets", "app.js"});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(script->file_size, 14U);
    EXPECT_EQ(script->headers.get("Cache-Control"), "public, max-age=31536000, immutable");

    // Links that lead out of the root, directories, and missing files are all "no such file".
    for (const auto &segments : std::vector<std::vector<std::string>>{
             {"assets", "link.js"}, {"up", "secret.txt"}, {"assets"}, {"missing.html"}, {"..", "secret.txt"}}) {
        EXPECT_FALSE(files.serve(segments).has_value()) << segments.back();
    }
}

TEST_F(StaticServeTest, IsOffWithoutARootFolder) {
    EXPECT_FALSE(StaticFiles(fs::path()).enabled());
    EXPECT_FALSE(StaticFiles(dir.path() / "nope").enabled());
    EXPECT_FALSE(StaticFiles(root / "index.html").enabled());
    EXPECT_FALSE(StaticFiles(fs::path()).serve({}).has_value());
}

} // namespace
} // namespace vantlock::api
