/*
 * Builds a seeded sample dataset of customer accounts and writes it as a set of CSV files.
 * write_sample first checks the options, derives the date window and the id widths, and makes the
 * team and the accounts. It then writes the per-entity files: team, accounts, contacts and product
 * users. Next, DailyPass walks every day of the window once to emit usage, tickets, NPS responses
 * and activities in date order, and the renewal outcomes are written last. Every writer reads the
 * same Sample, and the writers here draw from streams keyed by seed, account index and kind, so
 * one writer's rows do not shift when another draws more. Progress is reported from 0 to 1 across
 * these stages.
 */
#include "sample/generator.hpp"

#include "sample/account_model.hpp"
#include "sample/csv_out.hpp"
#include "sample/sample_text.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace vantlock::api::sample {

namespace {

// Upper limits checked by sample_options_error, plus the cap on rows per account in
// product_users.csv.
constexpr long kMaxAccounts = 10000000;
constexpr int kMaxDays = 3660;
constexpr std::size_t kMaxProductUsers = 40;
// Written unchanged into the question column of every nps.csv row.
constexpr std::string_view kNpsQuestion = "How likely are you to recommend us to a friend or colleague?";

// Counts decimal digits by dividing while the value is at least 10, e.g. 12345 gives 5. Zero and
// any negative value give 1.
int digits(long long value) {
    int count = 1;
    for (; value >= 10; value /= 10) {
        ++count;
    }
    return count;
}

// What everything of one run shares: the options, the history's days, the team and the accounts.
struct Sample {
    std::uint64_t seed = 0;
    Window window{};
    // At least 6, or the digit count of the number of accounts when that is larger.
    int account_width = 6; // ACC-000001
    // Two digits wider than the account count, since contacts, tickets and other rows can
    // outnumber accounts. E.g. 200 accounts give max(6, 3 + 2) = 6, and 10,000,000 give max(6, 8 +
    // 2) = 10.
    int row_width = 6;     // the ids of the other files
    std::vector<TeamMember> team;
    std::vector<SampleAccount> accounts;
    std::filesystem::path folder;

