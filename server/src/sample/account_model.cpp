/*
 * Builds the sample's success team and customer accounts from a seed, drawing each person and
 * account from streams keyed by the seed and its index. make_account draws a profile and fixes the
 * yearly renewals that fall inside the window. It rolls an outcome for each renewal and stops at a
 * churn. Then it picks an owner in the account's region, a name whose slug is not yet in the
 * shared set, and contacts. The SampleAccount methods read this contract back as seats and ARR on
 * a day, and as the usage level and strain curves that lead towards the pivot renewal.
 */
#include "sample/account_model.hpp"

#include <algorithm>
#include <charconv>

namespace vantlock::api::sample {

namespace {

// The same date `years` later; 29 February falls back to the 28th.
Day anniversary(Day since, int years) {
    // For example, since 2020-02-29 with years 1 gives 2021-02-29, which is not ok, so the last
    // day of February 2021 is used instead.
    const auto date = date_of(since);
    auto later = date.year() + std::chrono::years(years);
    const std::chrono::year_month_day moved(later, date.month(), date.day());
    if (moved.ok()) {
        return day_of(moved);
    }
    return day_of(std::chrono::year_month_day_last(later, std::chrono::month_day_last(date.month())));
}

long long arr_for(long seats, double seat_price) {
    // The yearly value is rounded to the nearest 10 and is never below 10: 3 seats at 243.3 give
    // 729.9, then 72.99 + 0.5, truncated to 73, times 10, which is 730.
    const auto arr = static_cast<long long>(static_cast<double>(seats) * seat_price / 10.0 + 0.5) * 10;
    return std::max(arr, 10LL);
}

// This is the outcome of the pivot renewal. Growing accounts expand 65 %, renew 33 % and churn 2
// %. Steady ones renew 72 %, expand 12 %, and contract and churn 8 % each. Declining ones contract
// in the 25 % after the churn share and renew otherwise.
OutcomeType decisive_outcome(SampleRandom &random, Trajectory trajectory, double low_point) {
    const double roll = random.uniform();
    switch (trajectory) {
    case Trajectory::Growing:
        return roll < 0.65 ? OutcomeType::Expansion : roll < 0.98 ? OutcomeType::Renewal : OutcomeType::Churn;
    case Trajectory::Steady:
        return roll < 0.72   ? OutcomeType::Renewal
               : roll < 0.84 ? OutcomeType::Expansion
               : roll < 0.92 ? OutcomeType::Contraction
                             : OutcomeType::Churn;
    case Trajectory::Declining: {
        // The deeper the slide, the likelier the loss: 47 % to 63 %, 55 % on average.
        const double churn = 0.55 + 0.6 * (0.375 - low_point);
        return roll < churn          ? OutcomeType::Churn
               : roll < churn + 0.25 ? OutcomeType::Contraction
                                     : OutcomeType::Renewal;
    }
    }
    // Reached only for a value outside the enumerators.
    return OutcomeType::Renewal;
}

// A renewal before the one that decides: the account was content then.
OutcomeType routine_outcome(SampleRandom &random, Trajectory trajectory) {
    const double roll = random.uniform();
    // Growing accounts expand 30 % of the time and others 12 %; each contracts 7 % and renews
    // otherwise.
    const double expand = trajectory == Trajectory::Growing ? 0.3 : 0.12;
    return roll < expand          ? OutcomeType::Expansion
           : roll < expand + 0.07 ? OutcomeType::Contraction
                                  : OutcomeType::Renewal;
}

// Zero-pads the decimal number to width digits after the prefix, keeping a longer number whole:
// ("ACC-", 42, 6) gives ACC-000042.
std::string padded_id(std::string_view prefix, std::size_t number, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const auto length = static_cast<int>(end - digits);
    std::string id(prefix);
    id.append(static_cast<std::size_t>(std::max(0, width - length)), '0');
    id.append(digits, end);
    return id;
}

// The first contact is the champion and the second the decision maker. An Enterprise account's
// third is its executive sponsor. Each later contact becomes the one billing contact with even
// odds until one is chosen, and is an end user otherwise.
void add_contacts(SampleAccount &account, SampleRandom random) {
    const long count = account.plan == PlanTier::Starter  ? random.between(2, 3)
                       : account.plan == PlanTier::Growth ? random.between(3, 4)
                                                          : random.between(4, 6);
    bool billing = false;
    bool sponsor = false;
    for (long i = 0; i < count; ++i) {
        ContactRole role = ContactRole::EndUser;
        if (i == 0) {
            role = ContactRole::Champion;
        } else if (i == 1) {
            role = ContactRole::DecisionMaker;
        } else if (account.plan == PlanTier::Enterprise && !sponsor) {
            role = ContactRole::ExecutiveSponsor;
            sponsor = true;
        } else if (!billing && random.chance(0.5)) {
            role = ContactRole::Billing;
            billing = true;
        }
        Contact contact;
        contact.first_name = first_name(random);
        contact.last_name = last_name(random);
        const auto local = email_local_part(contact.first_name, contact.last_name);
        contact.email = local + "@" + account.slug + ".example";
        // Two contacts with the same name would share an address, so a suffix counts up from 2
        // until no earlier contact of this account holds the address.
        for (int n = 2; std::any_of(account.contacts.begin(), account.contacts.end(),
                                    [&](const Contact &other) { return other.email == contact.email; });
             ++n) {
            contact.email = local + std::to_string(n) + "@" + account.slug + ".example";
        }
        contact.title = contact_title(random, role);
        contact.role = role;
        account.contacts.push_back(std::move(contact));
    }
}

} // namespace

std::string_view plan_name(PlanTier plan) {
    switch (plan) {
    case PlanTier::Starter:
        return "Starter";
    case PlanTier::Growth:
        return "Growth";
    case PlanTier::Enterprise:
        return "Enterprise";
    }
    return "Starter";
}

std::string_view outcome_name(OutcomeType type) {
    switch (type) {
    case OutcomeType::Renewal:
        return "Renewal";
    case OutcomeType::Expansion:
        return "Expansion";
    case OutcomeType::Contraction:
        return "Contraction";
    case OutcomeType::Churn:
        return "Churn";
    }
    return "Renewal";
}

std::vector<TeamMember> make_team(std::uint64_t seed, long accounts) {
    // This is accounts / 40 rounded up and clamped to 3..2500, so 1000 accounts give a team of 25.
    const long size = std::clamp((accounts + 39) / 40, 3L, 2500L);
    // Per region: its share of the team, at least one each, the rest to the largest regions first.
    std::size_t counts[kRegionCount];
    long placed = 0;
    for (std::size_t r = 0; r < kRegionCount; ++r) {
        // Each region gets its share of the size rounded down, but at least one.
        counts[r] = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(size) * region_share(r)));
        placed += static_cast<long>(counts[r]);
    }
    // Members still missing are then added one at a time, starting at region 0 and cycling through
    // the regions.
    for (std::size_t r = 0; placed < size; r = (r + 1) % kRegionCount, ++placed) {
        ++counts[r];
    }
    std::vector<TeamMember> team;
    team.reserve(static_cast<std::size_t>(size));
    std::unordered_set<std::string> taken;
    std::size_t index = 0;
    for (std::size_t r = 0; r < kRegionCount; ++r) {
        for (std::size_t i = 0; i < counts[r]; ++i, ++index) {
            // Each member draws from its own overall index, so only the address suffix depends on
            // other members.
            auto random = stream_of(seed, index, Stream::Team);
            TeamMember member;
            member.first_name = first_name(random);
            member.last_name = last_name(random);
            const auto local = email_local_part(member.first_name, member.last_name);
            member.email = local + "@yourcompany.example";
            // insert fails when the address is taken, so the suffix grows from 2 until the address
            // is free.
            for (int n = 2; !taken.insert(member.email).second; ++n) {
                member.email = local + std::to_string(n) + "@yourcompany.example";
            }
            member.title = csm_title(random);
            member.region = r;
            team.push_back(std::move(member));
        }
    }
    return team;
}

