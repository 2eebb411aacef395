/*
 * Tests the sample-data generator and its command parser. write_sample writes nine CSV files into
 * a folder; the same options must give the same bytes, and another seed other data. Bad options or
 * folders make it throw runtime_error, and parse_sample_command fills in defaults and refuses
 * malformed arguments with one-line errors. SampleContentsTest writes one larger sample per suite
 * and reads every file back through the server's CsvReader into Table, looked up by column name.
 * The checks then cover headers, keys shared across files, dates kept within each account's life,
 * and patterns linking usage, tickets, scores and texts to each account's outcome.
 */
#include "modules/foundry/csv_reader.hpp"
#include "modules/foundry/sentiment.hpp"
#include "sample/generator.hpp"
#include "sample/sample_command.hpp"
#include "support/test_paths.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace vantlock::api::sample {
namespace {

using testing::TempDir;

// A fixed end date keeps the output independent of today. It is also the day the renewal checks
// compare against.
constexpr auto kEnd = std::chrono::year(2025) / std::chrono::June / 30;

// Reads the whole file in binary, so line endings stay as written for byte comparisons.
std::string file_bytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A generated file read back with the server's own CSV reader.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // Maps each column name to its index, filled by read_table from the header. get uses at, so an
    // unknown column throws std::out_of_range and never reads a wrong cell.
    std::map<std::string, std::size_t> at;

    const std::string &get(const std::vector<std::string> &row, const std::string &column) const {
        return row[at.at(column)];
    }
};

// The first record becomes the header and every later one a row. The reader uses a default
// dialect. A parse error or any ragged record is reported against the file, but reading still
// returns what was read.
Table read_table(const std::filesystem::path &file) {
    Table table;
    foundry::CsvReader reader({}, [&](std::vector<std::string> &fields, std::size_t) {
        if (table.header.empty()) {
            table.header = fields;
        } else {
            table.rows.push_back(fields);
        }
        return true;
    });
    reader.feed(file_bytes(file));
    EXPECT_TRUE(reader.finish().ok()) << file;
    EXPECT_EQ(reader.ragged_count(), 0U) << file;
    for (std::size_t i = 0; i < table.header.size(); ++i) {
        table.at[table.header[i]] = i;
    }
    return table;
}

