/*
 * Covers the opener's public checks: is_external_address decides which addresses may leave the
 * app. When VANTLOCK_OPENER_LOG is set, make_opener returns an opener that appends each request to
 * that file instead of launching anything. The fixture gives each process its own temp folder and
 * clears the variable afterwards, so later tests get the ordinary opener.
 */
#include "platform/opener.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace vantlock {
namespace {

// The scheme match ignores case (HTTP passes) but must be exact: httpx, ftp, file, javascript, the
// app scheme, fragments, relative paths and the empty string are refused.
TEST(Opener, ExternalSchemesAreWebMailAndPhoneOnly) {
    struct Case {
        const char *address;
        bool external;
    };
    const Case cases[] = {
        {"https://example.com/x", true},
        {"HTTP://example.com", true},
        {"mailto:team@example.com", true},
        {"tel:+3851234567", true},
        {"app://localhost/index.html", false},
        {"file:///home/user", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"#/settings", false},
        {"", false},
        {"httpx://example.com", false},
        {"/relative/path", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_external_address(c.address), c.external) << c.address;
    }
}

class RecordingOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps concurrent test processes from sharing a folder.
        m_dir = std::filesystem::temp_directory_path() / ("vantlock-opener-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        ::unsetenv("VANTLOCK_OPENER_LOG");
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path m_dir;
};

TEST_F(RecordingOpenerTest, RecordsEachRequestOnItsOwnLineAndLaunchesNothing) {
    const auto log = m_dir / "opened.log";
    ::setenv("VANTLOCK_OPENER_LOG", log.c_str(), 1);
    // make_opener reads the variable, so it must be set before this call.
    auto opener = make_opener();
    EXPECT_EQ(opener->open_address("https://example.com/a?b=c"), std::nullopt);
    EXPECT_EQ(opener->open_path("/tmp/vantlock data"), std::nullopt);
    // The empty path is refused before anything is recorded, so the log holds two lines; the space
    // in the path is written unchanged.
    EXPECT_EQ(opener->open_path(""), "there is no path to open");

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "https://example.com/a?b=c\n/tmp/vantlock data\n");
}

TEST_F(RecordingOpenerTest, AnUnwritableLogIsReportedAsTheOpenersError) {
    const auto log = m_dir / "missing-folder" / "opened.log";
    ::setenv("VANTLOCK_OPENER_LOG", log.c_str(), 1);
    // A failed log write comes back as the returned error text, which must name the log path.
    const auto error = make_opener()->open_address("https://example.com");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(log.string()), std::string::npos) << *error;
}

} // namespace
} // namespace vantlock
