// Every value of an upload is classified by hand-written checks; they must agree with the patterns that the
// row filter and later loads use in SQL, so each case is also matched against those patterns here.
#include "modules/foundry/column_detection.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace vantlock::api::foundry {
namespace {

TEST(ValueKind, AgreesWithThePatterns) {
    const std::vector<std::pair<std::string, unsigned>> cases = {
        {"42", kind_integer},
        {"-7", kind_integer},
        {"+0012", kind_integer},
        {"3.25", kind_number},
        {"5.", kind_number},
        {".5", kind_number},
        {"-1.5e3", kind_number},
        {"2E-4", kind_number},
        {".", kind_text},
        {"1e", kind_text},
        {"1,000", kind_text},
        {"12 %", kind_percent},
        {"-3.5%", kind_percent},
        {"7.%", kind_text},
        {"%", kind_text},
        {"2024-01-05", kind_iso_date},
        {"2024-13-05", kind_text},
        {"2024-02-00", kind_text},
        {"2024-1-05", kind_text},
        {"2024-01-05 23:59:59", kind_iso_datetime},
        {"2024-01-05T00:00:00", kind_iso_datetime},
        {"2024-01-05 24:00:00", kind_text},
        {"2024-01-05 10:00", kind_text},
        {"2024/1/5", kind_year_slash},
        {"2024/01/31", kind_year_slash},
        {"2024/0/5", kind_text},
        {"2024/12/32", kind_text},
        {"2024/001/5", kind_text},
        {"3/4/2024", kind_slash},
        {"31/12/2024", kind_slash},
        {"99/99/2024", kind_slash},
        {"1/2/24", kind_text},
        {"12/31/2024 23:59", kind_slash_time},
        {"1/2/2025 7:05", kind_slash_time},
        {"1/2/2025 24:05", kind_text},
        {"1/2/2025 7:5", kind_text},
        {"31-01-2024", kind_dash},
        {"1-2-2024", kind_dash},
        {"5 Mar 2024", kind_month_name},
        {"17 NOVEMBER 2023", kind_month_name},
        {"5 Marc 2024", kind_month_name},
        {"5 Ma 2024", kind_text},
        {"5 xyz 2024", kind_text},
        {"5 ebm 2024", kind_text},
        {"5 Mar 24", kind_text},
        {"Acme", kind_text},
        {"=HYPERLINK(\"x\")", kind_text},
        {"0x1F", kind_text},
    };
    const std::vector<std::pair<unsigned, std::regex>> patterns = {
        {kind_integer, std::regex(std::string(kInteger))},
        {kind_number, std::regex(std::string(kNumber))},
        {kind_percent, std::regex(std::string(kPercent))},
        {kind_iso_date, std::regex(std::string(kIsoDate))},
        {kind_iso_datetime, std::regex(std::string(kIsoDateTime))},
        {kind_year_slash, std::regex(std::string(kYearSlash))},
        {kind_slash, std::regex(std::string(kSlash))},
        {kind_slash_time, std::regex(std::string(kSlashTime))},
        {kind_dash, std::regex(std::string(kDash))},
        {kind_month_name, std::regex(std::string(kMonthName), std::regex::icase)},
    };
    for (const auto &[value, kind] : cases) {
        EXPECT_EQ(value_kind(value), kind) << value;
        for (const auto &[pattern_kind, pattern] : patterns) {
            // An integer matches the number pattern too.
            const bool expected = pattern_kind == kind || (pattern_kind == kind_number && kind == kind_integer);
            EXPECT_EQ(std::regex_search(value, pattern), expected) << value << " against pattern " << pattern_kind;
        }
    }
    EXPECT_EQ(value_kind(""), 0U);
}

TEST(ColumnProfile, GathersKindsCountsAndDateParts) {
    ColumnProfile profile(3);
    profile.add({"03/04/2024", " 7 ", ""});
    profile.add({"25/12/2024", "8.5", "x"});
    profile.add({"01/13/2024", "", ""});
    const auto &columns = profile.columns();
    EXPECT_EQ(profile.rows(), 3U);
    EXPECT_EQ(columns[0].kinds, kind_slash);
    EXPECT_EQ(columns[0].slash_first, 25);
    EXPECT_EQ(columns[0].slash_second, 13);
    EXPECT_EQ(columns[1].kinds, kind_integer | kind_number);
    EXPECT_EQ(columns[1].filled, 2U);
    EXPECT_EQ(columns[2].kinds, kind_text);
    EXPECT_EQ(columns[2].filled, 1U);
    // " 7 " and "8.5" differ, so nothing repeats yet; a second "8.5" does.
    EXPECT_FALSE(columns[1].repeats);
    profile.add({"", "8.5 ", ""});
    EXPECT_TRUE(profile.columns()[1].repeats);
    EXPECT_FALSE(profile.columns()[0].repeats);
}

} // namespace
} // namespace vantlock::api::foundry
