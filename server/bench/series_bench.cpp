#include "series_bench.hpp"

#include "bench_kit.hpp"
#include "support/subprocess.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

constexpr long kFullAccounts = 100000;
constexpr int kDays = 730;
constexpr int kReadRuns = 50;
constexpr std::chrono::sys_days kFirstDay = std::chrono::year(2024) / std::chrono::January / 1; // a Monday
constexpr const char *kMeasures[] = {"logins", "active_users", "feature_events"};

double series_scale() {
    const char *setting = std::getenv("VANTLOCK_BENCH_SERIES_SCALE");
    const double scale = setting != nullptr ? std::atof(setting) : 0.1;
    return scale > 0 && scale <= 1 ? scale : 0.1;
}

std::string day_text(std::chrono::sys_days day) {
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Daily usage of the accounts ACC-0000001 on, in date order as a daily export arrives: logins, active users and
// feature events, lower at weekends and growing about 30 % over the two years, with a little noise.
void write_usage_csv(const std::filesystem::path &file, long accounts) {
    std::FILE *out = std::fopen(file.c_str(), "w");
    std::fputs("account_id,date,logins,active_users,feature_events\n", out);
    for (int day = 0; day < kDays; ++day) {
        const auto date = day_text(kFirstDay + std::chrono::days(day));
        const double weekday = day % 7 >= 5 ? 0.35 : 1.0;
        const double trend = 1.0 + 0.3 * day / kDays;
        for (long a = 1; a <= accounts; ++a) {
            const long noise =
                static_cast<long>((static_cast<unsigned long>(a) * 2654435761UL + day * 40503UL) >> 7) % 9;
            const long logins = std::lround((5 + a % 40) * weekday * trend) + noise;
            std::fprintf(out, "ACC-%07ld,%s,%ld,%ld,%ld\n", a, date.c_str(), logins, 1 + logins / 3,
                         logins * 4 + noise * 3);
        }
    }
    std::fclose(out);
}

nlohmann::json series_column(const std::string &name, const std::string &type, bool measure) {
    return {{"column_id", ""},
            {"name", name},
            {"display_name", name},
            {"data_type", type},
            {"date_format", type == "DATE" ? nlohmann::json("YYYY-MM-DD") : nlohmann::json()},
            {"expression_blocks", nlohmann::json::array()},
            {"is_business_relevant", measure},
            {"is_calculated_field", false},
            {"order", "NONE"}};
}

struct Timings {
    double p50;
    double p95;
};

template <typename Read> Timings time_reads(Read &&read) {
    for (int i = 0; i < 5; ++i) {
        read(i);
    }
    std::vector<double> ms;
    for (int i = 0; i < kReadRuns; ++i) {
        const auto start = Clock::now();
        read(i);
        ms.push_back(ms_since(start));
    }
    return {percentile(ms, 0.5), percentile(ms, 0.95)};
}

} // namespace