// Renewals are in date order, so the last one on or before day sets the seats, and one on day
// itself already counts; before the first renewal the starting seats apply.
long SampleAccount::seats_on(Day day) const {
    long result = seats;
    for (const auto &renewal : renewals) {
        if (renewal.day > day) {
            break;
        }
        result = renewal.seats_after;
    }
    return result;
}

long SampleAccount::current_seats() const {
    return renewals.empty() ? seats : renewals.back().seats_after;
}

long long SampleAccount::current_arr() const {
    return renewals.empty() ? arr : renewals.back().arr_after;
}

double SampleAccount::level(Day day) const {
    // Years are counted from the pivot, so slope lifts or lowers the level on both sides of it:
    // with a growing slope of 0.3, half a year before the pivot gives 0.85.
    const double years = static_cast<double>(day - pivot) / 365.0;
    double value = 1.0;
    switch (trajectory) {
    case Trajectory::Growing:
        value = std::clamp(1.0 + slope * years, 0.5, 1.25);
        break;
    case Trajectory::Steady:
        value = std::clamp(1.0 + slope * years, 0.85, 1.15);
        break;
    case Trajectory::Declining:
        if (day <= decline_from) {
            value = 1.0;
        } else if (day <= pivot) {
            // Slow at first, then faster: users stop logging in one team after another.
            const double into = static_cast<double>(day - decline_from) / static_cast<double>(pivot - decline_from);
            // Halfway through the slide with low_point 0.4, this gives 1 − 0.6 × 0.25 = 0.85.
            value = 1.0 - (1.0 - low_point) * into * into;
        } else {
            // Renewed after all (smaller, mostly): a partial recovery.
            value = low_point + (1.0 - low_point) * 0.4 * std::min(1.0, static_cast<double>(day - pivot) / 180.0);
        }
        break;
    }
    // In a customer's first 90 days the level is scaled up from 30 %: day 45 keeps 0.65 of it, and
    // days before since keep 0.3.
    if (day - since < 90) {
        value *= 0.3 + 0.7 * static_cast<double>(std::max(0, day - since)) / 90.0;
    }
    return value;
}

