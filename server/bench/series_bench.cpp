/*
 * Measures the engine's time-series path against hand-written PostgreSQL on the same data,
 * printing each figure beside its psql counterpart. series_figures runs its stages in order, each
 * one needing the one before. First it builds an accounts entity for the usage rows to match. Then
 * it times the load (upload plus series create) against psql's \copy plus INSERT ... SELECT. Next
 * it times two fact reads over HTTP and as prepared SELECTs. Last it times the facts build against
 * GROUP BYs typed by hand, checking results on a kept subset. A failed step prints to stderr and
 * returns, so no later figure is printed.
 */
#include "series_bench.hpp"

#include "bench_kit.hpp"
#include "support/subprocess.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

// Timed runs per read; time_reads adds five untimed calls before them.
constexpr int kReadRuns = 50;
// The facts comparison below pairs sum_1 with logins and sum_3 with feature_events, which matches
// the order of this list.
constexpr const char *kMeasures[] = {"logins", "active_users", "feature_events"};

// What the series and its facts take on disk (tables with their indexes), printed beside the figures.
void print_sizes(const TestCluster &cluster, const std::string &database) {
    auto connection = cluster.connect(database);
    pqxx::nontransaction query(*connection);
    // pg_total_relation_size counts the table's indexes and TOAST data along with its rows.
    const auto row = query.exec1("SELECT pg_size_pretty(pg_total_relation_size('data.bench_usage')), "
                                 "pg_size_pretty(pg_total_relation_size('facts.bench_usage')), "
                                 "(SELECT count(*) FROM facts.bench_usage)");
    std::printf("  on disk: the series table %s, its facts %s (%lld fact rows)\n", row[0].c_str(), row[1].c_str(),
                row[2].as<long long>());
    std::fflush(stdout);
}

// atof gives 0 for text that is not a number. That, a negative value, or anything above 1 falls
// back to full scale; 0.1 keeps a tenth of the accounts.
double series_scale() {
    const char *setting = std::getenv("VANTLOCK_BENCH_SERIES_SCALE");
    const double scale = setting != nullptr ? std::atof(setting) : 1.0;
    return scale > 0 && scale <= 1 ? scale : 1.0;
}

// The number in an account id ("ACC-000042" is 42).
long account_number(std::string_view id) {
    // Skips the four-character "ACC-" prefix and parses the leading digits. A shorter id, or one
    // with no digits, leaves 0, which passes any `<= last_account` test.
    long number = 0;
    const auto digits = id.substr(std::min<std::size_t>(4, id.size()));
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

// The rows of usage_daily.csv (date,account_id,...) of the accounts numbered up to `last_account`; the rows kept.
long long write_usage_share(const std::filesystem::path &from, const std::filesystem::path &to, long last_account) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string line;
    // The first line always passes because `kept` is still -1. For every later line the account id
    // is the text between the first and second commas: "2025-01-01,ACC-000042,..." is kept when
    // last_account is at least 42.
    long long kept = -1; // the header line first
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (kept < 0 || account_number(std::string_view(line).substr(comma + 1, line.find(',', comma + 1) - comma -
                                                                                    1)) <= last_account) {
            out << line << '\n';
            ++kept;
        }
    }
    return kept;
}

// The active accounts (status last on the line) numbered up to `last_account`, for the reads of one account.
std::vector<std::string> active_accounts(const std::filesystem::path &accounts_csv, long last_account) {
    std::ifstream in(accounts_csv, std::ios::binary);
    std::string line;
    std::vector<std::string> ids;
    // Skips the header.
    std::getline(in, line);
    while (std::getline(in, line)) {
        const auto id = line.substr(0, line.find(','));
        // Matched as the literal end of the line, so the status must be the last field and exactly
        // "Active".
        if (line.ends_with(",Active") && account_number(id) <= last_account) {
            ids.push_back(id);
        }
    }
    return ids;
}

// date_format is set only for DATE columns, and the `measure` flag sets is_business_relevant.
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

// The timed calls receive indexes 0 to kReadRuns - 1, so a read that picks its account by index
// meets the warm-up accounts again in runs 0 to 4.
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