// Parses YYYY-MM-DD by fixed character offsets into days since 1970-01-01, so "1970-01-02" gives
// 1. Dates can then be compared and subtracted as ints. The format is not checked.
int day_number(const std::string &date) {
    const std::chrono::year_month_day ymd{std::chrono::year(std::stoi(date.substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(std::stoi(date.substr(5, 2)))),
                                          std::chrono::day(static_cast<unsigned>(std::stoi(date.substr(8, 2))))};
    return static_cast<int>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

double mean(const std::vector<double> &values) {
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    // An empty list gives 0.0 and no division by zero, so an empty group compares as 0 in the
    // later checks.
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

TEST(SampleGeneratorTest, SameOptionsGiveTheSameBytesAndAnotherSeedOtherData) {
    TempDir first("sample-a");
    TempDir second("sample-b");
    TempDir other("sample-c");
    const SampleOptions options{.accounts = 60, .seed = 7, .days = 120, .end = kEnd};
    const auto written = write_sample(options, first.path());
    write_sample(options, second.path());
    // Writing a second time over the same files must replace them. If it appended, the bytes would
    // differ from those in first and the comparison would fail.
    write_sample(options, second.path()); // again over the same files: replaced, not appended to
    write_sample({.accounts = 60, .seed = 8, .days = 120, .end = kEnd}, other.path());

    ASSERT_EQ(written.size(), 9U);
    for (const auto &file : written) {
        const auto bytes = file_bytes(first.path() / file.name);
        EXPECT_EQ(bytes, file_bytes(second.path() / file.name)) << file.name;
        // Newlines must number rows + 1: the header and each row each end in one. So no written
        // field holds a line break, and the reported row count matches the file.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), file.rows + 1) << file.name;
        EXPECT_GT(file.rows, 0) << file.name;
        if (file.name != "outcomes.csv" && file.name != "team.csv") { // few rows, could match by chance
            EXPECT_NE(bytes, file_bytes(other.path() / file.name)) << file.name;
        }
    }
    // Only .csv files may remain in the folder, so a rewrite leaves nothing else behind.
    for (const auto &entry : std::filesystem::directory_iterator(second.path())) {
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
    }
}

// The first three cases fail on the options: zero accounts, zero days, and an end date of 30
// February. The fourth asks for a folder below a regular file, which cannot be created.
TEST(SampleGeneratorTest, BadOptionsAndUnwritableFoldersThrow) {
    TempDir dir("sample-bad");
    const struct {
        SampleOptions options;
        std::filesystem::path out;
    } cases[] = {
        {{.accounts = 0, .seed = 1, .days = 10, .end = kEnd}, dir.path()},
        {{.accounts = 5, .seed = 1, .days = 0, .end = kEnd}, dir.path()},
        {{.accounts = 5, .seed = 1, .days = 10, .end = std::chrono::year(2025) / 2 / 30}, dir.path()},
        {{.accounts = 5, .seed = 1, .days = 10, .end = kEnd}, dir.path() / "a-file" / "below"},
    };
    // Creates the regular file that the fourth case's path has to pass through, before any case
    // runs.
    std::ofstream(dir.path() / "a-file") << "not a folder";
    for (const auto &c : cases) {
        EXPECT_THROW(write_sample(c.options, c.out), std::runtime_error) << c.out;
    }
}

// today is passed in, so the default end date is fixed; days defaults to 365.
TEST(SampleGeneratorTest, CommandArguments) {
    const auto today = std::chrono::year(2026) / 3 / 1;
    const auto parsed = parse_sample_command({"--accounts", "200", "--seed", "9", "--out", "/tmp/x"}, today);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->options.accounts, 200);
    EXPECT_EQ(parsed->options.seed, 9U);
    EXPECT_EQ(parsed->options.days, 365);
    EXPECT_EQ(parsed->options.end, today);
    EXPECT_EQ(parsed->out, "/tmp/x");
    const auto full = parse_sample_command(
        {"--out", "d", "--end", "2024-02-29", "--days", "730", "--seed", "0", "--accounts", "1"}, today);
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->options.end, std::chrono::year(2024) / 2 / 29);
    EXPECT_EQ(full->options.days, 730);

    // The refused lists cover missing flags, values that are not positive whole numbers, an
    // impossible or wrongly written date, a repeated flag, an unknown flag and a flag left without
    // its value.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--accounts", "10", "--seed", "1"},                              // no folder
        {"--accounts", "10", "--out", "d"},                               // no seed
        {"--accounts", "0", "--seed", "1", "--out", "d"},                 // no accounts
        {"--accounts", "-3", "--seed", "1", "--out", "d"},                // signed
        {"--accounts", "1e3", "--seed", "1", "--out", "d"},               // not a whole number
        {"--accounts", "10", "--seed", "1", "--out", "d", "--days", "0"}, // no history
        {"--accounts", "10", "--seed", "1", "--out", "d", "--end", "2025-02-30"},
        {"--accounts", "10", "--seed", "1", "--out", "d", "--end", "30.06.2025"},
        {"--accounts", "10", "--seed", "1", "--out", "d", "--accounts", "11"}, // twice
        {"--accounts", "10", "--seed", "1", "--out", "d", "--verbose"},        // unknown
        {"--accounts", "10", "--seed", "1", "--out"},                          // value missing
    };
    for (const auto &args : bad) {
        const auto result = parse_sample_command(args, today);
        std::string line;
        for (const auto &arg : args) {
            line += arg + " ";
        }
        ASSERT_FALSE(result.ok()) << line;
        // Every error has to fit on one line.
        EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
    }
}