    // Opens a CsvOut in the run's folder under the given name, passing the header and the window's
    // first and last day.
    CsvOut open(std::string name, std::string_view header) const {
        return {folder, std::move(name), header, window.first, window.last};
    }
};

// Reports progress in steps of a hundredth at most.
class Progress {
public:
    // Holds the caller's std::function by reference, so a Progress must not outlive it; in
    // write_sample both live only for that call.
    explicit Progress(const std::function<void(double)> &report) : m_report(report) {}
    void operator()(double fraction) {
        // Forwards a fraction only when it is at least 0.01 above the last one forwarded, or
        // reaches 1. m_last starts at -1, so the first call always goes through. E.g. after 0.04,
        // a call with 0.045 is dropped and 0.05 passes. With an empty function every call does
        // nothing.
        if (m_report && (fraction >= m_last + 0.01 || fraction >= 1.0)) {
            m_last = fraction;
            // Fractions above 1 pass the test above, so they are clamped before being reported.
            m_report(std::min(fraction, 1.0));
        }
    }

private:
    const std::function<void(double)> &m_report;
    double m_last = -1.0;
};

// One row per team member, in the order make_team returned them.
WrittenFile write_team(const Sample &sample) {
    auto out = sample.open("team.csv", "email,first_name,last_name,title,region");
    for (const auto &member : sample.team) {
        out.plain(member.email).text(member.first_name).text(member.last_name).plain(member.title);
        out.plain(region_name(member.region)).end_row();
    }
    return out.finish();
}

WrittenFile write_accounts(const Sample &sample) {
    auto out = sample.open("accounts.csv", "account_id,account_name,website,industry,region,plan_tier,arr,seats,"
                                           "customer_since,renewal_date,csm_owner,status");
    // Reused across rows so the string's buffer is kept between accounts.
    std::string website;
    for (const auto &account : sample.accounts) {
        website = "https://www." + account.slug + ".example";
        out.plain(account.id).text(account.name).plain(website).plain(industry_name(account.industry));
        out.plain(region_name(account.region)).plain(plan_name(account.plan));
        out.number(account.current_arr()).number(account.current_seats()).date(account.since);
        // Churned accounts show their churn date in renewal_date; the others show their next
        // renewal.
        out.date(account.churned ? *account.churned : account.next_renewal);
        // account.csm is an index into sample.team, so it must be below the team's size.
        out.plain(sample.team[account.csm].email).plain(account.churned ? "Churned" : "Active").end_row();
    }
    return out.finish();
}

WrittenFile write_contacts(const Sample &sample) {
    auto out = sample.open("contacts.csv", "contact_id,account_id,first_name,last_name,email,title,role");
    // Contact ids run across all accounts, in account order, starting at 1 and padded to row_width
    // digits.
    long long next = 1;
    for (const auto &account : sample.accounts) {
        for (const auto &contact : account.contacts) {
            out.id("CON-", next++, sample.row_width).plain(account.id).text(contact.first_name);
            out.text(contact.last_name).plain(contact.email).plain(contact.title).plain(role_name(contact.role));
            out.end_row();
        }
    }
    return out.finish();
}

// About as many users as the account's busiest day had active, at most 40; the first is its administrator.
WrittenFile write_product_users(const Sample &sample) {
    auto out = sample.open("product_users.csv", "user_id,account_id,email,role,created_date,last_active_date");
    long long next = 1;
    std::vector<std::string> emails;
    for (std::size_t index = 0; index < sample.accounts.size(); ++index) {
        const auto &account = sample.accounts[index];
        // A stream of its own per account, so one account's users stay the same however much
        // another account drew.
        auto random = stream_of(sample.seed, index, Stream::Users);
        const Day first = account.first_day(sample.window);
        const Day last = account.last_day(sample.window);
        double peak = 0;
        // Estimates the peak from three days: the first, the pivot clamped into the account's own
        // days, and the last. Each estimate is seats × adoption × level on that day, and the
        // largest is kept.
        for (const Day day : {first, std::clamp(account.pivot, first, last), last}) {
            peak = std::max(peak, static_cast<double>(account.seats_on(day)) * account.adoption * account.level(day));
        }
        // Rounds to nearest and keeps the count in 1..40. E.g. a peak of 12.6 gives 13, and a peak
        // of 0.2 still gives one user.
        const auto count = std::clamp<std::size_t>(static_cast<std::size_t>(peak + 0.5), 1, kMaxProductUsers);
        // The chance that a user was seen in the final week: 85% of the last day's level, but
        // never above 95%.
        const double recent = std::min(0.95, 0.85 * account.level(last));
        emails.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const auto first_name_of = first_name(random);
            const auto last_name_of = last_name(random);
            const auto local = email_local_part(first_name_of, last_name_of);
            auto email = local + "@" + account.slug + ".example";
            // A repeated address gets a counter before the @: a second identical local part
            // becomes local2, a third local3. emails is cleared for each account because the check
            // only needs to cover one account's domain.
            for (int n = 2; std::find(emails.begin(), emails.end(), email) != emails.end(); ++n) {
                email = local + std::to_string(n) + "@" + account.slug + ".example";
            }
            emails.push_back(email);
            const double role = random.uniform();
            // The first user is always Admin. Any later user is Admin below a roll of 0.08, Member
            // below 0.78 and Viewer otherwise, i.e. 8%, 70% and 22%.
            const std::string_view role_text = i == 0 || role < 0.08 ? "Admin" : role < 0.78 ? "Member" : "Viewer";
            // Most users arrive with the rollout, the rest over the years after it.
            const double spread = random.uniform();
            // The first three users join within 14 days of since. Later users join at since plus
            // the span up to the last day times spread squared, which piles them toward the start:
            // a spread of 0.5 puts a user a quarter of the way along.
            const Day created =
                i < 3 ? account.since + static_cast<Day>(random.between(0, 14))
                      : account.since + static_cast<Day>(static_cast<double>(last - account.since) * spread * spread);
            out.id("USR-", next++, sample.row_width).plain(account.id).plain(email).plain(role_text);
            // A creation date past the account's last day is pulled back to that day.
            out.date(std::min(created, last));
            // Applies to any user but the first, so the administrator always has a last active
            // date.
            if (i > 0 && random.chance(0.06)) {
                out.empty(); // invited, never signed in
            } else {
                // Seen within the last 0–7 days with probability recent, otherwise 8–180 days
                // before the last day. The result is then clamped between creation and the last
                // day, so it never precedes creation.
                const Day seen = random.chance(recent) ? last - static_cast<Day>(random.between(0, 7))
                                                       : last - static_cast<Day>(random.between(8, 180));
                out.date(std::clamp(seen, std::min(created, last), last));
            }
            out.end_row();
        }
    }
    return out.finish();
}

