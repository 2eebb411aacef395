/*
 * Builds the sample files the import screens hand out. entity_sample_csv writes one CSV row for
 * each entry of a fixed account table and derives the plan, seats, usage, revenue, scores and
 * dates from the row's index by fixed arithmetic, so every call returns the same text.
 * series_sample_csv returns a short fixed CSV for each known time series file type. No database or
 * file is touched.
 */
#include "modules/foundry/sample_file.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace vantlock::api::foundry {

namespace {

// One account's text fields; every numeric column of its row comes from its position in the table
// instead.
struct SampleAccount {
    std::string_view name;
    std::string_view domain;
    std::string_view industry;
    std::string_view region;
};

// The order fixes each row's ACC id (1001 + index) and every derived figure, so inserting or
// reordering accounts changes the numbers of all rows after that point.
constexpr std::array kSampleAccounts{
    SampleAccount{"Northwind Traders", "northwind.example", "Retail", "North America"},
    SampleAccount{"Bluebird Logistics", "bluebird.example", "Transportation", "Europe"},
    SampleAccount{"Cedar Health", "cedarhealth.example", "Healthcare", "North America"},
    SampleAccount{"Delta Fintech", "deltafin.example", "Financial Services", "Europe"},
    SampleAccount{"Evergreen Schools", "evergreen.example", "Education", "North America"},
    SampleAccount{"Fjord Energy", "fjordenergy.example", "Energy", "Europe"},
    SampleAccount{"Granite Manufacturing", "granite.example", "Manufacturing", "Asia Pacific"},
    SampleAccount{"Harbor Media", "harbormedia.example", "Media", "North America"},
    SampleAccount{"Indigo Travel", "indigotravel.example", "Hospitality", "Asia Pacific"},
    SampleAccount{"Juniper Software", "juniper.example", "Software", "Europe"},
    SampleAccount{"Kestrel Insurance", "kestrel.example", "Financial Services", "North America"},
    SampleAccount{"Lumen Labs", "lumenlabs.example", "Software", "Asia Pacific"},
    SampleAccount{"Maple Grocers", "maplegrocers.example", "Retail", "North America"},
    SampleAccount{"Nimbus Cloud", "nimbus.example", "Software", "Europe"},
    SampleAccount{"Orchid Clinics", "orchid.example", "Healthcare", "Asia Pacific"},
    SampleAccount{"Pioneer Freight", "pioneer.example", "Transportation", "North America"},
    SampleAccount{"Quarry Construction", "quarry.example", "Construction", "Europe"},
    SampleAccount{"Riverbend Bank", "riverbend.example", "Financial Services", "North America"},
    SampleAccount{"Summit Outdoor", "summit.example", "Retail", "Europe"},
    SampleAccount{"Tidal Analytics", "tidal.example", "Software", "North America"},
    SampleAccount{"Umber Foods", "umberfoods.example", "Manufacturing", "Latin America"},
    SampleAccount{"Vertex Telecom", "vertex.example", "Telecommunications", "Latin America"},
    SampleAccount{"Willow Pharma", "willow.example", "Healthcare", "Europe"},
    SampleAccount{"Xenon Robotics", "xenon.example", "Manufacturing", "Asia Pacific"},
};

// Owners are dealt out by index modulo 4, so accounts 0, 4, 8, … share the first owner.
constexpr std::array<std::string_view, 4> kOwners{"maria.lopez@yourcompany.example", "dan.okafor@yourcompany.example",
                                                  "priya.nair@yourcompany.example", "tom.berg@yourcompany.example"};
// A plan's index (0 to 2) is also the seat multiplier minus one and picks the per-seat price.
constexpr std::array<std::string_view, 3> kPlans{"Starter", "Growth", "Enterprise"};

} // namespace