// One sample of 300 accounts over a year, shared by the checks of its contents.
class SampleContentsTest : public ::testing::Test {
protected:
    // Written once for the whole suite and shared by its tests. The TempDir is allocated on the
    // heap so it lives until TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        s_dir = new TempDir("sample-contents");
        write_sample({.accounts = 300, .seed = 42, .days = 365, .end = kEnd}, s_dir->path());
        for (const char *name : {"team.csv", "accounts.csv", "contacts.csv", "product_users.csv", "usage_daily.csv",
                                 "tickets.csv", "nps.csv", "outcomes.csv", "activities.csv"}) {
            s_tables[name] = read_table(s_dir->path() / name);
        }
    }
    static void TearDownTestSuite() {
        // The tables are cleared before the folder holding their files is deleted.
        s_tables.clear();
        delete s_dir;
    }
    // at throws for a file name that was not loaded, so a misspelt name fails loudly.
    static const Table &table(const std::string &name) { return s_tables.at(name); }

    static TempDir *s_dir;
    static std::map<std::string, Table> s_tables;
};

TempDir *SampleContentsTest::s_dir = nullptr;
std::map<std::string, Table> SampleContentsTest::s_tables;

TEST_F(SampleContentsTest, FilesHaveTheirHeadersAndTheirKeysHangTogether) {
    const std::map<std::string, std::string> headers = {
        {"team.csv", "email,first_name,last_name,title,region"},
        {"accounts.csv", "account_id,account_name,website,industry,region,plan_tier,arr,seats,customer_since,"
                         "renewal_date,csm_owner,status"},
        {"contacts.csv", "contact_id,account_id,first_name,last_name,email,title,role"},
        {"product_users.csv", "user_id,account_id,email,role,created_date,last_active_date"},
        {"usage_daily.csv", "date,account_id,logins,active_users,feature_events"},
        {"tickets.csv", "ticket_id,account_id,opened_date,closed_date,priority,category,status,subject,description,"
                        "requester_email"},
        {"nps.csv", "response_id,account_id,respondent_email,date,score,comment,question"},
        {"outcomes.csv", "outcome_id,account_id,date,type,status,stage,amount"},
        {"activities.csv", "activity_id,account_id,date,type,direction,subject,body,from_email,to_email"},
    };
    for (const auto &[name, header] : headers) {
        // Compares the first header.size() + 1 bytes. The header must match exactly and be
        // followed by a bare '\n', so a CR LF line end here would fail.
        EXPECT_EQ(file_bytes(s_dir->path() / name).substr(0, header.size() + 1), header + "\n") << name;
    }

    const auto &team = table("team.csv");
    EXPECT_EQ(team.rows.size(), 8U); // ceil(300 / 40)
    std::set<std::string> csms;
    for (const auto &row : team.rows) {
        // Column 0 is email in team.csv. Each one must be unique and end in the example domain.
        EXPECT_TRUE(row[0].ends_with("@yourcompany.example")) << row[0];
        EXPECT_TRUE(csms.insert(row[0]).second) << row[0];
    }

    // Accounts: unique ids, names and sites; the owner is on the team; the last day each may have data.
    const auto &accounts = table("accounts.csv");
    ASSERT_EQ(accounts.rows.size(), 300U);
    EXPECT_EQ(accounts.rows.front()[0], "ACC-000001");
    // The last day an account may have data: its renewal date if it churned, otherwise the fixed
    // end date.
    std::map<std::string, int> last_day;
    std::map<std::string, int> first_day;
    std::set<std::string> names;
    std::set<std::string> sites;
    for (const auto &row : accounts.rows) {
        const auto &id = accounts.get(row, "account_id");
        EXPECT_TRUE(names.insert(accounts.get(row, "account_name")).second) << accounts.get(row, "account_name");
        EXPECT_TRUE(sites.insert(accounts.get(row, "website")).second);
        EXPECT_TRUE(accounts.get(row, "website").starts_with("https://www.")) << accounts.get(row, "website");
        EXPECT_TRUE(accounts.get(row, "website").ends_with(".example"));
        EXPECT_TRUE(csms.count(accounts.get(row, "csm_owner"))) << id;
        const bool churned = accounts.get(row, "status") == "Churned";
        EXPECT_TRUE(churned || accounts.get(row, "status") == "Active");
        EXPECT_GT(std::stol(accounts.get(row, "arr")), 0);
        EXPECT_GT(std::stol(accounts.get(row, "seats")), 0);
        const int renewal = day_number(accounts.get(row, "renewal_date"));
        // A churned account renews on or before the end date, and an active one strictly after it.
        EXPECT_TRUE(churned ? renewal <= day_number("2025-06-30") : renewal > day_number("2025-06-30")) << id;
        last_day[id] = churned ? renewal : day_number("2025-06-30");
        first_day[id] = day_number(accounts.get(row, "customer_since"));
    }

    // Every other file: its account exists, its e-mails belong to that account, and nothing is dated after the
    // account left (or, for usage, before it arrived).
    std::map<std::string, std::set<std::string>> contact_emails;
    for (const auto &row : table("contacts.csv").rows) {
        contact_emails[row[1]].insert(row[4]);
    }
    // usage_daily.csv has no id column; instead each account and date may appear only once,
    // checked below.
    const struct {
        std::string file;
        std::string id_column;
        std::vector<std::string> dates;
        std::string contact_column; // an e-mail of one of the account's contacts, when the file has one
    } children[] = {
        {"contacts.csv", "contact_id", {}, ""},
        {"product_users.csv", "user_id", {"created_date", "last_active_date"}, ""},
        {"usage_daily.csv", "", {"date"}, ""},
        {"tickets.csv", "ticket_id", {"opened_date", "closed_date"}, "requester_email"},
        {"nps.csv", "response_id", {"date"}, "respondent_email"},
        {"outcomes.csv", "outcome_id", {"date"}, ""},
        {"activities.csv", "activity_id", {"date"}, ""},
    };
    for (const auto &child : children) {
        const auto &rows = table(child.file);
        std::set<std::string> ids;
        std::set<std::pair<std::string, std::string>> account_days;
        for (const auto &row : rows.rows) {
            const auto &account = rows.get(row, "account_id");
            // ASSERT stops the test at the first row whose account is unknown; last_day[account]
            // below would otherwise add a 0 entry.
            ASSERT_TRUE(last_day.count(account)) << child.file << ": " << account;
            if (!child.id_column.empty()) {
                EXPECT_TRUE(ids.insert(rows.get(row, child.id_column)).second) << child.file;
            }
            for (const auto &column : child.dates) {
                const auto &date = rows.get(row, column);
                // Empty dates, such as a blank closed_date, are skipped and not parsed.
                if (date.empty()) {
                    continue;
                }
                EXPECT_LE(day_number(date), last_day[account]) << child.file << " " << column << " " << account;
                if (child.file == "usage_daily.csv") {
                    EXPECT_GE(day_number(date), first_day[account]) << account;
                    EXPECT_TRUE(account_days.insert({account, date}).second) << account << " " << date;
                }
            }
            if (!child.contact_column.empty()) {
                EXPECT_TRUE(contact_emails[account].count(rows.get(row, child.contact_column)))
                    << child.file << ": " << rows.get(row, child.contact_column);
            }
        }
    }
    // By the header, row[4] is direction, row[7] from_email and row[8] to_email. Inbound mail goes
    // from one of the account's contacts to a CSM, and outbound mail the other way.
    for (const auto &row : table("activities.csv").rows) {
        const bool inbound = row[4] == "Inbound";
        EXPECT_TRUE(contact_emails[row[1]].count(inbound ? row[7] : row[8])) << row[0];
        EXPECT_TRUE(csms.count(inbound ? row[8] : row[7])) << row[0];
    }
    // A churned account's last outcome is its churn, on its renewal date, for its ARR.
    std::map<std::string, std::vector<std::string>> last_outcome;
    // Keeps the last row in file order for each account and takes it as that account's latest
    // outcome.
    for (const auto &row : table("outcomes.csv").rows) {
        last_outcome[row[1]] = row;
    }
    for (const auto &row : accounts.rows) {
        // row[11] is status, row[9] renewal_date and row[6] arr. In an outcome row, fields 2 to 6
        // are date, type, status, stage and amount.
        if (row[11] == "Churned") {
            const auto &outcome = last_outcome[row[0]];
            ASSERT_FALSE(outcome.empty()) << row[0];
            EXPECT_EQ(outcome[2], row[9]);
            EXPECT_EQ(outcome[3], "Churn");
            EXPECT_EQ(outcome[4], "Lost");
            EXPECT_EQ(outcome[5], "Closed Lost");
            EXPECT_EQ(outcome[6], row[6]);
        }
    }
}

