/*
 * Serves the one GET route registered at the bottom of the file. read_facts first checks the
 * query: the grain defaults to M, and from and to are each optional but must be real YYYY-MM-DD
 * dates. Every bad field is collected before errors.check() runs, and that check comes before a
 * pooled connection is leased, so a refused request never opens a transaction. A valid request
 * reads the series' facts in a read-only transaction on the caller's workspace database.
 * facts_json then turns them into the JSON body, capped at kFactRowsPerAnswer rows.
 */
#include "modules/foundry/facts_routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/facts.hpp"

#include <charconv>
#include <chrono>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// Rows one answer holds at most (20 years of days for one record); `truncated` says when more matched.
constexpr int kFactRowsPerAnswer = 7500;

// Accepts exactly ten characters with dashes at positions 4 and 7. Each part must parse completely
// with from_chars, so "2024-1a-05" fails because "1a" leaves a character unread. std::chrono then
// checks that the day exists: 2023-02-29 is refused and 2024-02-29 passes.
bool calendar_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // The lambda is generic in `out`, so the same check parses the int year and the unsigned month
    // and day.
    const auto number = [](std::string_view digits, auto &out) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return error == std::errc() && end == digits.data() + digits.size();
    };
    return number(text.substr(0, 4), year) && number(text.substr(5, 2), month) && number(text.substr(8, 2), day) &&
           std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok();
}

Response read_facts(Services &services, RequestContext &ctx) {
    FieldErrors errors;
    // An unrecognised grain reads as an empty value and becomes a field error; *grain is only used
    // after errors.check() below.
    const auto grain = read_grain(ctx.query.get("grain").value_or("M"));
    if (!grain) {
        errors.add("grain", "The grain is D (day), W (week) or M (month).");
    }
    PeriodRange range;
    // Both ends go through the same steps; an absent or empty end stays an empty string and is not
    // checked as a date.
    for (const auto &[name, end] : {std::pair{"from", &range.from}, std::pair{"to", &range.to}}) {
        *end = std::string(ctx.query.get(name).value_or(""));
        if (!end->empty() && !calendar_date(*end)) {
            errors.add(name, "Dates are written YYYY-MM-DD.");
        }
    }
    // Sits before the lease, so bad input is answered with every field problem at once and without
    // touching the database.
    errors.check();
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto facts = facts_of(read, ctx.param("id"));
    Response response;
    // The record filter is passed as '' when left out, and the measure likewise; facts_json gets
    // the row cap so it can stop and report the rest as truncated.
    response.body = facts_json(read, facts, ctx.query.get("record").value_or(""), *grain, range,
                               ctx.query.get("measure").value_or(""), kFactRowsPerAnswer);
    response.content_type = "application/json";
    return response;
}

} // namespace

// The lambda captures `services` by reference, so the Services object must outlive the router's
// handlers.
void register_facts_routes(Router &router, Services &services) {
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "foundry/{id}/facts",
                         [&services](RequestContext &ctx) { return read_facts(services, ctx); },
                         {.right = rights::signed_in});
}

} // namespace vantlock::api::foundry