std::string entity_sample_csv() {
    // The header's fourteen columns line up one for one with the fields of the snprintf format
    // below.
    std::string csv = "account_id,account_name,website,owner_email,industry,region,plan,arr_usd,seats,active_users,"
                      "health_score,nps,customer_since,renewal_date\n";
    // Spread the figures with a fixed rule so the file is the same every time and still looks like a book of
    // business: plans grow with the index's remainder, usage trails seats, renewals fall across a year.
    for (std::size_t i = 0; i < kSampleAccounts.size(); ++i) {
        const auto &account = kSampleAccounts[i];
        // Index 0 gives (0 + 3) % 3 = 0, Starter; index 1 gives 10 % 3 = 1, Growth.
        const auto plan = (i * 7 + 3) % kPlans.size();
        // Seats are 10 plus 0 to 89 scaled by the plan tier: index 1 gives 10 + ((37 + 11) % 90 =
        // 48) × 2 = 106.
        const auto seats = 10 + static_cast<int>((i * 37 + 11) % 90) * static_cast<int>(plan + 1);
        // Active users are 45% to 99% of seats, with integer division: index 1 gives 106 × 74 /
        // 100 = 78.
        const auto active = seats * static_cast<int>(45 + (i * 29) % 55) / 100;
        // Annual revenue is seats times the plan's per-seat price: index 1 (Growth) gives 106 ×
        // 420 = 44520.
        const auto arr = seats * (plan == 0 ? 240 : plan == 1 ? 420 : 780);
        // Health scores fall between 35 and 95.
        const auto health = 35 + static_cast<int>((i * 53 + 17) % 61);
        // The remainder runs 0 to 130, so NPS runs from -30 to 100.
        const auto nps = static_cast<int>((i * 41 + 5) % 131) - 30;
        // snprintf truncates rather than writes past the 512-byte buffer.
        std::array<char, 512> line{};
        // string_views are printed with %.*s and their size because a view need not end in a NUL.
        // Customer-since years run 2019 to 2024 and every day is 1 to 28, so each date exists in
        // every month; all renewals fall in 2027, passed as size_t to match %zu.
        std::snprintf(line.data(), line.size(),
                      "ACC-%04zu,%.*s,https://www.%.*s,%.*s,%.*s,%.*s,%.*s,%d,%d,%d,%d,%d,%04zu-%02zu-%02zu,"
                      "%04zu-%02zu-%02zu\n",
                      1001 + i, static_cast<int>(account.name.size()), account.name.data(),
                      static_cast<int>(account.domain.size()), account.domain.data(),
                      static_cast<int>(kOwners[i % kOwners.size()].size()), kOwners[i % kOwners.size()].data(),
                      static_cast<int>(account.industry.size()), account.industry.data(),
                      static_cast<int>(account.region.size()), account.region.data(),
                      static_cast<int>(kPlans[plan].size()), kPlans[plan].data(), arr, seats, active, health,
                      nps > 100 ? 100 : nps, 2019 + i % 6, 1 + (i * 5) % 12, 1 + (i * 11) % 28, std::size_t{2027},
                      1 + (i * 7) % 12, 1 + (i * 13) % 28);
        csv += line.data();
    }
    return csv;
}

// The match is exact and case-sensitive, so "METRIC" or "Metric" get nullopt.
std::optional<std::string> series_sample_csv(std::string_view type) {
    if (type == "metric") {
        return "Account ID,Date,Logins,Active Users,Support Tickets\n"
               "A-1001,2025-01-01,120,14,2\n"
               "A-1001,2025-02-01,134,15,1\n"
               "A-1002,2025-01-01,48,6,4\n";
    }
    if (type == "outcome") {
        return "Account ID,Date,Outcome Status,Outcome Type,Amount\n"
               "A-1001,2025-03-31,Renewed,Renewal,24000\n"
               "A-1002,2025-03-31,Churned,Renewal,8000\n";
    }
    if (type == "survey") {
        return "Account ID,Date,Question,Score,Comment\n"
               "A-1001,2025-02-10,How likely are you to recommend us?,9,Great onboarding\n"
               "A-1002,2025-02-11,How likely are you to recommend us?,4,Slow support\n";
    }
    if (type == "textual") {
        return "Account ID,Date,Subject,Text\n"
               "A-1001,2025-02-03,Export failing,The CSV export times out for large reports\n"
               "A-1002,2025-02-05,Billing,Please update our billing contact\n";
    }
    if (type == "activity_history") {
        return "Account ID,Date,Activity Type,Subject,Body,From Email,To Email\n"
               "A-1001,2025-02-03,Email,QBR follow-up,Thanks for the time today,csm@example.com,"
               "jane.doe@example.com\n";
    }
    return std::nullopt;
}

} // namespace vantlock::api::foundry
