// File name patterns of the folder import: what they match, and the patterns that could read outside the
// folder the user named, refused before anything is read.
#include "modules/foundry/import_folder.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

// Matching covers the whole name and ignores case. A ? stands for exactly one character and * for
// any run, including none.
TEST(FolderPattern, WildcardsMatchWholeNamesInAnyCase) {
    struct Case {
        std::string pattern;
        std::string name;
        bool matches;
    };
    // A ? takes one character, not one byte, so é (two bytes in UTF-8) matches ?.csv; usage_.csv
    // fails because ? needs exactly one character.
    const std::vector<Case> cases = {
        {"*.csv", "Report.CSV", true},
        {"*.csv", "data.csv.bak", false},
        {"usage_?.csv", "usage_1.csv", true},
        {"usage_?.csv", "usage_12.csv", false},
        {"usage_?.csv", "usage_.csv", false},
        {"?.csv", "é.csv", true}, // one character, two bytes
        {"*_2024*.xlsx", "sales_2024_q1.xlsx", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*", "", true},
        {"exact.csv", "EXACT.csv", true},
        {"exact.csv", "exact.csvx", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(folder_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

TEST(FolderPattern, AFileNameOrOneSubFolderAndAFileName) {
    // Surrounding spaces are trimmed, and a pattern without a separator has no folder part.
    const auto flat = parse_folder_pattern(" *.csv ");
    ASSERT_TRUE(flat.ok()) << flat.error();
    EXPECT_EQ(flat->text, "*.csv");
    EXPECT_FALSE(flat->folder.has_value());
    EXPECT_EQ(flat->file, "*.csv");

    // Backslashes become forward slashes in the stored text, then the pattern is split into one
    // folder and a file pattern.
    const auto nested = parse_folder_pattern("daily\\usage_*.csv");
    ASSERT_TRUE(nested.ok()) << nested.error();
    EXPECT_EQ(nested->text, "daily/usage_*.csv");
    EXPECT_EQ(nested->folder, "daily");
    EXPECT_EQ(nested->file, "usage_*.csv");

    struct Refusal {
        std::string pattern;
        std::string reason;
    };
    // Each refusal is found by a fragment of its message. The cases cover dot segments, absolute,
    // drive, share and home paths, more than one folder level, empty segments and a blank pattern.
    const std::vector<Refusal> refusals = {
        {"../secret.csv", "cannot leave the folder"},
        {"daily/../../x.csv", "cannot leave the folder"},
        {"./x.csv", "cannot leave the folder"},
        {"..", "cannot leave the folder"},
        {"/etc/*.csv", "not a full path"},
        {"\\\\server\\share\\*.csv", "not a full path"},
        {"C:\\data\\*.csv", "not a full path"},
        {"~/exports/*.csv", "not a full path"},
        {"a/b/c.csv", "deeper than one sub-folder"},
        {"daily/", "empty part"},
        {"daily//x.csv", "empty part"},
        {"  ", "is empty"},
    };
    for (const auto &r : refusals) {
        const auto pattern = parse_folder_pattern(r.pattern);
        ASSERT_FALSE(pattern.ok()) << r.pattern;
        EXPECT_NE(pattern.error().find(r.reason), std::string::npos) << r.pattern << ": " << pattern.error();
    }
}

} // namespace
} // namespace vantlock::api::foundry