// The SQL below names data.series_accounts, data.bench_usage and facts.bench_usage directly, so it
// relies on the object names in the two bodies ("series_accounts", "bench_usage") becoming those
// tables.
void series_figures(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                    const BenchDataset &sample) {
    const auto scale = series_scale();
    // At least one account: 100000 accounts at scale 0.1 give 10000.
    const auto accounts = std::max(1L, std::lround(static_cast<double>(sample.options.accounts) * scale));
    TempDir dir("vantlock-bench-series");
    auto usage_file = sample.file("usage_daily.csv");
    auto rows = sample.rows("usage_daily.csv");
    // Only a smaller share writes a filtered copy into the temporary folder. Full scale uploads
    // the cached file and uses the row count recorded in its marker.
    if (accounts < sample.options.accounts) {
        usage_file = dir.path() / "usage_daily.csv";
        rows = write_usage_share(sample.file("usage_daily.csv"), usage_file, accounts);
    }
    std::printf("time series: usage_daily.csv of the sample, %ld of its %ld accounts over %d days = %lld rows (scale "
                "%.2f; VANTLOCK_BENCH_SERIES_SCALE=0.1 takes a tenth of the accounts)\n",
                accounts, sample.options.accounts, sample.options.days, rows, scale);
    std::fflush(stdout);
    httplib::Client client("127.0.0.1", engine.port());
    // The one-hour read timeout covers the long create. keep_alive lets the timed reads reuse one
    // connection instead of reconnecting on each run.
    client.set_read_timeout(3600, 0);
    client.set_keep_alive(true);
    auto access = bench_sign_in(engine, workspace);
    httplib::Headers auth = {{"Authorization", "Bearer " + access}};
    // Replaces both the token and the headers, which later requests capture by reference.
    const auto sign_in_again = [&] {
        access = bench_sign_in(engine, workspace);
        auth = {{"Authorization", "Bearer " + access}};
    };
    const auto prefix = "/api/v1/client/" + workspace + "/";
    // The same database name serves the psql runs and the libpq connections.
    const auto database = workspace_database(engine, workspace);

    // The accounts the usage belongs to.
    const auto accounts_upload = upload_file(engine, workspace, access, sample.file("accounts.csv"));
    // The entity body below needs this upload's id.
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
                                           bench_column("account_name", "STRING", nullptr, {"primary_name"}),
                                           bench_column("arr", "NUMBER", nullptr, {"kpi"}),
                                           bench_column("plan_tier", "STRING", nullptr, {"grouping"})})}};
    const auto entity = client.Post((prefix + "entity/").c_str(), auth, accounts_body.dump(), "application/json");
    if (!entity || entity->status != 201) {
        std::fprintf(stderr, "series bench: accounts failed: %s\n", entity ? entity->body.substr(0, 300).c_str() : "");
        return;
    }
    // The stored entity is read back to learn the key column's column_id, which entity_mapping
    // needs. If no column is named account_id, key_column stays empty.
    const auto entity_id = nlohmann::json::parse(entity->body)["id"].get<std::string>();
    std::string key_column;
    const auto stored = nlohmann::json::parse(client.Get((prefix + "entity/" + entity_id + "/").c_str(), auth)->body);
    for (const auto &column : stored["columns"]) {
        if (column["name"] == "account_id") {
            key_column = column["column_id"].get<std::string>();
        }
    }
    // Waits for the workspace's jobs to end, without checking the result, so the accounts table is
    // filled before the hand-made join reads it.
    jobs_settle(cluster, engine, workspace);

    // Load: upload (read, stage, detect) and create (typed rows matched to their accounts), against psql's \copy
    // of the same file and the INSERT ... SELECT with the same casts and match, and the same index. The hand-made
    // load runs first and is dropped: at full scale its tables and the series' would not fit on this disk
    // together, and the series' refresh, which starts as soon as it is created, would share the cores with it.
    const auto key = physical_column(cluster, database, entity_id, "account_id");
    // Five text columns take the CSV as it is. The casts below read c1 as the date, c2 as the
    // account id and c3 to c5 as the three measures.
    psql_ms(cluster, database,
            "CREATE TABLE usage_raw (c1 text, c2 text, c3 text, c4 text, c5 text); CREATE TABLE usage_by_hand "
            "(account_id text, day date, logins numeric, active_users numeric, feature_events numeric, record text)");
    // \copy makes psql itself open the file, so the path must be readable by the psql process.
    const auto copy_ms = psql_ms(cluster, database,
                                 "\\copy usage_raw FROM '" + usage_file.string() + "' WITH (FORMAT csv, HEADER true)");
    // The LEFT JOIN keeps usage rows whose account is not in the entity, with a NULL record.
    const auto insert_ms =
        psql_ms(cluster, database,
                "INSERT INTO usage_by_hand SELECT r.c2, r.c1::date, r.c3::numeric, r.c4::numeric, r.c5::numeric, a." +
                    key + " FROM usage_raw r LEFT JOIN data.series_accounts a ON a." + key +
                    " = r.c2; CREATE INDEX ON usage_by_hand (record, day)");
    // The by-hand figure counts the copy and the insert with its index, but not the CREATE TABLE
    // and DROP runs around them.
    const auto by_hand_load_ms = copy_ms + insert_ms;
    psql_ms(cluster, database, "DROP TABLE usage_raw, usage_by_hand");

    sign_in_again(); // the hand-made load takes minutes at full scale
    auto start = Clock::now();
    const auto uploaded = upload_file(engine, workspace, access, usage_file);
    // Timed from the client, so the figure includes sending the file as well as the engine's
    // reading, staging and detection.
    const auto upload_ms = ms_since(start);
    if (!uploaded || uploaded->status != 201) {
        std::fprintf(stderr, "series bench: usage upload failed: %s\n",
                     uploaded ? uploaded->body.substr(0, 300).c_str() : "");
        return;
    }
    // account_id and date are plain columns; each of the three measures is marked
    // business-relevant.
    auto columns =
        nlohmann::json::array({series_column("account_id", "STRING", false), series_column("date", "DATE", false)});
    for (const auto *measure : kMeasures) {
        columns.push_back(series_column(measure, "NUMBER", true));
    }
    // entity_mapping links the usage's account_id to the entity's key column by its column_id,
    // which lets the series match rows to accounts.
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
    // Only the POST is timed. The refresh it starts runs afterwards and is waited on below,
    // outside load_ms.
    const auto created = client.Post((prefix + "foundry/").c_str(), auth, series_body.dump(), "application/json");
    const auto create_ms = ms_since(start);
    if (!created || created->status != 201) {
        std::fprintf(stderr, "series bench: create failed: %s\n", created ? created->body.substr(0, 300).c_str() : "");
        return;
    }
    const auto answer = nlohmann::json::parse(created->body);
    const auto series_id = answer["id"].get<std::string>();
    // Kept to read this job's status and result once the jobs have settled.
    const auto refresh_job = answer["refresh_job"].get<std::string>();

    const auto load_ms = upload_ms + create_ms;
    // Rows per second is rows / load_ms * 1000: 73,000,000 rows in 730,000 ms give 100,000 rows/s.
    // The ratio is the by-hand time over the product's, so a value above 1 means the product
    // loaded faster.
    std::printf("series load, %lld rows x 5 columns: upload %.0f ms + create %.0f ms = %.0f rows/s; psql \\copy + "
                "INSERT ... SELECT (casts, account match, index) %.0f ms; ratio %.2f\n",
                rows, upload_ms, create_ms, static_cast<double>(rows) / load_ms * 1000.0, by_hand_load_ms,
                by_hand_load_ms / load_ms);
    std::fflush(stdout);
    // VANTLOCK_BENCH_SERIES_STOP=load ends here (the load figure alone, while working on it).
    if (const char *stop = std::getenv("VANTLOCK_BENCH_SERIES_STOP"); stop != nullptr && std::string(stop) == "load") {
        return;
    }
    // At full scale the upload's staged rows and its stored copy take gigabytes the facts comparison needs: freed
    // now, as the daily clean-up of staged files no object uses would.
    const auto file_id = nlohmann::json::parse(uploaded->body)["id"].get<std::string>();
    // Both clean-up steps ignore failure; the facts figures go on either way.
    psql_ms(cluster, database, "DROP TABLE IF EXISTS staging.\"file_" + file_id + "\"");
    std::error_code ignored;
    std::filesystem::remove_all(engine.data_dir() / "files" / workspace / file_id, ignored);
    // The refresh is given up to four hours before the figures stop.
    if (!jobs_settle(cluster, engine, workspace, std::chrono::minutes(240))) {
        std::fprintf(stderr, "series bench: the refresh did not end\n");
        return;
    }
    print_sizes(cluster, database);

    // Facts: the refresh's facts step, against the same GROUP BYs typed by hand.
    nlohmann::json refreshed;
    {
        // exec_params1 throws if the job id has no row in the control database.
        auto control = cluster.connect(engine.control_database());
        pqxx::nontransaction query(*control);
        const auto row = query.exec_params1(
            "SELECT status, coalesce(result::text, 'null'), coalesce(error, '') FROM jobs WHERE id = $1::uuid",
            refresh_job);
        // Any status other than "done" ends the figures and prints the job's error text.
        if (row[0].as<std::string>() != "done") {
            std::fprintf(stderr, "series bench: the refresh failed: %s\n", row[2].as<std::string>().c_str());
            return;
        }
        refreshed = nlohmann::json::parse(row[1].as<std::string>());
    }
    // A result with no "facts" object gives an empty one, and the later value() calls then fall
    // back to their defaults.
    const auto facts = refreshed.value("facts", nlohmann::json::object());
    // The two reads a card and a 360 page make: one measure for all accounts monthly over the 24 months, one
    // account's every measure daily over the last 90 days; over HTTP, and the SELECT alone on a kept connection.
    const auto months_from = sample.first_day().substr(0, 8) + "01"; // the whole first month
    const auto months_to = sample.last_day();
    // 89 days before the end, so the inclusive range spans 90 days: 2025-10-03 to 2025-12-31.
    const auto days_from = day_text(std::chrono::sys_days(sample.options.end) - std::chrono::days(89));
    const auto base = prefix + "foundry/" + series_id + "/facts";
    sign_in_again(); // the load and the refresh outlast a token at full scale
    // An unfiltered monthly read first, to learn the measures' keys; the monthly read below asks
    // for the key at index 0.
    const auto described = client.Get((base + "?grain=M").c_str(), auth);
    if (!described || described->status != 200) {
        std::fprintf(stderr, "series bench: reading the facts failed: %s\n",
                     described ? described->body.substr(0, 300).c_str() : "no answer");
        return;
    }
    const auto measures = nlohmann::json::parse(described->body)["measures"];
    const auto logins = measures[0]["key"].get<std::string>();
    // Limited to the scaled share of accounts, so each picked account has usage in the series.
    const auto active = active_accounts(sample.file("accounts.csv"), accounts);
    // A fixed stride modulo the list's size spreads the runs across the active accounts. With no
    // active account, every run uses account 1's id.
    const auto account = [&](int i) {
        return active.empty() ? sample.account_id(1) : active[(static_cast<std::size_t>(i) * 7919) % active.size()];
    };
    std::size_t monthly_rows = 0;
    std::size_t daily_rows = 0;
    // The row count kept is the last run's; a failed reply counts 0 and is still timed.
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
    // A separate kept connection, so the SELECT timings exclude connection set-up. The statements
    // are prepared once, so each timed call skips parsing.
    auto connection = cluster.connect(database);
    connection->prepare("monthly", "SELECT period, n, sum_1, count_1, min_1, max_1, last_1 FROM facts.bench_usage "
                                   "WHERE record = '' AND grain = 'M' AND period BETWEEN $1::date AND $2::date ORDER "
                                   "BY period");
    connection->prepare("daily", "SELECT * FROM facts.bench_usage WHERE record = $1 AND grain = 'D' AND period "
                                 "BETWEEN $2::date AND $3::date ORDER BY period");
    // Each call opens a nontransaction and discards the result, but the rows are still sent to the
    // client and counted in the time.
    const auto monthly_sql =
        time_reads([&](int) { pqxx::nontransaction(*connection).exec_prepared("monthly", months_from, months_to); });
    const auto daily_sql = time_reads(
        [&](int i) { pqxx::nontransaction(*connection).exec_prepared("daily", account(i), days_from, months_to); });
    // Each ratio is the HTTP p50 over the SELECT's p50: 4 ms against 1 ms prints 4.00.
    std::printf("fact read, one measure for all accounts, monthly over 24 months (%zu rows; GET .../facts, %d runs): "
                "p50 %.2f ms, p95 %.2f ms (goal under 50 ms); the SELECT alone (libpq, prepared): p50 %.2f ms; ratio "
                "%.2f\n",
                monthly_rows, kReadRuns, monthly.p50, monthly.p95, monthly_sql.p50, monthly.p50 / monthly_sql.p50);
    std::printf("fact read, one account's every measure, daily over 90 days (%zu rows; a different active account each "
                "run): "
                "p50 %.2f ms, p95 %.2f ms (goal under 50 ms); the SELECT alone: p50 %.2f ms; ratio %.2f\n",
                daily_rows, daily.p50, daily.p95, daily_sql.p50, daily.p50 / daily_sql.p50);
    std::fflush(stdout);

    // Four aggregates per measure over its physical column, named s_, c_, i_ and a_ plus the
    // measure's name (sum, count, min, max).
    std::string values;
    for (const auto *measure : kMeasures) {
        const auto physical = physical_column(cluster, database, series_id, measure);
        values += ", sum(" + physical + ") AS s_" + measure + ", count(" + physical + ") AS c_" + measure + ", min(" +
                  physical + ") AS i_" + measure + ", max(" + physical + ") AS a_" + measure;
    }
    // Counts only rows matched to an account (_record not null). GROUP BY 2, 3 groups by position,
    // on period and record.
    const auto group = [&](const std::string &grain, const std::string &period) {
        return "SELECT '" + grain + "'::\"char\" AS grain, " + period + " AS period, _record AS record, count(*) AS n" +
               values + " FROM data.bench_usage WHERE _record IS NOT NULL GROUP BY 2, 3";
    };
    // At full scale the series (11 GB) and its facts (18 GB) leave no room on this disk for the hand-made facts
    // beside them: the product's facts are compared through the rows of 1,000 accounts (and every grain's row
    // count), kept aside, and dropped once read; the hand-made ones are built one grain at a time, each with the
    // same two indexes, compared and dropped before the next.
    psql_ms(cluster, database,
            "CREATE TABLE facts_kept AS SELECT * FROM facts.bench_usage WHERE record IN (SELECT DISTINCT record FROM "
            "facts.bench_usage WHERE grain = 'M' AND record <> '' ORDER BY record LIMIT 1000); CREATE TABLE "
            "facts_counts AS SELECT grain, count(*) AS n FROM facts.bench_usage WHERE record <> '' GROUP BY grain; "
            "DROP TABLE facts.bench_usage");
    // The summed build time of the three grains.
    double by_hand = 0;
    long long mismatched = 0;
    // Week periods start on the Monday that date_trunc('week', ...) returns.
    const std::pair<const char *, std::string> grains[] = {
        {"D", "_date"}, {"W", "date_trunc('week', _date)::date"}, {"M", "date_trunc('month', _date)::date"}};
    for (const auto &[grain, period] : grains) {
        // The time covers the CREATE TABLE AS and both indexes; the comparison queries that follow
        // are not timed.
        const auto ms = psql_ms(cluster, database,
                                "CREATE TABLE facts_by_hand AS " + group(grain, period) +
                                    "; CREATE INDEX ON facts_by_hand (grain, period, record); CREATE INDEX ON "
                                    "facts_by_hand (record, grain, period)");
        // A failed psql run ends the figures without printing the facts line.
        if (ms <= 0) {
            return;
        }
        by_hand += ms;
        auto connection = cluster.connect(database);
        pqxx::nontransaction query(*connection);
        // A FULL JOIN on grain, period and record, so a row present on only one side has a NULL n
        // on the other and counts as a mismatch. Only n and the sums of logins and feature_events
        // are compared, as float8.
        mismatched += query
                          .exec_params1("SELECT count(*) FROM (SELECT * FROM facts_kept WHERE grain = $1) f FULL JOIN "
                                        "(SELECT * FROM facts_by_hand WHERE record IN (SELECT record FROM facts_kept)) "
                                        "h USING (grain, period, record) WHERE h.n IS DISTINCT FROM f.n OR "
                                        "h.s_logins::float8 IS DISTINCT FROM f.sum_1 OR h.s_feature_events::float8 IS "
                                        "DISTINCT FROM f.sum_3",
                                        grain)[0]
                          .as<long long>();
        // Adds the absolute difference between the hand-made row count for this grain and the
        // product's count saved earlier, which counted only rows with a non-empty record.
        mismatched += query
                          .exec_params1("SELECT abs((SELECT count(*) FROM facts_by_hand) - coalesce((SELECT n FROM "
                                        "facts_counts WHERE grain = $1), 0))",
                                        grain)[0]
                          .as<long long>();
        // Dropped before the next grain so the disk holds only one hand-made table at a time.
        query.exec0("DROP TABLE facts_by_hand");
    }
    // The facts step's own time from the refresh result, 0 when it is absent.
    const auto facts_ms = facts.value("ms", 0.0);
    // The divisor is at least 1 ms, so a missing facts time still gives a finite ratio.
    std::printf("facts build (%s, %lld fact rows, 3 measures; day, week and month per account and for all "
                "accounts, both indexes): %.0f ms; the day, week and month GROUP BYs typed by hand in psql, with the "
                "same two indexes: %.0f ms; ratio %.2f; rows differing from the hand-made ones (those of 1,000 "
                "accounts, and each grain's count): %lld\n",
                facts.value("mode", std::string("?")).c_str(), facts.value("rows", 0LL), facts_ms, by_hand,
                by_hand / std::max(facts_ms, 1.0), mismatched);
    std::fflush(stdout);
}

} // namespace vantlock::api::testing