// Groups accounts by their decisive outcome. Churned accounts must show falling usage, more
// tickets and lower NPS than the others, and accounts whose usage grew must expand more often.
TEST_F(SampleContentsTest, UsageTicketsAndScoresForetellTheRenewal) {
    // The renewal that decides each account: its last outcome in the year.
    std::map<std::string, std::pair<int, std::string>> decisive;
    for (const auto &row : table("outcomes.csv").rows) {
        decisive[row[1]] = {day_number(row[2]), row[3]};
    }
    // Active users per account per day, keyed by day number so a window can start with
    // lower_bound.
    std::map<std::string, std::map<int, double>> active;
    for (const auto &row : table("usage_daily.csv").rows) {
        active[row[1]][day_number(row[0])] = std::stod(row[3]);
    }
    // Mean active_users over the days from and to, both included. The result is -1 unless at least
    // 80% of those days have a row; for example, a 60-day window needs 60 * 8 / 10 = 48 days.
    const auto average = [&](const std::string &account, int from, int to) {
        double sum = 0;
        int days = 0;
        for (auto it = active[account].lower_bound(from); it != active[account].end() && it->first <= to; ++it) {
            sum += it->second;
            ++days;
        }
        return days >= (to - from + 1) * 8 / 10 ? sum / days : -1.0;
    };
    std::map<std::string, int> tickets;
    for (const auto &row : table("tickets.csv").rows) {
        const auto found = decisive.find(row[1]);
        const int opened = day_number(row[2]);
        // Counts tickets opened in the 120 days before the decisive date, not counting the date
        // itself.
        if (found != decisive.end() && opened >= found->second.first - 120 && opened < found->second.first) {
            ++tickets[row[1]];
        }
    }
    std::map<std::string, std::vector<double>> scores;
    for (const auto &row : table("nps.csv").rows) {
        const auto found = decisive.find(row[1]);
        const int date = day_number(row[3]);
        // Keeps NPS scores from the 180 days before the decisive date, the date itself included.
        if (found != decisive.end() && date >= found->second.first - 180 && date <= found->second.first) {
            scores[row[1]].push_back(std::stod(row[4]));
        }
    }

    struct Group {
        std::vector<double> trend;
        std::vector<double> tickets;
        std::vector<double> scores;
    };
    Group churned;
    Group renewed;
    std::vector<double> expanded_growing;
    std::vector<double> expanded_other;
    for (const auto &[account, renewal] : decisive) {
        const int day = renewal.first;
        const bool churn = renewal.second == "Churn";
        auto &group = churn ? churned : renewed;
        // recent covers the 60 days before the date and before covers the 60 days ahead of those.
        // A ratio below 1 means falling usage. -1 marks too few days, and before > 0 also rules
        // out dividing by zero.
        const double recent = average(account, day - 60, day - 1);
        const double before = average(account, day - 120, day - 61);
        if (recent >= 0 && before > 0) {
            group.trend.push_back(recent / before);
            group.tickets.push_back(tickets[account]);
        }
        for (const double score : scores[account]) {
            group.scores.push_back(score);
        }
        // earlier covers days 240 to 181 before the date. Accounts whose recent usage reaches 1.08
        // times that level go into expanded_growing, the others into expanded_other, as 1 if the
        // outcome was Expansion and 0 if not.
        const double earlier = average(account, day - 240, day - 181);
        if (recent >= 0 && earlier > 0) {
            (recent / earlier >= 1.08 ? expanded_growing : expanded_other)
                .push_back(renewal.second == "Expansion" ? 1.0 : 0.0);
        }
    }
    // Minimum group sizes: an empty group's mean would be 0 and a tiny one could pass or fail by
    // chance, so the comparisons only run on groups of this size.
    ASSERT_GE(churned.trend.size(), 15U);
    ASSERT_GE(renewed.trend.size(), 60U);
    EXPECT_LT(mean(churned.trend), mean(renewed.trend) - 0.1)
        << mean(churned.trend) << " against " << mean(renewed.trend);
    EXPECT_GT(mean(churned.tickets), 1.4 * mean(renewed.tickets))
        << mean(churned.tickets) << " against " << mean(renewed.tickets);
    EXPECT_LT(mean(churned.scores), mean(renewed.scores) - 1.0)
        << mean(churned.scores) << " against " << mean(renewed.scores);
    ASSERT_GE(expanded_growing.size(), 15U);
    EXPECT_GT(mean(expanded_growing), 2 * mean(expanded_other))
        << mean(expanded_growing) << " against " << mean(expanded_other);
}