// The weekly cycle and the year's holidays: quiet weekends, the days around New Year and August.
double day_factor(Day day) {
    const int weekday = (day + 4) % 7; // 0 is Sunday; 1970-01-01 was a Thursday
    // Sunday and Saturday weigh 0.3, Friday 0.9 and other days 1.0.
    const double week = weekday == 0 || weekday == 6 ? 0.3 : weekday == 5 ? 0.9 : 1.0;
    const auto date = date_of(day);
    const auto month = static_cast<unsigned>(date.month());
    const auto dom = static_cast<unsigned>(date.day());
    double season = 1.0;
    // The checks run in order: from 22 December to 2 January activity halves, 15–21 December gives
    // 0.8, and all of August gives 0.82. The result multiplies with the weekday, e.g. a Saturday
    // in the holiday gives 0.3 × 0.5 = 0.15.
    if ((month == 12 && dom >= 22) || (month == 1 && dom <= 2)) {
        season = 0.5;
    } else if (month == 12 && dom >= 15) {
        season = 0.8;
    } else if (month == 8) {
        season = 0.82;
    }
    return week * season;
}

// Uses the same weekday formula as day_factor and is true for Saturday and Sunday only.
bool weekend(Day day) {
    const int weekday = (day + 4) % 7;
    return weekday == 0 || weekday == 6;
}

// Frustrated with probability temper + 0.8 × strain. Otherwise the tone is Warm with probability
// warmth (doubled for Growing accounts) times 1 − strain, else Neutral. E.g. warmth 0.2 for a
// Growing account at strain 0.5 gives 0.4 × 0.5 = 0.2. The call takes one or two draws, which
// shifts every later value of that stream.
Tone draw_tone(SampleRandom &random, const SampleAccount &account, double strain, double warmth) {
    if (random.chance(account.temper + 0.8 * strain)) {
        return Tone::Frustrated;
    }
    const double warm = (account.trajectory == Trajectory::Growing ? warmth * 2 : warmth) * (1.0 - strain);
    return random.chance(warm) ? Tone::Warm : Tone::Neutral;
}

// The files with one row per event, written in date order in one pass over the days: the usage of every
// account that is a customer that day, and its tickets, survey responses and conversations, each drawn from
// the account's own stream.
class DailyPass {
public:
    // Opens the four event files at construction; the pass reads Sample through a reference, so
    // the Sample must outlive it.
    explicit DailyPass(const Sample &sample)
        : m_sample(sample),
          m_usage(sample.open("usage_daily.csv", "date,account_id,logins,active_users,feature_events")),
          m_tickets(sample.open("tickets.csv", "ticket_id,account_id,opened_date,closed_date,priority,category,"
                                               "status,subject,description,requester_email")),
          m_nps(sample.open("nps.csv", "response_id,account_id,respondent_email,date,score,comment,question")),
          m_activities(sample.open("activities.csv",
                                   "activity_id,account_id,date,type,direction,subject,body,from_email,to_email")) {
        // One set of four streams per account, pushed in account order, so m_streams[i] belongs to
        // accounts[i].
        m_streams.reserve(sample.accounts.size());
        for (std::size_t index = 0; index < sample.accounts.size(); ++index) {
            m_streams.push_back(
                {stream_of(sample.seed, index, Stream::Usage), stream_of(sample.seed, index, Stream::Tickets),
                 stream_of(sample.seed, index, Stream::Nps), stream_of(sample.seed, index, Stream::Activities)});
        }
    }

