/*
 * Tests infer_direction. From a column's names, data type and whether its values vary, it decides
 * whether a larger value is better (HIGHER), worse (LOWER) or neither by its name
 * (CONTEXT_DEPENDENT), or gives no direction at all. Results are compared through value_or(""), so
 * no direction reads as "".
 */
#include "modules/relevancy/field_directions.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::relevancy {
namespace {

TEST(FieldDirectionTest, NamesAndDataTellWhichWayIsBetter) {
    struct Case {
        std::string name;
        std::string type = "NUMBER";
        bool varies = true;
        std::string direction; // "" for none
    };
    // Words are matched whole, also inside snake_case and camelCase names, so lastLoginCount reads
    // like last_login_count. A word of trouble such as churn, overdue or detractors outweighs a
    // good word in the same name.
    const Case cases[] = {
        {"Churn risk", "NUMBER", true, "LOWER"},
        {"Cancellations", "NUMBER", true, "LOWER"},
        {"open_tickets", "NUMBER", true, "LOWER"},
        {"Complaints", "NUMBER", true, "LOWER"},
        {"Escalated cases", "NUMBER", true, "LOWER"},
        {"P1 bugs", "NUMBER", true, "LOWER"},
        {"Incidents (90d)", "NUMBER", true, "LOWER"},
        {"Outage minutes", "NUMBER", true, "LOWER"},
        {"Downtime", "NUMBER", true, "LOWER"},
        {"p95 latency ms", "NUMBER", true, "LOWER"},
        {"Invoices overdue", "NUMBER", true, "LOWER"},
        {"Support cost", "NUMBER", true, "LOWER"},
        {"Refunded amount", "NUMBER", true, "LOWER"},
        {"NPS detractors", "NUMBER", true, "LOWER"}, // trouble wins over a good word
        {"churned_revenue", "NUMBER", true, "LOWER"},
        {"avg_days_to_resolve", "NUMBER", true, "LOWER"},
        {"Days since last login", "NUMBER", true, "LOWER"},
        {"Monthly logins", "NUMBER", true, "HIGHER"},
        {"last_login_count", "NUMBER", true, "HIGHER"},
        {"lastLoginCount", "NUMBER", true, "HIGHER"},
        {"Active users", "NUMBER", true, "HIGHER"},
        {"Sessions", "NUMBER", true, "HIGHER"},
        {"Feature adoption %", "NUMBER", true, "HIGHER"},
        {"Revenue", "NUMBER", true, "HIGHER"},
        {"ARR", "NUMBER", true, "HIGHER"},
        {"arr_growth", "NUMBER", true, "HIGHER"},
        {"MRR", "NUMBER", true, "HIGHER"},
        {"NPS", "NUMBER", true, "HIGHER"},
        {"CSAT score", "NUMBER", true, "HIGHER"},
        {"Health Score", "NUMBER", true, "HIGHER"},
        {"Seats purchased", "NUMBER", true, "HIGHER"},
        {"Licences", "NUMBER", true, "HIGHER"},
        {"Expansion ARR", "NUMBER", true, "HIGHER"},
        {"Renewal rate", "NUMBER", true, "HIGHER"},
        {"Engagement index", "NUMBER", true, "HIGHER"},
        {"Carrier count", "NUMBER", true, "CONTEXT_DEPENDENT"}, // "arr" is not a word of "carrier"
        {"Usernames", "NUMBER", true, "CONTEXT_DEPENDENT"},     // nor "user" of "usernames"
        {"Days to renewal", "NUMBER", true, "CONTEXT_DEPENDENT"},
        {"Employees", "NUMBER", true, "CONTEXT_DEPENDENT"},
        {"Employees", "NUMBER", false, ""}, // one value throughout says nothing
        {"Founded year", "NUMBER", true, ""},
        {"Zip", "NUMBER", true, ""},
        {"account_id", "NUMBER", true, ""},
        {"CustomerID", "NUMBER", true, ""},
        {"Churn date", "DATE", true, ""},
        {"Churn reason", "STRING", true, ""},
        {"Logins", "STRING", true, ""},
    };
    // A varying number column with no recognised word gets CONTEXT_DEPENDENT. Identifier-like
    // names and years get none, and so does any column that is not a number, even with a telling
    // word.
    for (const auto &c : cases) {
        const auto direction = infer_direction({.names = {c.name}, .data_type = c.type, .values_vary = c.varies});
        EXPECT_EQ(direction.value_or(""), c.direction) << c.name;
    }
}

TEST(FieldDirectionTest, TheKeyGetsNoDirectionAndTheDisplayNameSpeaksFirst) {
    // identifies marks the entity's key, which gets no direction even though the name Logins alone
    // would give HIGHER.
    EXPECT_FALSE(infer_direction({.names = {"Logins"}, .data_type = "NUMBER", .identifies = true, .values_vary = true})
                     .has_value());
    // A renamed column: its display name tells, then the name it came with.
    EXPECT_EQ(infer_direction({.names = {"Open tickets", "Column 7"}, .data_type = "NUMBER"}).value_or(""), "LOWER");
    // When the first name has no telling word, as with Count, the next name decides.
    EXPECT_EQ(infer_direction({.names = {"Count", "logins"}, .data_type = "NUMBER"}).value_or(""), "HIGHER");
}

} // namespace
} // namespace vantlock::api::relevancy
