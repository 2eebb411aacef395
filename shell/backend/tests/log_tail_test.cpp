/*
 * Tests log_tail_text, which gathers the end of each of three log files under the data folder's
 * "logs". Each file comes under a "===== name =====" header, with its last lines each ended by a
 * newline. A file that is missing, not valid UTF-8 or a folder is left out together with its
 * header. Other tests check BackendManager::log_tail, which stays empty until publish_discovery
 * gives it a data folder.
 */
#include "backend/backend_manager.hpp"
#include "backend/log_tail.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace vantlock {
namespace {

struct TailCase {
    std::string name;
    // File name under "logs" mapped to the exact bytes written to it.
    std::map<std::string, std::string> files; // under "logs"
    // How many of the last lines to keep.
    std::size_t lines;
    std::string expected;
};

// An empty file and a request for zero lines both give the header followed by one blank line. A CR
// is dropped only just before LF, so "1\r\n2\r\n3\r\n4\r\n" with 2 asked gives "3\n4\n".
TEST(LogTail, KeepsTheLastLinesOfEachReadableFileInFixedOrder) {
    const std::vector<TailCase> cases = {
        {"three lines of five asked, other files missing",
         {{"backend-stdout.log", "a\nb\nc\n"}},
         5,
         "===== backend-stdout.log =====\na\nb\nc\n"},
        {"empty existing file", {{"backend.log", ""}}, 200, "===== backend.log =====\n\n"},
        {"last lines in order, CR before LF dropped",
         {{"postgres.log", "1\r\n2\r\n3\r\n4\r\n"}},
         2,
         "===== postgres.log =====\n3\n4\n"},
        {"last line without a line end", {{"backend.log", "x\ny"}}, 5, "===== backend.log =====\nx\ny\n"},
        {"CR inside a line stays", {{"backend.log", "a\rb\n"}}, 5, "===== backend.log =====\na\rb\n"},
        {"zero lines asked", {{"backend-stdout.log", "a\n"}}, 0, "===== backend-stdout.log =====\n\n"},
        {"invalid UTF-8 left out without header, fixed order kept",
         {{"postgres.log", "p\n"}, {"backend.log", "\xff\n"}, {"backend-stdout.log", "o\n"}},
         5,
         "===== backend-stdout.log =====\no\n===== postgres.log =====\np\n"},
        {"nothing readable", {}, 200, ""},
    };
    for (const auto &c : cases) {
        testing::TempDir data;
        for (const auto &[file, content] : c.files) {
            testing::write_file(data / "logs" / file, content);
        }
        EXPECT_EQ(log_tail_text(data.path(), c.lines), c.expected) << c.name;
    }
}

// A directory named like a log file is skipped, and the readable file after it is still included.
TEST(LogTail, FolderInPlaceOfAFileIsLeftOut) {
    testing::TempDir data;
    std::filesystem::create_directories(data / "logs" / "backend.log");
    testing::write_file(data / "logs" / "postgres.log", "p\n");
    EXPECT_EQ(log_tail_text(data.path(), 5), "===== postgres.log =====\np\n");
}

TEST(LogTail, EmptyBeforeDiscoveryAndFollowsTheDataFolderAfter) {
    const auto manager = std::make_shared<BackendManager>();
    EXPECT_EQ(manager->log_tail(), "");

    testing::TempDir data;
    testing::write_file(data / "logs" / "backend-stdout.log", "one\ntwo\nthree\n");
    ServicePaths paths;
    paths.data_dir = data.path();
    // Only data_dir is filled in, which is enough for log_tail to find the logs folder.
    manager->publish_discovery(paths);
    EXPECT_EQ(manager->log_tail(2), "===== backend-stdout.log =====\ntwo\nthree\n");
    // The default count keeps all three lines here, so it is at least three.
    EXPECT_EQ(manager->log_tail(), "===== backend-stdout.log =====\none\ntwo\nthree\n");
}

} // namespace
} // namespace vantlock