    // Visits each day from first to last and, within a day, each account by index, so every file's
    // rows come out sorted by date. from and to are the slice of the overall progress this pass
    // covers.
    void run(Progress &progress, double from, double to) {
        const auto days = static_cast<double>(m_sample.window.last - m_sample.window.first + 1);
        for (Day day = m_sample.window.first; day <= m_sample.window.last; ++day) {
            const double factor = day_factor(day);
            const bool quiet = weekend(day);
            for (std::size_t index = 0; index < m_sample.accounts.size(); ++index) {
                const auto &account = m_sample.accounts[index];
                // Outside its own customer span an account writes nothing and draws nothing from
                // its streams.
                if (day < account.first_day(m_sample.window) || day > account.last_day(m_sample.window)) {
                    continue;
                }
                auto &streams = m_streams[index];
                const double strain = account.strain(day);
                usage(account, streams.usage, day, factor);
                // The daily ticket chance is the base rate times 1 + 4 × strain (up to 5×), and
                // 0.3 of that at weekends. E.g. a rate of 0.02 at strain 0.5 on a weekday gives
                // 0.06.
                if (streams.tickets.chance(account.ticket_rate * (1.0 + 4.0 * strain) * (quiet ? 0.3 : 1.0))) {
                    ticket(account, streams.tickets, day, strain);
                }
                // About half a response per contact per year. E.g. 10 contacts give 10 × 0.5 / 365
                // ≈ 0.0137 a day, halved at weekends.
                const double responses = static_cast<double>(account.contacts.size()) * 0.5 / 365.0;
                if (streams.nps.chance(responses * (quiet ? 0.5 : 1.0))) {
                    response(account, streams.nps, day, strain);
                }
                // The activity chance falls to 30% of the rate at full strain and to a tenth at
                // weekends.
                if (streams.activities.chance(account.activity_rate * (1.0 - 0.7 * strain) * (quiet ? 0.1 : 1.0))) {
                    activity(account, streams.activities, day, strain);
                }
            }
            // Advances linearly with the days done and equals to after the last day.
            progress(from + (to - from) * static_cast<double>(day - m_sample.window.first + 1) / days);
        }
    }

    // Returns usage, tickets, nps and activities in that order; write_sample picks them out by
    // position.
    std::vector<WrittenFile> finish() {
        return {m_usage.finish(), m_tickets.finish(), m_nps.finish(), m_activities.finish()};
    }

private:
    struct Streams {
        SampleRandom usage;
        SampleRandom tickets;
        SampleRandom nps;
        SampleRandom activities;
    };

    // Expected active users are seats × adoption × level × the day factor. E.g. 50 seats × 0.6 ×
    // 1.0 × 1.0 = 30, before the wobble.
    void usage(const SampleAccount &account, SampleRandom &random, Day day, double factor) {
        const long seats = account.seats_on(day);
        const double expected = static_cast<double>(seats) * account.adoption * account.level(day) * factor;
        // The count is wobbled by about 8%, rounded, and kept between 0 and the seat count.
        const long active = std::clamp(static_cast<long>(expected * (1.0 + random.wobble(0.08)) + 0.5), 0L, seats);
        // Logins are never fewer than active users, so each active user counts at least one login.
        const long logins = std::max(
            active, static_cast<long>(
                        static_cast<double>(active) * account.logins_per_user * (1.0 + random.wobble(0.1)) + 0.5));
        const long events = std::max(
            0L, static_cast<long>(static_cast<double>(logins) * account.events_per_login * (1.0 + random.wobble(0.15)) +
                                  0.5));
        m_usage.date(day).plain(account.id).number(logins).number(active).number(events).end_row();
    }

    void ticket(const SampleAccount &account, SampleRandom &random, Day day, double strain) {
        // The Urgent/High share grows from 0.15 with no strain to 0.55 at full strain. The next
        // 0.25 of rolls are Low and the rest Normal, which closes in 1–10 days.
        const double urgent = 0.15 + 0.4 * strain;
        const double roll = random.uniform();
        std::string_view priority = "Normal";
        int longest = 10;
        int shortest = 1;
        if (roll < urgent) {
            // Of that share, 30% are Urgent and close in 0–2 days; the rest are High and close in
            // 0–5 days.
            const bool top = random.chance(0.3);
            priority = top ? "Urgent" : "High";
            shortest = 0;
            longest = top ? 2 : 5;
        } else if (roll < urgent + 0.25) {
            priority = "Low";
            shortest = 2;
            longest = 21;
        }
        const auto category = draw_category(random, strain);
        const auto tone = draw_tone(random, account, strain, 0.2);
        ticket_text(random, category, tone, m_subject, m_body);
        // below needs a non-zero size, so every account that files a ticket must have at least one
        // contact.
        const auto &requester = account.contacts[random.below(account.contacts.size())];
        // Frustrated tickets can take up to five more days to close.
        Day closed = day + static_cast<Day>(random.between(shortest, longest + (tone == Tone::Frustrated ? 5 : 0)));
        // Still open at the end of the history, unless the account left: its last tickets were closed then.
        const bool open = closed > m_sample.window.last && !account.churned;
        // No closed date goes past the account's last day, so a churned account's late tickets
        // close on its last day.
        closed = std::min(closed, account.last_day(m_sample.window));
        m_tickets.id("TKT-", ++m_ticket, m_sample.row_width).plain(account.id).date(day);
        if (open) {
            // Open tickets leave closed_date empty and are Open in 60% of cases, Pending
            // otherwise.
            m_tickets.empty().plain(priority).plain(category_name(category));
            m_tickets.plain(random.chance(0.6) ? "Open" : "Pending");
        } else {
            m_tickets.date(closed).plain(priority).plain(category_name(category));
            // Tickets closed within a week of the history's end count as Solved, earlier ones as
            // Closed.
            m_tickets.plain(m_sample.window.last - closed < 7 ? "Solved" : "Closed");
        }
        m_tickets.text(m_subject).text(m_body).plain(requester.email).end_row();
    }

