#include "modules/foundry/tag_rules.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

TEST(TagRulesTest, TheFirstMatchingLineOfTheNameRuleWins) {
    struct Case {
        std::string name;
        TagType type;
        bool unique;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"Account Name", TagType::String, true, {"primary_name"}},
        {"company_name", TagType::String, true, {"primary_name"}},
        {"FullName", TagType::String, true, {"primary_name"}},
        {"name", TagType::String, false, {"primary_name"}},
        {"Product Name", TagType::String, false, {"grouping"}}, // only whose name it is makes a record's name
        {"customer_id", TagType::Number, true, {"id"}},
        {"Account ID", TagType::String, true, {"id"}},
        {"key", TagType::String, true, {"id"}},
        {"paid", TagType::Number, false, {"kpi"}}, // "id" must end a word
        {"ARR", TagType::Number, false, {"kpi", "currency"}},
        {"Contract value", TagType::Number, false, {"kpi", "currency"}},
        {"Seats", TagType::Number, false, {"kpi"}},
        {"ARR growth", TagType::Percent, false, {"kpi"}}, // a percent is no currency
        {"Notes", TagType::String, false, {"textual"}},
        {"Region", TagType::String, false, {"grouping"}},
        {"Code", TagType::String, true, {}}, // distinct values: a key candidate, not a grouping
        {"Email Address", TagType::String, true, {"email"}},
        {"E-mail", TagType::String, true, {"email"}},
        {"Account email name", TagType::String, true, {"email"}}, // e-mail comes before the name line
        {"LinkedIn link", TagType::String, true, {"url"}},
        {"Website", TagType::String, true, {"url"}},
        {"Domain", TagType::String, true, {"domain"}},
        {"Account Owner", TagType::String, false, {"owner"}},
        {"Owner ID", TagType::String, false, {"owner"}},
        {"Renewal Date", TagType::Date, false, {"date"}},
        {"Email sent on", TagType::Date, false, {"date"}}, // a date is a date whatever its name
    };
    for (const auto &c : cases) {
        EXPECT_EQ(name_rule_tags(c.name, c.type, c.unique), c.tags) << c.name;
    }
    // With the primary name given to another column, the name line is passed over.
    EXPECT_EQ(name_rule_tags("User Name", TagType::String, true, true), std::vector<std::string>{});
    EXPECT_EQ(name_rule_tags("User Name", TagType::String, false, true), std::vector<std::string>{"grouping"});
}

TEST(TagRulesTest, DetectedTypesReadAsTheWizardReadsThem) {
    const std::pair<std::string, TagType> cases[] = {
        {"integer", TagType::Number},  {"number", TagType::Number}, {"float", TagType::Number},
        {"percent", TagType::Percent}, {"date", TagType::Date},     {"datetime", TagType::Date},
        {"text", TagType::String},     {"", TagType::String},
    };
    for (const auto &[detected, type] : cases) {
        EXPECT_EQ(tag_type_of(detected), type) << detected;
    }
}

TEST(TagRulesTest, KeySuggestionsPutKeyLikeNamesFirstAndLeaveOutPoorKeys) {
    const std::vector<KeyCandidate> columns = {
        {"Account Name", "text", true},   {"Signed", "date", true},        {"Seen", "datetime", true},
        {"Share", "percent", true},       {"ARR", "number", true},         {"Seats", "integer", true},
        {"Region", "text", false},        {"CustomerID", "text", true},    {"Email", "text", true},
        {"account_key", "integer", true}, {"Tracking code", "text", true}, {"Paid", "integer", true},
    };
    EXPECT_EQ(rank_primary_keys(columns), (std::vector<std::string>{"CustomerID", "account_key", "Tracking code",
                                                                    "Account Name", "Seats", "Email", "Paid"}));
    EXPECT_TRUE(rank_primary_keys({{"Region", "text", false}}).empty());
}

} // namespace
} // namespace vantlock::api::foundry