void series_figures(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                    const std::string &access) {
    const auto scale = series_scale();
    const auto accounts = std::max(1L, std::lround(kFullAccounts * scale));
    const auto rows = accounts * kDays;
    std::printf("time series: %ld accounts x %d days of daily usage = %ld rows, scale %.2f of 100,000 accounts "
                "(VANTLOCK_BENCH_SERIES_SCALE=1 for all 73,000,000 rows)\n",
                accounts, kDays, rows, scale);
    std::fflush(stdout);
    TempDir dir("vantlock-bench-series");
    httplib::Client client("127.0.0.1", engine.port());
    client.set_read_timeout(3600, 0);
    client.set_keep_alive(true);
    const httplib::Headers auth = {{"Authorization", "Bearer " + access}};
    const auto prefix = "/api/v1/client/" + workspace + "/";
    const auto database = workspace_database(engine, workspace);

    // The accounts the usage belongs to.
    const auto accounts_file = dir.path() / "accounts.csv";
    write_accounts_csv(accounts_file, 1, kFullAccounts, 1);
    const auto accounts_upload = upload_file(engine, workspace, access, accounts_file);
    if (!accounts_upload || accounts_upload->status != 201) {
        std::fprintf(stderr, "series bench: accounts upload failed\n");
        return;
    }
    const nlohmann::json accounts_body = {
        {"object_name", "series_accounts"},
        {"display_name", "Series bench accounts"},
        {"entity_type", "account"},
        {"source", {{"type", "USER"}, {"object_id", nlohmann::json::parse(accounts_upload->body)["id"]}}},
        {"columns", nlohmann::json::array({bench_column("account_id", "STRING", nullptr, {"id"}, true),
                                           bench_column("name", "STRING", nullptr, {"primary_name"}),
                                           bench_column("arr", "NUMBER", nullptr, {"kpi"}),
                                           bench_column("plan", "STRING", nullptr, {"grouping"})})}};
    const auto entity = client.Post((prefix + "entity/").c_str(), auth, accounts_body.dump(), "application/json");
    if (!entity || entity->status != 201) {
        std::fprintf(stderr, "series bench: accounts failed: %s\n", entity ? entity->body.substr(0, 300).c_str() : "");
        return;
    }
    const auto entity_id = nlohmann::json::parse(entity->body)["id"].get<std::string>();
    std::string key_column;
    const auto stored = nlohmann::json::parse(client.Get((prefix + "entity/" + entity_id + "/").c_str(), auth)->body);
    for (const auto &column : stored["columns"]) {
        if (column["name"] == "account_id") {
            key_column = column["column_id"].get<std::string>();
        }
    }
    jobs_settle(cluster, engine, workspace);

    // Load: upload (read, stage, detect) and create (typed rows matched to their accounts), against psql's \copy
    // of the same file and the INSERT ... SELECT with the same casts and match, and the same index.
    const auto usage_file = dir.path() / "daily_usage.csv";
    write_usage_csv(usage_file, accounts);
    auto start = Clock::now();
    const auto uploaded = upload_file(engine, workspace, access, usage_file);
    const auto upload_ms = ms_since(start);
    if (!uploaded || uploaded->status != 201) {
        std::fprintf(stderr, "series bench: usage upload failed: %s\n",
                     uploaded ? uploaded->body.substr(0, 300).c_str() : "");
        return;
    }
    auto columns =
        nlohmann::json::array({series_column("account_id", "STRING", false), series_column("date", "DATE", false)});
    for (const auto *measure : kMeasures) {
        columns.push_back(series_column(measure, "NUMBER", true));
    }
    const nlohmann::json series_body = {
        {"object_name", "bench_usage"},
        {"display_name", "Bench daily usage"},
        {"description", ""},
        {"source", {{"type", "USER"}, {"object_id", nlohmann::json::parse(uploaded->body)["id"]}}},
        {"source_file_type", "METRIC"},
        {"source_type", "usage"},
        {"aggregation_type", "aggregated"},
        {"discard_failed_rows", false},
        {"columns", columns},
        {"metadata",
         {{"id_column", "account_id"},
          {"primary_date_column", "date"},
          {"measure_column", kMeasures},
          {"source_type", "usage"}}},
        {"entity_mapping", {{{"entity", entity_id}, {"entity_column", key_column}, {"source_column", "account_id"}}}}};
    start = Clock::now();
    const auto created = client.Post((prefix + "foundry/").c_str(), auth, series_body.dump(), "application/json");
    const auto create_ms = ms_since(start);
    if (!created || created->status != 201) {
        std::fprintf(stderr, "series bench: create failed: %s\n", created ? created->body.substr(0, 300).c_str() : "");
        return;
    }
    const auto answer = nlohmann::json::parse(created->body);
    const auto series_id = answer["id"].get<std::string>();
    const auto refresh_job = answer["refresh_job"].get<std::string>();

    const std::string raw = "CREATE TABLE usage_raw (c1 text, c2 text, c3 text, c4 text, c5 text)";
    const std::string typed = "CREATE TABLE usage_by_hand (account_id text, day date, logins numeric, active_users "
                              "numeric, feature_events numeric, record text)";
    psql_ms(cluster, database, raw + "; " + typed);
    const auto copy_ms = psql_ms(cluster, database,
                                 "\\copy usage_raw FROM '" + usage_file.string() + "' WITH (FORMAT csv, HEADER true)");
    const auto insert_ms = psql_ms(
        cluster, database,
        "INSERT INTO usage_by_hand SELECT r.c1, r.c2::date, r.c3::numeric, r.c4::numeric, r.c5::numeric, a.f1 FROM "
        "usage_raw r LEFT JOIN data.series_accounts a ON a.f1 = r.c1; CREATE INDEX ON usage_by_hand (record, day)");
    const auto load_ms = upload_ms + create_ms;
    std::printf("series load, %ld rows x 5 columns: upload %.0f ms + create %.0f ms = %.0f rows/s; psql \\copy + "
                "INSERT ... SELECT (casts, account match, index) %.0f ms; ratio %.2f\n",
                rows, upload_ms, create_ms, static_cast<double>(rows) / load_ms * 1000.0, copy_ms + insert_ms,
                (copy_ms + insert_ms) / load_ms);
    std::fflush(stdout);

    // Facts: the refresh's facts step, against the same GROUP BYs typed by hand.
    if (!jobs_settle(cluster, engine, workspace, std::chrono::minutes(180))) {
        std::fprintf(stderr, "series bench: the refresh did not end\n");
        return;
    }
    nlohmann::json refreshed;
    {
        auto control = cluster.connect(engine.control_database());
        pqxx::nontransaction query(*control);
        const auto row = query.exec_params1(
            "SELECT status, coalesce(result::text, 'null'), coalesce(error, '') FROM jobs WHERE id = $1::uuid",
            refresh_job);
        if (row[0].as<std::string>() != "done") {
            std::fprintf(stderr, "series bench: the refresh failed: %s\n", row[2].as<std::string>().c_str());
            return;
        }
        refreshed = nlohmann::json::parse(row[1].as<std::string>());
    }
    const auto facts = refreshed.value("facts", nlohmann::json::object());
    std::string values;
    {
        auto connection = cluster.connect(database);
        pqxx::nontransaction query(*connection);
        for (const auto *measure : kMeasures) {
            const auto physical = query
                                      .exec_params1("SELECT physical FROM object_columns WHERE object_id = $1::uuid "
                                                    "AND name = $2",
                                                    series_id, std::string(measure))[0]
                                      .as<std::string>();
            values += ", sum(" + physical + ") AS s_" + measure + ", count(" + physical + ") AS c_" + measure +
                      ", min(" + physical + ") AS i_" + measure + ", max(" + physical + ") AS a_" + measure;
        }
    }
    const auto group = [&](const std::string &grain, const std::string &period) {
        return "SELECT '" + grain + "'::\"char\" AS grain, " + period + " AS period, _record AS record, count(*) AS n" +
               values + " FROM data.bench_usage WHERE _record IS NOT NULL GROUP BY 2, 3";
    };
    const auto by_hand = psql_ms(
        cluster, database,
        "CREATE TABLE facts_by_hand AS " + group("D", "_date") + "; INSERT INTO facts_by_hand " +
            group("W", "date_trunc('week', _date)::date") + "; INSERT INTO facts_by_hand " +
            group("M", "date_trunc('month', _date)::date") +
            "; CREATE INDEX ON facts_by_hand (grain, period, record); CREATE INDEX ON facts_by_hand (record, grain, "
            "period)");
    if (by_hand <= 0) {
        return;
    }
    long long mismatched = -1;
    {
        auto connection = cluster.connect(database);
        pqxx::nontransaction query(*connection);
        mismatched = query
                         .exec1("SELECT count(*) FROM facts.bench_usage f FULL JOIN facts_by_hand h USING (grain, "
                                "period, record) WHERE f.record IS DISTINCT FROM '' AND (h.n IS DISTINCT FROM f.n OR "
                                "h.s_logins::float8 IS DISTINCT FROM f.sum_1 OR h.s_feature_events::float8 IS "
                                "DISTINCT FROM f.sum_3)")[0]
                         .as<long long>();
    }
    const auto facts_ms = facts.value("ms", 0.0);
    std::printf("facts build (%s, %lld fact rows, 3 measures; day, week and month per account and for all "
                "accounts, both indexes): %.0f ms; the day, week and month GROUP BYs typed by hand in psql, with the "
                "same two indexes: %.0f ms; ratio %.2f; per-account rows differing from the hand-made ones: %lld\n",
                facts.value("mode", std::string("?")).c_str(), facts.value("rows", 0LL), facts_ms, by_hand,
                by_hand / std::max(facts_ms, 1.0), mismatched);
    std::fflush(stdout);

    // The two reads a card and a 360 page make: one measure for all accounts monthly over the 24 months, one
    // account's every measure daily over the last 90 days; over HTTP, and the SELECT alone on a kept connection.
    const auto last_day = kFirstDay + std::chrono::days(kDays - 1);
    const auto months_from = day_text(kFirstDay);
    const auto months_to = day_text(last_day);
    const auto days_from = day_text(last_day - std::chrono::days(89));
    const auto base = prefix + "foundry/" + series_id + "/facts";
    const auto measures = nlohmann::json::parse(client.Get((base + "?grain=M").c_str(), auth)->body)["measures"];
    const auto logins = measures[0]["key"].get<std::string>();
    const auto account = [&](int i) {
        char key[16];
        std::snprintf(key, sizeof key, "ACC-%07ld", 1 + (static_cast<long>(i) * 7919) % accounts);
        return std::string(key);
    };
    std::size_t monthly_rows = 0;
    std::size_t daily_rows = 0;
    const auto monthly = time_reads([&](int) {
        const auto reply = client.Get(
            (base + "?grain=M&record=&measure=" + logins + "&from=" + months_from + "&to=" + months_to).c_str(), auth);
        monthly_rows = reply && reply->status == 200 ? nlohmann::json::parse(reply->body)["rows"].size() : 0;
    });
    const auto daily = time_reads([&](int i) {
        const auto reply = client.Get(
            (base + "?grain=D&record=" + account(i) + "&from=" + days_from + "&to=" + months_to).c_str(), auth);
        daily_rows = reply && reply->status == 200 ? nlohmann::json::parse(reply->body)["rows"].size() : 0;
    });
    auto connection = cluster.connect(database);
    connection->prepare("monthly", "SELECT period, n, sum_1, count_1, min_1, max_1, last_1 FROM facts.bench_usage "
                                   "WHERE record = '' AND grain = 'M' AND period BETWEEN $1::date AND $2::date ORDER "
                                   "BY period");
    connection->prepare("daily", "SELECT * FROM facts.bench_usage WHERE record = $1 AND grain = 'D' AND period "
                                 "BETWEEN $2::date AND $3::date ORDER BY period");
    const auto monthly_sql =
        time_reads([&](int) { pqxx::nontransaction(*connection).exec_prepared("monthly", months_from, months_to); });
    const auto daily_sql = time_reads(
        [&](int i) { pqxx::nontransaction(*connection).exec_prepared("daily", account(i), days_from, months_to); });
    std::printf("fact read, one measure for all accounts, monthly over 24 months (%zu rows; GET .../facts, %d runs): "
                "p50 %.2f ms, p95 %.2f ms (goal under 50 ms); the SELECT alone (libpq, prepared): p50 %.2f ms; ratio "
                "%.2f\n",
                monthly_rows, kReadRuns, monthly.p50, monthly.p95, monthly_sql.p50, monthly.p50 / monthly_sql.p50);
    std::printf("fact read, one account's every measure, daily over 90 days (%zu rows; a different account each run): "
                "p50 %.2f ms, p95 %.2f ms (goal under 50 ms); the SELECT alone: p50 %.2f ms; ratio %.2f\n",
                daily_rows, daily.p50, daily.p95, daily_sql.p50, daily.p50 / daily_sql.p50);
    std::fflush(stdout);
}

} // namespace vantlock::api::testing