    void response(const SampleAccount &account, SampleRandom &random, Day day, double strain) {
        // Mean score is 8.9 for Growing, 7.9 for Steady, and otherwise 7.8 falling with strain
        // down to 1.8 at full strain.
        const double mean = account.trajectory == Trajectory::Growing  ? 8.9
                            : account.trajectory == Trajectory::Steady ? 7.9
                                                                       : 7.8 - 6.0 * strain;
        // Adding 10.5 before the int cast and subtracting 10 afterwards rounds to nearest while
        // the cast sees a positive value; the wobble stays within ±5.5. E.g. 7.8 − 0.4 = 7.4, then
        // 17.9, then 17 − 10 = 7. The result is then kept in 0..10.
        const int score = std::clamp(static_cast<int>(mean + random.wobble(1.6) + 10.5) - 10, 0, 10);
        const auto &respondent = account.contacts[random.below(account.contacts.size())];
        // Comment chance is 55% for promoters (9–10), 45% for passives (7–8) and 75% for
        // detractors.
        const double comments = score >= 9 ? 0.55 : score >= 7 ? 0.45 : 0.75;
        m_nps.id("NPS-", ++m_response, m_sample.row_width).plain(account.id).plain(respondent.email).date(day);
        m_nps.number(score);
        if (random.chance(comments)) {
            nps_comment(random, score, m_body);
            m_nps.text(m_body);
        } else {
            m_nps.empty();
        }
        m_nps.plain(kNpsQuestion).end_row();
    }

    void activity(const SampleAccount &account, SampleRandom &random, Day day, double strain) {
        const double kind = random.uniform();
        // Types split 60% Email, 20% Meeting and 20% Call. Emails are inbound 45% of the time and
        // other types 20%.
        const auto type = kind < 0.6 ? ActivityType::Email : kind < 0.8 ? ActivityType::Meeting : ActivityType::Call;
        const bool inbound = random.chance(type == ActivityType::Email ? 0.45 : 0.2);
        const auto tone = draw_tone(random, account, strain, 0.25);
        activity_text(random, type, inbound, tone, m_subject, m_body);
        const auto &contact = account.contacts[random.below(account.contacts.size())];
        const auto &csm = m_sample.team[account.csm].email;
        m_activities.id("ACT-", ++m_activity, m_sample.row_width).plain(account.id).date(day);
        m_activities.plain(activity_type_name(type)).plain(inbound ? "Inbound" : "Outbound");
        m_activities.text(m_subject).text(m_body);
        // From and to follow the direction: inbound runs contact to CSM, outbound CSM to contact.
        m_activities.plain(inbound ? contact.email : csm).plain(inbound ? csm : contact.email).end_row();
    }

    // A reference to the run's Sample, so the Sample must outlive the pass.
    const Sample &m_sample;
    std::vector<Streams> m_streams;
    CsvOut m_usage;
    CsvOut m_tickets;
    CsvOut m_nps;
    CsvOut m_activities;
    // Per-file counters that run over the whole pass; pre-increment makes the first id 1.
    long long m_ticket = 0;
    long long m_response = 0;
    long long m_activity = 0;
    // Buffers refilled by ticket_text, nps_comment and activity_text for each row, which clear
    // them first.
    std::string m_subject;
    std::string m_body;
};

