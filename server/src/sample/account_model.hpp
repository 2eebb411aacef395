#pragma once

#include "sample/csv_out.hpp"
#include "sample/sample_random.hpp"
#include "sample/sample_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantlock::api::sample {

// The streams an account draws from, one per kind of data.
enum class Stream : std::uint64_t { Profile = 1, Name, Contacts, Users, Usage, Tickets, Nps, Activities, Team };

inline SampleRandom stream_of(std::uint64_t seed, std::size_t index, Stream stream) {
    return {seed, index, static_cast<std::uint64_t>(stream)};
}

// The days of history, both ends included.
struct Window {
    Day first;
    Day last;
};

enum class Trajectory { Growing, Steady, Declining };
enum class PlanTier { Starter, Growth, Enterprise };
enum class OutcomeType { Renewal, Expansion, Contraction, Churn };

std::string_view plan_name(PlanTier plan);
std::string_view outcome_name(OutcomeType type);

struct TeamMember {
    std::string first_name;
    std::string last_name;
    std::string email;
    std::string_view title;
    std::size_t region;
};

// The customer success team: clamp(ceil(accounts / 40), 3, 2500) people spread over the regions like the
// accounts, every region with at least one; unique e-mails at yourcompany.example.
std::vector<TeamMember> make_team(std::uint64_t seed, long accounts);

struct Contact {
    std::string first_name;
    std::string last_name;
    std::string email;
    std::string_view title;
    ContactRole role;
};

// A renewal inside the history, and what the account's contract was after it.
struct Renewal {
    Day day;
    OutcomeType type;
    long long amount;
    long seats_after;
    long long arr_after;
};

// Everything the files say about one account, decided up front from its own streams: who it is, its contract
// over time, and the trajectory its usage, tickets, survey scores and conversations follow towards the renewal
// that decides its fate (the last one inside the history, or the next one after it).
struct SampleAccount {
    std::string id;
    std::string name;
    std::string slug;
    std::size_t industry = 0;
    std::size_t region = 0;
    PlanTier plan = PlanTier::Starter;
    Trajectory trajectory = Trajectory::Steady;
    long seats = 1;        // at the start of the history
    long long arr = 0;     // at the start of the history
    double seat_price = 0; // per seat and year, after the account's discount
    Day since = 0;
    std::vector<Renewal> renewals; // inside the history, in date order
    Day next_renewal = 0;          // the first after the history
    std::optional<Day> churned;    // the renewal it did not renew at
    Day pivot = 0;                 // the renewal the trajectory leads to
    Day decline_from = 0;          // declining: where the slide starts
    double low_point = 1;          // declining: the usage level reached at the pivot
    double slope = 0;              // growing and steady: change of the usage level per year
    double temper = 0;             // the share of grumpy texts of a healthy account
    double adoption = 0.5;         // share of the seats in use on a good weekday
    double logins_per_user = 1.5;
    double events_per_login = 5;
    double ticket_rate = 0;   // per day, before strain
    double activity_rate = 0; // per day, before strain
    std::size_t csm = 0;
    std::vector<Contact> contacts;

    Day first_day(const Window &window) const { return since > window.first ? since : window.first; }
    Day last_day(const Window &window) const { return churned && *churned < window.last ? *churned : window.last; }
    long seats_on(Day day) const;
    long current_seats() const;
    long long current_arr() const;
    // How much of its usual usage the account shows on a day: the trajectory and, early on, onboarding.
    double level(Day day) const;
    // 0 for a content account, rising to 1 as a declining one slides towards its renewal.
    double strain(Day day) const;
};

// Account `index` (0-based) of the sample. `slugs` holds the slugs taken so far: a name is drawn again until
// its slug is free, so names and domains are unique.
SampleAccount make_account(std::uint64_t seed, std::size_t index, int id_width, const Window &window,
                           const std::vector<std::vector<std::size_t>> &team_by_region,
                           std::unordered_set<std::string> &slugs);

} // namespace vantlock::api::sample