// Detractors score 6 or less and promoters 9 or more; 7 and 8 are left out, as are empty comments.
// A comment for which lexicon_sentiment gives no value counts as 0. The question text must be the
// same on every row.
TEST_F(SampleContentsTest, TextsReadAsTheirAccountsFeel) {
    std::vector<double> detractors;
    std::vector<double> promoters;
    for (const auto &row : table("nps.csv").rows) {
        EXPECT_EQ(row[6], "How likely are you to recommend us to a friend or colleague?");
        if (row[5].empty()) {
            continue;
        }
        const int score = std::stoi(row[4]);
        const auto sentiment = foundry::lexicon_sentiment(row[5]).value_or(0.0);
        if (score <= 6) {
            detractors.push_back(sentiment);
        } else if (score >= 9) {
            promoters.push_back(sentiment);
        }
    }
    EXPECT_LT(mean(detractors), -0.2);
    EXPECT_GT(mean(promoters), 0.2);

    // Tickets of the accounts that left, in their last three months, against those of the accounts that grew.
    std::map<std::string, std::pair<int, std::string>> decisive;
    for (const auto &row : table("outcomes.csv").rows) {
        decisive[row[1]] = {day_number(row[2]), row[3]};
    }
    std::vector<double> leaving;
    std::vector<double> growing;
    for (const auto &row : table("tickets.csv").rows) {
        const auto found = decisive.find(row[1]);
        // Keeps only tickets of accounts with an outcome, opened no more than 90 days before the
        // decisive date. Later tickets are not excluded.
        if (found == decisive.end() || day_number(row[2]) < found->second.first - 90) {
            continue;
        }
        // row[8] is the description. Only Churn and Expansion accounts are compared; other
        // outcomes are ignored.
        const auto sentiment = foundry::lexicon_sentiment(row[8]).value_or(0.0);
        if (found->second.second == "Churn") {
            leaving.push_back(sentiment);
        } else if (found->second.second == "Expansion") {
            growing.push_back(sentiment);
        }
    }
    EXPECT_LT(mean(leaving), -0.2);
    EXPECT_GT(mean(growing), mean(leaving) + 0.2);
}

} // namespace
} // namespace vantlock::api::sample