// Strain rises linearly from 0 at decline_from to 1 at the pivot, then fades back to 0 over the
// 120 days after it.
double SampleAccount::strain(Day day) const {
    if (trajectory != Trajectory::Declining || day <= decline_from) {
        return 0.0;
    }
    if (day <= pivot) {
        return static_cast<double>(day - decline_from) / static_cast<double>(pivot - decline_from);
    }
    return std::max(0.0, 1.0 - static_cast<double>(day - pivot) / 120.0);
}

SampleAccount make_account(std::uint64_t seed, std::size_t index, int id_width, const Window &window,
                           const std::vector<std::vector<std::size_t>> &team_by_region,
                           std::unordered_set<std::string> &slugs) {
    auto random = stream_of(seed, index, Stream::Profile);
    SampleAccount account;
    account.id = padded_id("ACC-", index + 1, id_width);

    const double kind = random.uniform();
    // 25 % of accounts are growing, 50 % steady and 25 % declining; plans are 45 % Starter, 35 %
    // Growth and 20 % Enterprise.
    account.trajectory = kind < 0.25 ? Trajectory::Growing : kind < 0.75 ? Trajectory::Steady : Trajectory::Declining;
    account.industry = draw_industry(random);
    const double where = random.uniform();
    // The region is picked by cumulative shares, and any draw past the first two shares is region
    // 2.
    account.region = where < region_share(0) ? 0 : where < region_share(0) + region_share(1) ? 1 : 2;
    const double tier = random.uniform();
    account.plan = tier < 0.45 ? PlanTier::Starter : tier < 0.8 ? PlanTier::Growth : PlanTier::Enterprise;
    // Seats grow with the square of a uniform draw, so most accounts sit near their plan's
    // minimum: a Starter with size 0.5 has 3 + 5 = 8 seats.
    const double size = random.uniform();
    const double price = random.uniform(0.8, 1.05);
    switch (account.plan) {
    case PlanTier::Starter:
        account.seats = 3 + static_cast<long>(22 * size * size);
        account.seat_price = 300 * price;
        account.ticket_rate = 0.25 / 30;
        account.activity_rate = 0.4 / 30;
        break;
    case PlanTier::Growth:
        account.seats = 20 + static_cast<long>(130 * size * size);
        account.seat_price = 540 * price;
        account.ticket_rate = 0.7 / 30;
        account.activity_rate = 1.0 / 30;
        break;
    case PlanTier::Enterprise:
        account.seats = 120 + static_cast<long>(1400 * size * size);
        account.seat_price = 780 * price;
        account.ticket_rate = 1.6 / 30;
        account.activity_rate = 2.2 / 30;
        break;
    }
    account.ticket_rate *= random.uniform(0.6, 1.4);
    account.activity_rate *= random.uniform(0.7, 1.3);
    account.arr = arr_for(account.seats, account.seat_price);
    account.adoption = random.uniform(0.45, 0.85);
    account.logins_per_user = random.uniform(1.2, 2.6);
    account.events_per_login = random.uniform(3.0, 9.0);
    account.temper = random.uniform(0.02, 0.15);
    // span counts both ends of the window.
    const long span = static_cast<long>(window.last - window.first) + 1;
    // Most accounts were customers before the history starts; about one in eight arrives during it.
    account.since = random.chance(0.88) ? window.first - static_cast<Day>(random.between(1, 5 * 365))
                                        : window.last - static_cast<Day>(random.between(0, span - 1));

    // The contract: yearly renewals on the anniversary of the first day.
    int year = 1;
    // This loop skips the anniversaries before the window, the next one collects those inside it,
    // and the first anniversary after the window becomes next_renewal.
    for (; anniversary(account.since, year) < window.first; ++year) {
    }
    std::vector<Day> inside;
    for (; anniversary(account.since, year) <= window.last; ++year) {
        inside.push_back(anniversary(account.since, year));
    }
    account.next_renewal = anniversary(account.since, year);
    // The pivot is the last renewal inside the window, or the next one when none falls inside.
    account.pivot = inside.empty() ? account.next_renewal : inside.back();
    switch (account.trajectory) {
    case Trajectory::Growing:
        account.slope = random.uniform(0.2, 0.45);
        break;
    case Trajectory::Steady:
        account.slope = random.uniform(-0.05, 0.05);
        break;
    case Trajectory::Declining:
        account.decline_from = account.pivot - static_cast<Day>(random.between(120, 240));
        account.low_point = random.uniform(0.25, 0.5);
        break;
    }
    long seats = account.seats;
    for (const Day day : inside) {
        const auto type = day == account.pivot ? decisive_outcome(random, account.trajectory, account.low_point)
                                               : routine_outcome(random, account.trajectory);
        const auto before = arr_for(seats, account.seat_price);
        // amount starts as the whole contract value, which plain renewals and churns keep;
        // expansions and contractions replace it with the change below.
        Renewal renewal{day, type, before, seats, before};
        if (type == OutcomeType::Expansion) {
            // An expansion adds 15–60 % of the seats and a contraction removes 10–40 %, each
            // rounded and at least one seat. For example, 10 seats expanding by 0.27 gain 3.
            seats += std::max(1L, static_cast<long>(static_cast<double>(seats) * random.uniform(0.15, 0.6) + 0.5));
        } else if (type == OutcomeType::Contraction) {
            seats -= std::max(1L, static_cast<long>(static_cast<double>(seats) * random.uniform(0.1, 0.4) + 0.5));
            if (seats < 1) {
                seats = 1;
            }
        }
        renewal.seats_after = seats;
        renewal.arr_after = arr_for(seats, account.seat_price);
        if (type == OutcomeType::Contraction && renewal.arr_after == before) {
            renewal.type = OutcomeType::Renewal; // a one-seat account has nothing to give back
        }
        if (renewal.type == OutcomeType::Expansion) {
            renewal.amount = renewal.arr_after - before;
        } else if (renewal.type == OutcomeType::Contraction) {
            renewal.amount = before - renewal.arr_after;
        }
        account.renewals.push_back(renewal);
        // This checks the drawn type, which the contraction downgrade above never turns into
        // churn. After a churn, no later anniversary is recorded.
        if (type == OutcomeType::Churn) {
            account.churned = day;
            break;
        }
    }
    const auto &owners = team_by_region[account.region];
    // Needs a non-empty owner list for the account's region.
    account.csm = owners[random.below(owners.size())];

    // Names draw from their own stream, so retries do not shift the profile draws. Up to eight
    // redraws are made on a clash. After that, a taken slug gets the lowest free suffix from 2 on
    // both name and slug, so the loop ends.
    auto names = stream_of(seed, index, Stream::Name);
    for (int attempt = 0;; ++attempt) {
        auto company = company_name(names, account.industry);
        if (attempt >= 8 && slugs.count(company.slug) > 0) {
            // Crowded: number the name, as a second company of the same name would be.
            int n = 2;
            while (slugs.count(company.slug + "-" + std::to_string(n)) > 0) {
                ++n;
            }
            company.slug += "-" + std::to_string(n);
            company.name += " " + std::to_string(n);
        }
        if (slugs.insert(company.slug).second) {
            account.name = std::move(company.name);
            account.slug = std::move(company.slug);
            break;
        }
    }
    add_contacts(account, stream_of(seed, index, Stream::Contacts));
    return account;
}

} // namespace vantlock::api::sample
