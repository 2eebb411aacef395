// The column roles of a time series as stored and as an update sends them, and the names the role suggestion
// reads as identifying a record.
#include "modules/foundry/series_model.hpp"
#include "modules/foundry/series_suggest.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

TEST(SeriesRulesTest, StoredRolesReadInOneFormWhateverShapeTheyWereKeptIn) {
    struct Case {
        const char *stored;
        const char *expected; // the roles named here; every other role is empty
    };
    const Case cases[] = {
        {R"({"grouping_column": "plan"})", R"({"grouping_column": ["plan"]})"},
        {R"({"id_column": ["acct", "x"]})", R"({"id_column": "acct"})"},
        {R"({"id_column": ["", "acct"], "measure_column": ["", "logins", ""]})",
         R"({"id_column": "acct", "measure_column": ["logins"]})"},
        // The primary date is never one of the other dates.
        {R"({"primary_date_column": "day", "other_date_column": ["day", "renewal"]})",
         R"({"primary_date_column": "day", "other_date_column": ["renewal"]})"},
        {R"({"grouping_column": "", "text_column": 5, "currency_column": {"a": 1}})", "{}"},
        {R"(["not", "a", "record"])", "{}"},
    };
    const auto empty = SeriesMetadata{}.to_json();
    for (const auto &c : cases) {
        auto expected = empty;
        expected.update(nlohmann::json::parse(c.expected));
        EXPECT_EQ(SeriesMetadata::read(nlohmann::json::parse(c.stored)).to_json(), expected) << c.stored;
    }
}

TEST(SeriesRulesTest, AnUpdateKeepsTheStoredRolesAndWritesTheSentOnesOverThem) {
    const auto stored = nlohmann::json::parse(
        R"({"id_column": "acct", "measure_column": ["logins"], "source_type": "usage", "legacy": 1})");
    const auto sent = nlohmann::json::parse(
        R"({"measure_column": "seats", "primary_date_column": "day", "other_date_column": ["day"], "stray": 2})");
    const auto merged = SeriesMetadata::merge(stored, sent);
    EXPECT_EQ(merged["id_column"], "acct");
    EXPECT_EQ(merged["measure_column"], nlohmann::json({"seats"}));
    EXPECT_EQ(merged["primary_date_column"], "day");
    EXPECT_EQ(merged["other_date_column"], nlohmann::json::array());
    EXPECT_EQ(merged["source_type"], "usage");
    EXPECT_EQ(merged["legacy"], 1); // what the stored record held beside the roles rides along
    EXPECT_FALSE(merged.contains("stray"));
}

TEST(SeriesRulesTest, IdLikeNamesNameAKeyAnAddressOrWhomTheRowIsAbout) {
    const std::pair<const char *, bool> cases[] = {
        {"Account ID", true}, {"CustomerID", true},    {"account_key", true},   {"SKU", true},
        {"User Email", true}, {"e-mail", true},        {"Account", true},       {"Customer Name", true},
        {"Company No", true}, {"client", true},        {"Company Size", false}, {"Account Health", false},
        {"Logins", false},    {"Active Users", false}, {"paid", false},         {"acct", false},
        {"Date", false},      {"Plan", false},
    };
    for (const auto &[name, id_like] : cases) {
        EXPECT_EQ(id_like_column(name), id_like) << name;
    }
}

} // namespace
} // namespace vantlock::api::foundry
