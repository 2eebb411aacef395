#pragma once

#include <optional>
#include <pqxx/transaction>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::relevancy {

// What a field says about itself: its names (the display name first, then the name it came with), its type
// ("STRING", "NUMBER" or "DATE"), whether it identifies records (the key, or tagged "id"), and what its values
// show.
struct DirectionClues {
    std::vector<std::string> names;
    std::string data_type;
    bool identifies = false;
    bool values_vary = false; // at least two different values among the records
};

// Which way is better for a field's values, as far as its name and data tell: "LOWER" for the names of
// trouble (churn, cancellations, tickets, complaints, escalations, bugs, incidents, outages, downtime, latency,
// overdue, cost, refunds, detractors, risk, days to resolve, days since...), "HIGHER" for the names of use
// and value (usage, logins, active users, sessions, adoption, revenue, ARR, MRR, NPS, CSAT, health, seats,
// licences, expansion, renewal rate, retention, engagement...); trouble wins when a name says both ("churned
// revenue"). Names are read as words, so "arr" is not found in "carrier" and "login" is in "logins" and
// "lastLoginCount". A number whose names tell nothing is "CONTEXT_DEPENDENT" when its values vary, nothing
// when they do not; identifying fields, dates, texts and numbers such as years or postal codes get nothing.
std::optional<std::string_view> infer_direction(const DirectionClues &field);

// Infers the direction of every column of a data object (`data_objects.id`) and stores it in
// object_columns.inferred_direction (null where nothing can be said). The data facts of the number columns
// come from one aggregate query over the object's table; a missing table counts as no data.
void infer_directions(pqxx::work &work, const std::string &object_id);

} // namespace vantlock::api::relevancy