// One row per renewal inside the history, in date order.
WrittenFile write_outcomes(const Sample &sample) {
    struct Row {
        Day day;
        std::size_t account;
        std::size_t renewal;
    };
    std::vector<Row> rows;
    for (std::size_t a = 0; a < sample.accounts.size(); ++a) {
        for (std::size_t r = 0; r < sample.accounts[a].renewals.size(); ++r) {
            // Collects every renewal of every account along with its indexes, so the rows can be
            // sorted without copying the renewals.
            rows.push_back({sample.accounts[a].renewals[r].day, a, r});
        }
    }
    // stable_sort keeps account order, then renewal order, among renewals on the same day, so the
    // output does not vary between runs.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &x, const Row &y) { return x.day < y.day; });
    auto out = sample.open("outcomes.csv", "outcome_id,account_id,date,type,status,stage,amount");
    long long next = 1;
    for (const auto &row : rows) {
        const auto &account = sample.accounts[row.account];
        const auto &renewal = account.renewals[row.renewal];
        // Only Churn counts as lost; every other outcome type is written as Won and Closed Won.
        const bool lost = renewal.type == OutcomeType::Churn;
        out.id("OUT-", next++, sample.row_width).plain(account.id).date(renewal.day);
        out.plain(outcome_name(renewal.type)).plain(lost ? "Lost" : "Won").plain(lost ? "Closed Lost" : "Closed Won");
        out.number(renewal.amount).end_row();
    }
    return out.finish();
}

} // namespace

std::optional<std::string> sample_options_error(const SampleOptions &options) {
    if (options.accounts < 1 || options.accounts > kMaxAccounts) {
        return "the number of accounts must be between 1 and " + std::to_string(kMaxAccounts);
    }
    if (options.days < 1 || options.days > kMaxDays) {
        return "the days of history must be between 1 and " + std::to_string(kMaxDays);
    }
    // ok() rejects impossible dates, such as a 30th of February, before the year range is checked;
    // the years 1990 and 9000 themselves are accepted.
    if (!options.end.ok() || options.end.year() < std::chrono::year(1990) ||
        options.end.year() > std::chrono::year(9000)) {
        return "the end date must be a valid date between 1990 and 9000";
    }
    return std::nullopt;
}

std::vector<WrittenFile> write_sample(const SampleOptions &options, const std::filesystem::path &out,
                                      const std::function<void(double)> &progress) {
    if (const auto error = sample_options_error(options)) {
        throw std::runtime_error(*error);
    }
    std::error_code created;
    // create_directories reports no error when the folder already exists. A real failure comes
    // back through the error_code rather than as an exception.
    std::filesystem::create_directories(out, created);
    if (created) {
        throw std::runtime_error("cannot create the folder " + out.string() + ": " + created.message());
    }
    Progress report(progress);
    // Always forwarded, because Progress starts below zero.
    report(0.0);

    Sample sample;
    sample.seed = options.seed;
    sample.folder = out;
    sample.window.last = day_of(options.end);
    // The window holds exactly days days ending at end. E.g. 365 days ending on day N start at N −
    // 364.
    sample.window.first = sample.window.last - (options.days - 1);
    sample.account_width = std::max(6, digits(options.accounts));
    sample.row_width = std::max(6, digits(options.accounts) + 2);
    sample.team = make_team(options.seed, options.accounts);
    // Team members' indexes grouped by region, handed to make_account together with the region of
    // each account.
    std::vector<std::vector<std::size_t>> team_by_region(kRegionCount);
    for (std::size_t i = 0; i < sample.team.size(); ++i) {
        team_by_region[sample.team[i].region].push_back(i);
    }
    const auto count = static_cast<std::size_t>(options.accounts);
    sample.accounts.reserve(count);
    // Slugs taken so far, shared by every make_account call of the run and reserved at twice the
    // account count.
    std::unordered_set<std::string> slugs;
    slugs.reserve(count * 2);
    // Account i is built from the same index that later keys its random streams in the writers.
    for (std::size_t i = 0; i < count; ++i) {
        sample.accounts.push_back(
            make_account(options.seed, i, sample.account_width, sample.window, team_by_region, slugs));
    }
    // Building the team and accounts counts as the first 2% of progress.
    report(0.02);

    std::vector<WrittenFile> files;
    files.push_back(write_team(sample));
    files.push_back(write_accounts(sample));
    files.push_back(write_contacts(sample));
    files.push_back(write_product_users(sample));
    report(0.04);
    // The daily pass covers progress from 4% to 99%.
    DailyPass pass(sample);
    pass.run(report, 0.04, 0.99);
    auto daily = pass.finish();
    // Files are returned in a fixed order, in which outcomes.csv sits between nps.csv and
    // activities.csv.
    files.push_back(daily[0]); // usage_daily.csv
    files.push_back(daily[1]); // tickets.csv
    files.push_back(daily[2]); // nps.csv
    files.push_back(write_outcomes(sample));
    files.push_back(daily[3]); // activities.csv
    report(1.0);
    return files;
}

} // namespace vantlock::api::sample
