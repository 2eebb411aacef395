// Figures for `make bench`, printed and never asserted: the launch to "READY", workspace creation, and the
// round trip of a simple workspace GET against the raw SELECTs it runs, under a bounded load from a second
// process; then uploads, entity loads, jobs, calculated columns and time series (series_bench.cpp), all on the files
// of the sample dataset (bench_data.cpp). Runs against a throwaway cluster of its own (as an ordinary user: initdb
// refuses root).
#include "bench_kit.hpp"
#include "modules/foundry/file_store.hpp"
#include "series_bench.hpp"
#include "support/engine_process.hpp"
#include "support/http_client.hpp"
#include "support/pg_cluster.hpp"
#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <pqxx/pqxx>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;

// `python -m zod_uredovi.local_server` as the shell runs it, until "[vantlock] READY"; milliseconds.
double launch_to_ready(const TestCluster &cluster, const TempDir &data, std::uint16_t port) {
    // The server runs as a child with only this environment. VANTLOCK_DATA_DIR is the same TempDir
    // on every call from run, so the first launch finds it empty and later launches find what the
    // first left there. PYTHONUNBUFFERED makes Python write each stdout line at once, so the READY
    // line is seen as soon as it is printed rather than when a buffer fills.
    ProcessOptions options;
    // The port goes both to --port and to VANTLOCK_API_PORT. run reuses one port for all six
    // launches, so each launch stops its server before returning.
    options.argv = {python_binary().string(), "-m", "zod_uredovi.local_server", "--port", std::to_string(port)};
    options.cwd = backend_dir();
    options.env = {{"VANTLOCK_DATA_DIR", data.path().string()},
                   {"VANTLOCK_DB_PORT", std::to_string(cluster.port())},
                   {"VANTLOCK_API_PORT", std::to_string(port)},
                   {"VANTLOCK_API_ENGINE", engine_binary().string()},
                   {"DJANGO_SETTINGS_MODULE", "zod_uredovi.settings"},
                   {"PYTHONUNBUFFERED", "1"},
                   {"PYTHONNOUSERSITE", "1"},
                   {"PYTHONDONTWRITEBYTECODE", "1"}};
    // The clock starts before the Process is constructed, so the figure includes spawning the
    // interpreter and importing the module as well as the server's own start-up.
    const auto start = Clock::now();
    Process server(options);
    // Only an exact line match ends the wait; a READY line with other text around it would not.
    // After 120 s without it, the whole bench exits with status 1 and prints what the server wrote
    // on stderr.
    if (!server.wait_for_line([](const std::string &line) { return line == "[vantlock] READY"; }, 120s)) {
        std::fprintf(stderr, "the server did not start: %s\n", server.stderr_text().c_str());
        std::exit(1);
    }
    // Elapsed time is taken before SIGTERM, so shutdown is not part of the figure.
    const auto elapsed = ms_since(start);
    // The server gets SIGTERM and up to 10 s to exit. The result of wait_exit is not checked, and
    // the next launch reuses the same port and data directory.
    server.send_signal(SIGTERM);
    server.wait_exit(10s);
    return elapsed;
}

// A second process sending GETs at a bounded rate until killed.
pid_t start_load(std::uint16_t port, const std::string &path, const httplib::Headers &headers, int per_second) {
    // In the parent, fork returns the child's pid, which goes straight back to the caller. The
    // child gets 0, falls through into the loop below and never returns, so the caller must kill
    // it.
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    // The child opens its own client after the fork, with keep-alive, so its requests share one
    // connection for as long as the server keeps it open.
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    // This is the period in microseconds: 100 requests per second gives 1000000 / 100 = 10000 µs.
    // per_second must be positive; above a million, the integer division gives a zero period.
    const auto period = std::chrono::microseconds(1000000 / per_second);
    auto next = Clock::now();
    for (;;) {
        (void)client.Get(path, headers);
        // The deadline advances by a fixed period from the start, not from each reply, so the
        // average rate holds. If one GET takes 25 ms at a 10 ms period, the next deadlines are
        // already past and requests go out back to back until the schedule catches up.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

// The health check while 200 connections are held open: silent ones, ones stalled halfway through a request
// head, and ones sending a head a byte every 100 ms.
void health_under_held_connections(std::uint16_t port) {
    // held owns all 200 connections for the whole function. slow keeps raw pointers into it, which
    // stay valid because held is destroyed only at the end, after the sender thread has been
    // joined.
    std::vector<std::unique_ptr<RawConnection>> held;
    std::vector<RawConnection *> slow;
    for (int i = 0; i < 200; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        // i % 3 splits the 200 connections three ways. For i in 0..199, remainder 0 gives 67
        // silent ones, remainder 1 gives 67 stalled ones and remainder 2 gives 66 slow ones.
        if (i % 3 == 1) {
            // A stalled connection gets a head cut off inside a header line, with no blank line
            // after it, and nothing more is ever sent on it.
            held.back()->send("GET /ze-vuv/health HTTP/1.1\r\nHost: 127");
        } else if (i % 3 == 2) {
            slow.push_back(held.back().get());
        }
    }
    std::atomic<bool> done{false};
    // The sender sends one byte every 100 ms to each slow connection. The head here is 57 bytes,
    // so for about 5.7 s it sends head bytes and after that an endless X-Padding value of 'x'
    // bytes. The head is never terminated, so none of these requests can complete.
    std::thread sender([&] {
        const std::string head = "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        // done is read on each tick, so the loop ends within one 100 ms sleep after it is set.
        for (std::size_t at = 0; !done; ++at) {
            for (auto *connection : slow) {
                connection->send(at < head.size() ? head.substr(at, 1) : std::string("x"));
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    // The 300 ms pause lets the held connections reach the server, and lets the sender send its
    // first bytes, before any probe goes out.
    std::this_thread::sleep_for(300ms);
    // Each probe is a complete request on a fresh connection with Connection: close, sent through
    // raw_exchange with a 5 s limit.
    const std::string health = "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<double> latencies;
    int failed = 0;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        const auto reply = raw_exchange(port, health, 5s);
        latencies.push_back(ms_since(start));
        // Any reply that does not start with HTTP/1.1 200 counts as unanswered: nothing received,
        // another status, or a different status line. The latency is recorded either way, so
        // failed probes still count toward the max.
        failed += reply.received.starts_with("HTTP/1.1 200") ? 0 : 1;
        // With 20 ms between probes, the 50 probes span at least one second.
        std::this_thread::sleep_for(20ms);
    }
    // done is set and the sender joined before held goes out of scope. Destroying a joinable
    // std::thread would call std::terminate, and the thread uses pointers into held.
    done = true;
    sender.join();
    std::printf("health check with 200 slow, stalled and silent connections held open: p50 %.3f ms, max %.3f ms, "
                "%d of 50 unanswered\n",
                percentile(latencies, 0.5), percentile(latencies, 1.0), failed);
}

// Resident memory of a process in KiB (VmRSS), 0 once it is gone.
long rss_kib(pid_t pid) {
    // Reads the kernel's /proc/<pid>/status. If the file cannot be opened, as after the process
    // has exited and been reaped, the result is 0.
    std::FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    long kib = 0;
    // The scan goes line by line. sscanf returns 1 only for the line that begins with 'VmRSS:'
    // followed by a number, and the loop stops there; if no such line exists, kib stays 0.
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// Upload, parse and detect of the sample's tickets.csv (10 columns, subjects and descriptions quoted where they
// hold commas) through POST foundry/filestore/, against psql's \copy of the same file into a plain table of the
// same cluster in the same run; the API server's resident memory is sampled all along.
void upload_throughput(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                       const std::string &access, const BenchDataset &data) {
    TempDir dir("vantlock-bench-upload");
    auto file = data.file("tickets.csv");
    long long rows = data.rows("tickets.csv");
    // Setting VANTLOCK_BENCH_UPLOAD_ROWS times a head of tickets.csv copied into the temp dir
    // instead. rows becomes the count copy_head returns, so the rows/s figure follows the shorter
    // file; atoll of a non-numeric value gives 0.
    if (const char *rows_setting = std::getenv("VANTLOCK_BENCH_UPLOAD_ROWS")) { // a shorter run while profiling
        file = dir.path() / "tickets.csv";
        rows = copy_head(data.file("tickets.csv"), file, std::atoll(rows_setting));
    }
    // This is the size of whichever file is used, for the MiB figure: 52428800 bytes prints as 50
    // MiB.
    const auto size = std::filesystem::file_size(file);

    // The comparison table goes into the workspace's own database, so \copy and the upload write
    // to the same database. CREATE TABLE has no IF NOT EXISTS, so this function runs once per
    // workspace.
    const auto database = workspace_database(engine, workspace);
    {
        auto connection = cluster.connect(database);
        // A nontransaction runs the statement at once, without BEGIN or COMMIT. The braces release
        // the connection object before psql runs.
        pqxx::nontransaction create(*connection);
        create.exec0("CREATE TABLE bench_copy (c1 text, c2 text, c3 text, c4 text, c5 text, c6 text, c7 text, "
                     "c8 text, c9 text, c10 text)");
    }
    // HEADER true skips the first line, so bench_copy holds only the data rows. Its ten text
    // columns take the file's ten fields as written, with no casts.
    const auto copy_ms =
        psql_ms(cluster, database, "\\copy bench_copy FROM '" + file.string() + "' WITH (FORMAT csv, HEADER true)");
    // A non-positive time is taken as psql failing, and then the upload is not run at all.
    if (copy_ms <= 0) {
        return;
    }

    const pid_t server = engine.process().pid();
    const long rss_before = rss_kib(server);
    std::atomic<bool> uploading{true};
    // The peak starts at the value measured before the upload, so it never prints below it. Only
    // the sampler thread writes it, so the load-then-store inside max loses nothing.
    std::atomic<long> rss_peak{rss_before};
    // The sampler polls every 20 ms, so a spike shorter than that can be missed.
    std::thread sampler([&] {
        while (uploading) {
            rss_peak = std::max(rss_peak.load(), rss_kib(server));
            std::this_thread::sleep_for(20ms);
        }
    });
    // The timed span is the whole HTTP exchange of upload_file, including the client sending the
    // file.
    const auto start = Clock::now();
    const auto reply = upload_file(engine, workspace, access, file);
    const auto upload_ms = ms_since(start);
    // The flag is cleared and the sampler joined before any early return, so the thread never
    // outlives the locals it reads.
    uploading = false;
    sampler.join();
    // Only 201 counts as success. The error message shows at most 300 characters of the body.
    if (!reply || reply->status != 201) {
        std::fprintf(stderr, "upload failed: %s\n", reply ? reply->body.substr(0, 300).c_str() : "no answer");
        return;
    }
    // The server logs how the time split between reading and detecting.
    std::ifstream log_file(engine.data_dir() / "logs" / "backend.log");
    std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    // rfind picks the last 'stored file' line in the log. If that line has no newline, find
    // returns npos and substr takes the rest of the log.
    if (const auto at = log.rfind("stored file"); at != std::string::npos) {
        std::printf("  server log: ...%s\n", log.substr(at, log.find('\n', at) - at).c_str());
    }
    // rows/s is rows / upload_ms * 1000: 1000000 rows in 4000 ms gives 250000 rows/s.
    std::printf("upload + parse + detect, tickets.csv of the sample: %lld rows x 10 columns (%.0f MiB CSV): %.0f ms, "
                "%.0f rows/s\n",
                rows, static_cast<double>(size) / 1048576.0, upload_ms, static_cast<double>(rows) / upload_ms * 1000.0);
    // The ratio is copy time over upload time: a 2400 ms \copy and a 3000 ms upload give 0.80. The
    // 0.6 goal means the upload takes at most about 1.67 times as long as \copy.
    std::printf("  psql \\copy of the same file into a plain table: %.0f ms; ratio copy time / upload time %.2f "
                "(goal at least 0.6)\n",
                copy_ms, copy_ms / upload_ms);
    // Both values are in KiB, so dividing by 1024 gives MiB.
    std::printf("  API server resident memory: %.1f MiB before, %.1f MiB at its peak during the upload\n",
                static_cast<double>(rss_before) / 1024.0, static_cast<double>(rss_peak.load()) / 1024.0);
}

// The columns of the sample's accounts.csv as an entity: the key, the name, groupings, two figures, two dates and
// the owner.
nlohmann::json account_columns() {
    // The order of these twelve columns lines up with c1..c12 as the by-hand SQL in
    // entity_load_throughput uses them: c7 and c8 (arr, seats) are cast to numeric, and c9 and c10
    // (the two dates) to date. job_figures and formula_figures reuse this list.
    return nlohmann::json::array({bench_column("account_id", "STRING", nullptr, {"id"}, true),
                                  bench_column("account_name", "STRING", nullptr, {"primary_name"}),
                                  bench_column("website", "STRING", nullptr, {"domain"}),
                                  bench_column("industry", "STRING", nullptr, {"grouping"}),
                                  bench_column("region", "STRING", nullptr, {"grouping"}),
                                  bench_column("plan_tier", "STRING", nullptr, {"grouping"}),
                                  bench_column("arr", "NUMBER", nullptr, {"kpi"}),
                                  bench_column("seats", "NUMBER", nullptr, {"kpi"}),
                                  bench_column("customer_since", "DATE", "YYYY-MM-DD", {"date"}),
                                  bench_column("renewal_date", "DATE", "YYYY-MM-DD", {"date"}),
                                  bench_column("csm_owner", "STRING", nullptr, {"owner"}),
                                  bench_column("status", "STRING", nullptr, {"grouping"})});
}

// Creating an entity of the sample's accounts.csv (12 columns) from a staged file, then appending as many rows of
// which half update (a raised ARR) and half are new accounts, each against the INSERT ... SELECT a person would
// type in psql for the same casts, on the same staged rows in the same run.
std::string entity_load_throughput(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                                   const std::string &access, const BenchDataset &sample) {
    // accounts is the sample's account count. With 200 accounts, write_account_changes gets 100,
    // 100, 100; with 201 it gets 100, 101, 100.
    const long accounts = sample.options.accounts;
    TempDir dir("vantlock-bench-entity");
    const auto first = sample.file("accounts.csv");
    const auto second = dir.path() / "accounts_update.csv";
    write_account_changes(sample, second, accounts / 2, accounts - accounts / 2, accounts / 2);
    // Both files are uploaded before any timing starts; only the entity create and the append are
    // timed.
    const auto created_file = upload_file(engine, workspace, access, first);
    const auto appended_file = upload_file(engine, workspace, access, second);
    // Any failure returns an empty id, which run takes as the signal to skip formula_figures.
    if (!created_file || created_file->status != 201 || !appended_file || appended_file->status != 201) {
        std::fprintf(stderr, "entity bench: upload failed\n");
        return "";
    }
    // The 201 bodies carry the stored files' ids. The first becomes the entity's source and the
    // second the append's file_id.
    const auto first_id = nlohmann::json::parse(created_file->body)["id"].get<std::string>();
    const auto second_id = nlohmann::json::parse(appended_file->body)["id"].get<std::string>();

    const auto columns = account_columns();
    httplib::Client client("127.0.0.1", engine.port());
    // The 600 s read timeout lets a long create or append be timed rather than cut off by the
    // client's default timeout.
    client.set_read_timeout(600, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + access}};
    const auto prefix = "/api/v1/client/" + workspace + "/";
    const nlohmann::json body = {{"object_name", "bench_accounts"},
                                 {"display_name", "Bench accounts"},
                                 {"entity_type", "account"},
                                 {"source", {{"type", "USER"}, {"object_id", first_id}}},
                                 {"columns", columns}};
    auto start = Clock::now();
    const auto created = client.Post((prefix + "entity/").c_str(), auth, body.dump(), "application/json");
    const auto create_ms = ms_since(start);
    if (!created || created->status != 201) {
        std::fprintf(stderr, "entity bench: create failed: %s\n", created ? created->body.substr(0, 300).c_str() : "");
        return "";
    }
    const auto entity_id = nlohmann::json::parse(created->body)["id"].get<std::string>();
    // The load-data GET returns the entity's field list. Only each field's id and selected flag
    // are copied into the append's data; the reply is not checked before parsing.
    const auto mapping =
        nlohmann::json::parse(client.Get((prefix + "entity/" + entity_id + "/load-data/").c_str(), auth)->body);
    auto data = nlohmann::json::array();
    for (const auto &field : mapping) {
        data.push_back({{"id", field["id"]}, {"selected", field["selected"]}});
    }
    start = Clock::now();
    const auto appended =
        client.Post((prefix + "entity/" + entity_id + "/load-data/").c_str(), auth,
                    nlohmann::json{{"file_id", second_id}, {"data", data}, {"discardFailedRows", false}}.dump(),
                    "application/json");
    const auto append_ms = ms_since(start);
    // The append must answer 200, where the create answered 201.
    if (!appended || appended->status != 200) {
        std::fprintf(stderr, "entity bench: append failed: %s\n",
                     appended ? appended->body.substr(0, 300).c_str() : "");
        return "";
    }

    // The same work typed by hand: the casts each column needs, on the same staged rows.
    const auto database = workspace_database(engine, workspace);
    // The SELECT list rebuilds the column types of account_columns through explicit casts. The
    // literals 1 and now() fill _load_id and _loaded_at of the by-hand table.
    const std::string typed = "SELECT c1, c2, c3, c4, c5, c6, c7::numeric, c8::numeric, c9::date, c10::date, c11, c12, "
                              "1, now() FROM ";
    const std::string table =
        "CREATE TABLE bench_by_hand (account_id text PRIMARY KEY, account_name text, website text, industry text, "
        "region text, plan_tier text, arr numeric, seats numeric, customer_since date, renewal_date date, csm_owner "
        "text, status text, _load_id bigint, _loaded_at timestamptz);";
    // The CREATE TABLE and the first INSERT go in one psql call, so the by-hand create figure
    // includes creating the table. The INSERT reads the staged rows of the first upload, the same
    // file the entity was created from.
    const auto by_hand_create =
        psql_ms(cluster, database, table + " INSERT INTO bench_by_hand " + typed + foundry::staging_table(first_id));
    // This reads the second file's staged rows. ON CONFLICT on the primary key account_id turns a
    // row for an existing account into an update of every other column, with _load_id 2; every
    // other row is inserted.
    const auto by_hand_append = psql_ms(
        cluster, database,
        "INSERT INTO bench_by_hand " + typed + foundry::staging_table(second_id) +
            " ON CONFLICT (account_id) DO UPDATE SET account_name = EXCLUDED.account_name, website = "
            "EXCLUDED.website, industry = EXCLUDED.industry, region = EXCLUDED.region, plan_tier = "
            "EXCLUDED.plan_tier, arr = EXCLUDED.arr, seats = EXCLUDED.seats, customer_since = "
            "EXCLUDED.customer_since, renewal_date = EXCLUDED.renewal_date, csm_owner = EXCLUDED.csm_owner, status = "
            "EXCLUDED.status, _load_id = 2, _loaded_at = now()");
    std::ifstream log_file(engine.data_dir() / "logs" / "backend.log");
    std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    // Every log line that mentions the entity is printed, not just the last. The search restarts
    // at at + 1, so each occurrence is visited once.
    for (auto at = log.find("entity bench_accounts"); at != std::string::npos;
         at = log.find("entity bench_accounts", at + 1)) {
        std::printf("  server log: ...%s\n", log.substr(at, log.find('\n', at) - at).c_str());
    }
    // The ratio is by-hand time over API time: 700 ms by hand against 1000 ms through the API
    // prints 0.70. Below 1, the API is the slower of the two.
    std::printf("entity create, accounts.csv of the sample: %ld accounts x 12 columns from a staged file: %.0f ms; "
                "the INSERT ... SELECT typed by hand in psql: %.0f ms; ratio %.2f\n",
                accounts, create_ms, by_hand_create, by_hand_create / create_ms);
    std::printf("entity append, %ld rows of which half update (ARR raised) and half are new accounts: %.0f ms; by "
                "hand (INSERT ... ON CONFLICT DO UPDATE): "
                "%.0f ms; ratio %.2f\n",
                accounts, append_ms, by_hand_append, by_hand_append / append_ms);
    // The returned id lets formula_figures add columns to this same entity.
    return entity_id;
}

// The background work of a workspace: how soon a queued job starts on a worker, and a quick run after one
// append on a workspace of 20 objects against a deep run (training) that rebuilds them all.
void job_figures(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                 const std::string &access, const BenchDataset &sample) {
    // ids[0] and ids[7] are used below, so kObjects must stay above 7.
    constexpr int kObjects = 20;
    TempDir dir("vantlock-bench-jobs");
    const auto file = dir.path() / "accounts.csv";
    // Each object gets up to 5000 rows from the head of accounts.csv. rows is the count copy_head
    // actually copied, which is smaller if the file is shorter.
    const long rows = static_cast<long>(copy_head(sample.file("accounts.csv"), file, 5000));
    httplib::Client client("127.0.0.1", engine.port());
    client.set_read_timeout(600, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + access}};
    const auto prefix = "/api/v1/client/" + workspace + "/";
    const auto columns = account_columns();
    std::vector<std::string> ids;
    for (int i = 0; i < kObjects; ++i) {
        // The same file is uploaded once per object, so each entity gets its own source file id.
        const auto uploaded = upload_file(engine, workspace, access, file);
        if (!uploaded || uploaded->status != 201) {
            std::fprintf(stderr, "job bench: upload failed\n");
            return;
        }
        const nlohmann::json body = {
            {"object_name", "jobs_bench_" + std::to_string(i)},
            {"display_name", "Jobs bench " + std::to_string(i)},
            {"entity_type", "custom"},
            {"source", {{"type", "USER"}, {"object_id", nlohmann::json::parse(uploaded->body)["id"]}}},
            {"columns", columns}};
        const auto created = client.Post((prefix + "entity/").c_str(), auth, body.dump(), "application/json");
        if (!created || created->status != 201) {
            std::fprintf(stderr, "job bench: create failed: %s\n", created ? created->body.substr(0, 300).c_str() : "");
            return;
        }
        ids.push_back(nlohmann::json::parse(created->body)["id"].get<std::string>());
    }
    // The result of jobs_settle is checked only here; the later calls ignore it.
    if (!jobs_settle(cluster, engine, workspace)) {
        std::fprintf(stderr, "job bench: the refreshes of the new objects did not end\n");
        return;
    }

    // Enqueue to start: each refresh queued on an idle queue, timed by the queue's own clock.
    auto control = cluster.connect(engine.control_database());
    std::vector<double> waits;
    for (int i = 0; i < 40; ++i) {
        // Each refresh targets ids[0], and jobs_settle runs after each one, so no refresh is
        // queued behind an earlier one when it is posted.
        const auto queued = client.Post((prefix + "foundry/pipeline/entity/" + ids[0] + "/refresh").c_str(), auth, "{}",
                                        "application/json");
        if (!queued || queued->status != 200) {
            std::fprintf(stderr, "job bench: refresh failed\n");
            return;
        }
        jobs_settle(cluster, engine, workspace);
        pqxx::nontransaction query(*control);
        // The wait is started_at - created_at from the jobs row named by the reply's task_id, so
        // the HTTP round trip is not part of it.
        waits.push_back(query
                            .exec_params1("SELECT extract(epoch FROM started_at - created_at) * 1000 FROM jobs "
                                          "WHERE id = $1::uuid",
                                          nlohmann::json::parse(queued->body)["task_id"].get<std::string>())[0]
                            .as<double>());
    }
    // The median and p95 come from the 40 waits.
    std::printf("job round trip, enqueue to a worker starting it (median of 40): %.2f ms, p95 %.2f ms\n",
                percentile(waits, 0.5), percentile(waits, 0.95));

    // One object changes; the quick run refreshes it alone, the deep run rebuilds every object.
    const auto change = dir.path() / "change.csv";
    // With rows at 5000, the arguments are 4999, 1, 1.
    write_account_changes(sample, change, rows - 1, 1, 1); // its last account changes, one is new
    const auto uploaded = upload_file(engine, workspace, access, change);
    auto data = nlohmann::json::array();
    // As in entity_load_throughput, the field list of ids[7] is sent back with only id and
    // selected; this append carries no discardFailedRows key.
    for (const auto &field :
         nlohmann::json::parse(client.Get((prefix + "entity/" + ids[7] + "/load-data/").c_str(), auth)->body)) {
        data.push_back({{"id", field["id"]}, {"selected", field["selected"]}});
    }
    const auto appended =
        client.Post((prefix + "entity/" + ids[7] + "/load-data/").c_str(), auth,
                    nlohmann::json{{"file_id", nlohmann::json::parse(uploaded->body)["id"]}, {"data", data}}.dump(),
                    "application/json");
    if (!appended || appended->status != 200) {
        std::fprintf(stderr, "job bench: append failed: %s\n", appended ? appended->body.substr(0, 300).c_str() : "");
        return;
    }
    // This waits for the refresh that the append queued, so the quick run below does not start
    // behind it.
    jobs_settle(cluster, engine, workspace);
    // The append queued its own refresh, which has run by now; the quick run is timed on the state a load leaves
    // before its refresh, so the object's change is stamped after that refresh.
    {
        const auto database = workspace_database(engine, workspace);
        auto connection = cluster.connect(database);
        // The UPDATE runs at once in a nontransaction and needs no commit.
        pqxx::nontransaction(*connection)
            .exec_params0("UPDATE entities SET modified_on = now() WHERE id = $1::uuid", ids[7]);
    }
    // The plan is fetched before the quick run starts. Its objects array, empty when absent, gives
    // the 'planned' count that is printed.
    const auto plan =
        nlohmann::json::parse(client.Get((prefix + "foundry/pipeline/training/quick").c_str(), auth)->body);
    // Both runs are timed from the POST to jobs_settle returning, so queueing, execution and the
    // settle polling all fall inside the figures.
    auto start = Clock::now();
    const auto quick =
        client.Post((prefix + "foundry/pipeline/training/quick").c_str(), auth, "{}", "application/json");
    jobs_settle(cluster, engine, workspace);
    const auto quick_ms = ms_since(start);
    start = Clock::now();
    const auto deep = client.Post((prefix + "ds_services/train").c_str(), auth, "{}", "application/json");
    jobs_settle(cluster, engine, workspace);
    const auto deep_ms = ms_since(start);
    // Statuses are checked only after both runs are timed, so a refused quick run still lets the
    // deep run happen before the figure is dropped.
    if (!quick || quick->status != 200 || !deep || deep->status != 200) {
        std::fprintf(stderr, "job bench: quick or deep run refused\n");
        return;
    }
    // max(quick_ms, 1.0) keeps the ratio finite when the quick run settles in under a millisecond:
    // a 9000 ms deep run over a 0.4 ms quick run divides by 1 and prints 9000.00.
    std::printf("quick run after one append, %d objects of %ld rows (%zu object(s) planned): %.0f ms; deep run "
                "(every object): %.0f ms; ratio %.2f\n",
                kObjects, rows, plan.value("objects", nlohmann::json::array()).size(), quick_ms, deep_ms,
                deep_ms / std::max(quick_ms, 1.0));
}

// One operand of an expression: a column reference with its name and type, where the name also
// serves as the display name.
nlohmann::json column_item(const std::string &name, const std::string &type) {
    return {{"type", "COLUMN_ITEM"}, {"value", {{"name", name}, {"data_type", type}, {"display_name", name}}}};
}

// Any other expression block (operator, keyword, literal input or rollup) as a type tag with its
// value.
nlohmann::json block(const std::string &type, const nlohmann::json &value) {
    return {{"type", type}, {"value", value}};
}

// Three calculated columns and two rollups over the accounts entity (accounts.csv and the new accounts of the
// append) with the sample's tickets.csv as an entity linked to it, as the refresh computes them (the "calculated"
// step, every row written), against one UPDATE typed by hand in psql that computes the same five values on a copy
// of the same rows.
void formula_figures(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                     const std::string &access, const std::string &accounts_id, const BenchDataset &sample) {
    // This is the account count that gets printed: the sample's accounts plus half as many again,
    // so 200 gives 300.
    const long account_rows = sample.options.accounts + sample.options.accounts / 2;
    const long long tickets_rows = sample.rows("tickets.csv");
    httplib::Client client("127.0.0.1", engine.port());
    // 1800 s, because the refresh that computes the columns covers the whole tickets file.
    client.set_read_timeout(1800, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + access}};
    const auto prefix = "/api/v1/client/" + workspace + "/";
    // tickets.csv is uploaded again here, apart from upload_throughput, as the source of a second
    // entity.
    const auto uploaded = upload_file(engine, workspace, access, sample.file("tickets.csv"));
    if (!uploaded || uploaded->status != 201) {
        std::fprintf(stderr, "formula bench: upload failed\n");
        return;
    }
    const nlohmann::json tickets_body = {
        {"object_name", "bench_tickets"},
        {"display_name", "Bench tickets"},
        {"entity_type", "custom"},
        {"source", {{"type", "USER"}, {"object_id", nlohmann::json::parse(uploaded->body)["id"]}}},
        {"columns", nlohmann::json::array({bench_column("ticket_id", "STRING", nullptr, {"id"}, true),
                                           bench_column("account_id", "STRING", nullptr, {}),
                                           bench_column("opened_date", "DATE", "YYYY-MM-DD", {"date"}),
                                           bench_column("closed_date", "DATE", "YYYY-MM-DD", {"date"}),
                                           bench_column("priority", "STRING", nullptr, {"grouping"}),
                                           bench_column("category", "STRING", nullptr, {"grouping"}),
                                           bench_column("status", "STRING", nullptr, {"grouping"}),
                                           bench_column("subject", "STRING", nullptr, {"primary_name"}),
                                           bench_column("description", "STRING", nullptr, {"textual"}),
                                           bench_column("requester_email", "STRING", nullptr, {"email"})})}};
    const auto created = client.Post((prefix + "entity/").c_str(), auth, tickets_body.dump(), "application/json");
    if (!created || created->status != 201) {
        std::fprintf(stderr, "formula bench: tickets failed: %s\n",
                     created ? created->body.substr(0, 300).c_str() : "");
        return;
    }
    const auto tickets_id = nlohmann::json::parse(created->body)["id"].get<std::string>();
    // This waits for the refresh that the tickets create queued, before the lookup and columns are
    // added.
    jobs_settle(cluster, engine, workspace);

    const auto entity_of = [&](const std::string &id) {
        return nlohmann::json::parse(client.Get((prefix + "entity/" + id + "/").c_str(), auth)->body);
    };
    // column_id searches an entity's columns by name and returns an empty string when none
    // matches. That empty id would then go into the lookup or rollup as it is.
    const auto column_id = [](const nlohmann::json &entity, const std::string &name) {
        for (const auto &column : entity["columns"]) {
            if (column["name"] == name) {
                return column["column_id"].get<std::string>();
            }
        }
        return std::string();
    };
    auto accounts = entity_of(accounts_id);
    const auto tickets = entity_of(tickets_id);
    // The lookup links accounts.account_id as the source to tickets.account_id as the target, one
    // account to many tickets. Its 201 reply lists the ids of what was created.
    const nlohmann::json lookup = {{"mapping",
                                    {{{"source_field", column_id(accounts, "account_id")},
                                      {"target_field", column_id(tickets, "account_id")},
                                      {"relationship_type", "ONE_TO_MANY"}}}}};
    const auto linked =
        client.Post((prefix + "entity/" + accounts_id + "/lookup/").c_str(), auth, lookup.dump(), "application/json");
    if (!linked || linked->status != 201) {
        std::fprintf(stderr, "formula bench: lookup failed: %s\n", linked ? linked->body.substr(0, 300).c_str() : "");
        return;
    }
    // The first returned id becomes a one-step path from an account to its tickets, and both
    // rollups use it.
    const auto path = nlohmann::json::array({nlohmann::json::parse(linked->body)["ids"][0]});
    const auto calculated = [](const std::string &name, const std::string &type, nlohmann::json blocks) {
        // A calculated column starts as an ordinary column with no roles, then gets the calculated
        // flag and its expression blocks.
        auto column = bench_column(name, type, nullptr, {});
        column["is_calculated_field"] = true;
        column["expression_blocks"] = std::move(blocks);
        return column;
    };
    const auto rollup = [&](const std::string &agg, const std::string &column) {
        // A rollup is a single ROLLUP block: the aggregate, the id of the tickets column it
        // aggregates, the path to the tickets, and a label.
        return nlohmann::json::array({block("ROLLUP", {{"agg", agg},
                                                       {"column", column_id(tickets, column)},
                                                       {"path", path},
                                                       {"label", agg + "(Bench tickets › " + column + ")"}})});
    };
    // The PUT carries every column the entity already has plus the five new ones. Starting from
    // the fetched list keeps the original twelve.
    auto columns = accounts["columns"];
    // arr divided by seats: arr 250000 over 50 seats gives 5000.
    columns.push_back(
        calculated("arr_per_seat", "NUMBER",
                   {column_item("arr", "NUMBER"), block("OPERATOR", "/"), column_item("seats", "NUMBER")}));
    // The comparison is strict, so arr 100000 gives Small and 100001 gives Large.
    columns.push_back(
        calculated("size_band", "STRING",
                   {block("IF", "IF"), column_item("arr", "NUMBER"), block("OPERATOR", ">"), block("INPUT", 100000),
                    block("THEN", "THEN"), block("INPUT", "Large"), block("ELSE", "ELSE"), block("INPUT", "Small")}));
    // CONCAT of plan_tier and region; the by-hand SQL uses concat(plan, region) for the same
    // value.
    columns.push_back(
        calculated("plan_region", "STRING",
                   {block("FUNCTION", "CONCAT"), block("OPEN_PARENTHESIS", "("), column_item("plan_tier", "STRING"),
                    block("COMMA", ","), column_item("region", "STRING"), block("CLOSE_PARENTHESIS", ")")}));
    columns.push_back(calculated("ticket_count", "NUMBER", rollup("COUNT", "ticket_id")));
    // The by-hand UPDATE computes this as count(closed_date), which in SQL skips NULLs, so tickets
    // without a closed date are left out there.
    columns.push_back(calculated("closed_tickets", "NUMBER", rollup("COUNT", "closed_date")));
    // The body is rebuilt from the fetched entity's own fields, with entity_type set to account as
    // at creation.
    const nlohmann::json update = {{"object_name", accounts["object_name"]},
                                   {"display_name", accounts["display_name"]},
                                   {"entity_type", "account"},
                                   {"source", accounts["source"]},
                                   {"columns", columns}};
    const auto saved =
        client.Put((prefix + "entity/" + accounts_id + "/").c_str(), auth, update.dump(), "application/json");
    if (!saved || saved->status != 200) {
        std::fprintf(stderr, "formula bench: update failed: %s\n", saved ? saved->body.substr(0, 300).c_str() : "");
        return;
    }
    // This waits for the queue to settle, so the refresh has finished before its result is read.
    jobs_settle(cluster, engine, workspace);
    nlohmann::json outcome;
    {
        auto control = cluster.connect(engine.control_database());
        pqxx::nontransaction query(*control);
        // This reads the 'calculated' member of the result of the latest pipeline.refresh_entity
        // job for this entity, as text. coalesce turns a missing member into the text null, which
        // parses to a JSON null instead of meeting an SQL NULL.
        const auto row = query.exec_params1("SELECT coalesce(result->'calculated', 'null')::text FROM jobs WHERE "
                                            "object_id = $1 AND kind = 'pipeline.refresh_entity' ORDER BY created_at "
                                            "DESC LIMIT 1",
                                            accounts_id);
        outcome = nlohmann::json::parse(row[0].as<std::string>());
    }
    // A non-object outcome (such as that null) is failure. So is an outcome whose failed count is
    // nonzero, or missing, since a missing count defaults to 1.
    if (!outcome.is_object() || outcome.value("failed", 1) != 0) {
        std::fprintf(stderr, "formula bench: the refresh did not compute every column: %s\n", outcome.dump().c_str());
        return;
    }

    const auto database = workspace_database(engine, workspace);
    // The by-hand SQL reaches the entities' tables in schema data through the column names
    // physical_column returns for each logical column.
    const auto account = [&](const std::string &name) { return physical_column(cluster, database, accounts_id, name); };
    const auto ticket = [&](const std::string &name) { return physical_column(cluster, database, tickets_id, name); };
    // The copy is made and analysed first, untimed; psql runs one -c as one transaction, so each is its own call.
    psql_ms(cluster, database,
            "CREATE TABLE formula_by_hand AS SELECT " + account("account_id") + " AS k, " + account("arr") +
                " AS arr, " + account("seats") + " AS seats, " + account("plan_tier") + " AS plan, " +
                account("region") + " AS region FROM data.bench_accounts");
    // The primary key on k serves the self-join in the timed UPDATE. The five added columns
    // receive its results.
    psql_ms(cluster, database,
            "ALTER TABLE formula_by_hand ADD PRIMARY KEY (k), ADD c1 numeric, ADD c2 text, ADD c3 text, ADD r1 "
            "numeric, ADD r2 numeric");
    // This gives the planner statistics on the copy before the timed statement.
    psql_ms(cluster, database, "VACUUM ANALYZE formula_by_hand");
    // One UPDATE computes all five values. nullif turns zero seats into NULL, so arr / seats
    // yields NULL rather than a division error. The subquery counts tickets per account once; the
    // LEFT JOIN keeps accounts with no tickets, and coalesce gives them 0. An account with 3
    // tickets, 1 of them closed, gets r1 3 and r2 1.
    const auto by_hand = psql_ms(
        cluster, database,
        "UPDATE formula_by_hand a SET c1 = a.arr / nullif(a.seats, 0), c2 = CASE WHEN a.arr > 100000 THEN 'Large' "
        "ELSE 'Small' END, c3 = concat(a.plan, a.region), r1 = coalesce(t.n, 0), r2 = coalesce(t.closed, 0) FROM "
        "formula_by_hand b LEFT JOIN (SELECT " +
            ticket("account_id") + " AS account, count(" + ticket("ticket_id") + ") AS n, count(" +
            ticket("closed_date") +
            ") AS closed FROM data.bench_tickets GROUP BY 1) t ON t.account = b.k WHERE b.k = a.k");
    // A non-positive time is taken as psql failing, and nothing is printed.
    if (by_hand <= 0) {
        return;
    }
    // The server's time comes from the ms in the job's calculated result, not from HTTP timing. If
    // it is missing it reads 0, and max(…, 1.0) below keeps the ratio from dividing by zero.
    const auto computed_ms = outcome.value("ms", 0.0);
    std::printf("calculated columns: 3 formulas and 2 rollups (COUNT of tickets, COUNT of closed ones) over %ld "
                "accounts with the %lld tickets of tickets.csv linked (%lld rows written): %.0f ms; one UPDATE typed "
                "by hand in psql: %.0f ms; ratio %.2f\n",
                account_rows, tickets_rows, outcome.value("rows_changed", 0LL), computed_ms, by_hand,
                by_hand / std::max(computed_ms, 1.0));
}

// "Load sample data" in an empty workspace, as a new user clicks it: the POST to the load job's end (generation,
// the files stored, three entities, two lookups, five series and the team created through the API's own
// handlers), then to the end of the refreshes those creates queued (facts included). The job's own time is read
// from the queue's clock.
void sample_load_figure(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                        const std::string &access) {
    httplib::Client client("127.0.0.1", engine.port());
    const httplib::Headers auth{{"Authorization", "Bearer " + access}};
    const auto start = Clock::now();
    const auto posted =
        client.Post(("/api/v1/client/" + workspace + "/foundry/sample-data").c_str(), auth, "{}", "application/json");
    // Only 202 counts as accepted. The body names the job that the polling loop follows.
    if (!posted || posted->status != 202) {
        std::fprintf(stderr, "sample load: POST failed: %s\n", posted ? posted->body.substr(0, 300).c_str() : "");
        return;
    }
    const auto job = nlohmann::json::parse(posted->body)["job"].get<std::string>();
    auto control = cluster.connect(engine.control_database());
    std::string status;
    double job_ms = 0;
    // The loop polls the jobs row every 20 ms for up to 600000 ms (ten minutes). While finished_at
    // is empty, coalesce yields 0, so job_ms only means something once the job has ended.
    while (ms_since(start) < 600000) {
        pqxx::nontransaction query(*control);
        const auto row = query.exec_params1(
            "SELECT status, coalesce(extract(epoch FROM finished_at - started_at) * 1000, 0) FROM jobs "
            "WHERE id = $1::uuid",
            job);
        status = row[0].as<std::string>();
        job_ms = row[1].as<double>();
        // error ends the wait as well. If the ten minutes run out first, status keeps the last
        // value read, and it is reported below.
        if (status == "done" || status == "error") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // loaded runs to the poll that saw done, so it can be up to one 20 ms sleep late.
    const auto loaded = ms_since(start);
    if (status != "done") {
        std::fprintf(stderr, "sample load: the job ended as '%s'\n", status.c_str());
        return;
    }
    // Ten minutes here as well. The last figure printed spans from the POST to the end of every
    // refresh, this wait included.
    if (!jobs_settle(cluster, engine, workspace, std::chrono::minutes(10))) {
        std::fprintf(stderr, "sample load: the refreshes it queued did not end\n");
        return;
    }
    std::printf(
        "\"Load sample data\" in an empty workspace (200 accounts, 365 days): POST to the load job done %.0f ms "
        "(the job itself %.0f ms); to every refresh it queued done %.0f ms\n",
        loaded, job_ms, ms_since(start));
}

int run() {
    const auto sample = bench_dataset();
    std::printf("api bench: making a throwaway cluster\n");
    // All databases used below live in this one shared cluster.
    const auto &cluster = TestCluster::shared();

    TempDir data("vantlock-bench");
    // The password file goes into the same directory the launches get as VANTLOCK_DATA_DIR.
    cluster.write_password_file(data.path());
    // One free port serves all six launches, since each launch stops its server before returning.
    const auto port = free_port();
    // The first launch is timed alone because it starts from an empty data directory. The five
    // after it find the databases already in place.
    const auto cold = launch_to_ready(cluster, data, port);
    std::vector<double> warm;
    for (int i = 0; i < 5; ++i) {
        warm.push_back(launch_to_ready(cluster, data, port));
    }
    std::printf("launch to READY, first start (creates and migrates the databases): %.0f ms\n", cold);
    std::printf("launch to READY, later starts (median of 5): %.0f ms\n", percentile(warm, 0.5));

    // The sample's files are uploaded whole, usage_daily.csv's gigabytes included.
    EngineProcess engine({.name = "bench", .settings = nlohmann::json{{"UPLOAD_LIMIT_BYTES", 1LL << 40}}});
    // The engine is its own server process, started after the timed launches have stopped. Its
    // upload limit is 1LL << 40 bytes (1 TiB).
    engine.start();
    if (!engine.wait_marker("READY")) {
        std::fprintf(stderr, "the engine did not start:\n%s\n", engine.output().c_str());
        return 1;
    }
    std::vector<double> creation;
    std::vector<double> server_side;
    std::string workspace;
    std::string empty_workspace; // the first one, left empty for the sample data figure
    // Ten workspaces are created one after another. The first stays empty for sample_load_figure;
    // the last one stays in workspace and receives every figure after this.
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        // Each creation is timed from the POST until wait_for_job returns, so the figure includes
        // the client's polling.
        const auto posted = engine.http().post_json("/api/v1/local/workspaces/",
                                                    nlohmann::json{{"company", "Bench " + std::to_string(i)},
                                                                   {"email", kBenchEmail},
                                                                   {"password", kBenchPassword}}
                                                        .dump());
        const auto job = wait_for_job(engine.http(), posted.json()["job_id"]);
        creation.push_back(ms_since(start));
        if (job.value("status", "") != "done") {
            std::fprintf(stderr, "creation failed: %s\n", job.dump().c_str());
            return 1;
        }
        workspace = job["result"]["workspace"].get<std::string>();
        // Set only on the first pass, so empty_workspace stays the first workspace.
        if (empty_workspace.empty()) {
            empty_workspace = workspace;
        }
        // Each pass opens a connection to the control database and reads the job's own
        // start-to-finish time from the jobs table.
        auto connection = cluster.connect(engine.control_database());
        pqxx::nontransaction query(*connection);
        server_side.push_back(query
                                  .exec_params1("SELECT extract(epoch FROM finished_at - started_at) * 1000 FROM jobs "
                                                "WHERE id = $1::uuid",
                                                job["job_id"].get<std::string>())[0]
                                  .as<double>());
    }
    std::printf("workspace creation, POST to job done (median of 10): %.0f ms\n", percentile(creation, 0.5));
    std::printf("  of which the job itself (clone, administrator, registration): %.0f ms; the rest is the password "
                "hash and polling\n",
                percentile(server_side, 0.5));

    const auto path = "/api/v1/client/" + workspace + "/ds_services/data-version";
    const auto access = bench_sign_in(engine, workspace);
    if (access.empty()) {
        return 1;
    }
    // VANTLOCK_BENCH_ONLY=series (or =sample) runs the time series (or the sample data) figures alone, a shorter
    // run while working on them.
    const std::string only = std::getenv("VANTLOCK_BENCH_ONLY") != nullptr ? std::getenv("VANTLOCK_BENCH_ONLY") : "";
    // This mode runs right after sign-in, before the load process, the GET figures and every
    // upload or entity figure.
    if (only == "series") {
        series_figures(engine, cluster, workspace, sample);
        engine.stop();
        return 0;
    }
    const httplib::Headers bearer{{"Authorization", "Bearer " + access}};
    // kLoad 100 gives the loader a 10 ms period.
    constexpr int kLoad = 100;
    const pid_t loader = start_load(engine.port(), path, bearer, kLoad);
    httplib::Client client("127.0.0.1", engine.port());
    client.set_keep_alive(true);
    // 200 untimed GETs warm the kept-alive connection and the server before measuring.
    for (int i = 0; i < 200; ++i) {
        (void)client.Get(path, bearer);
    }
    std::vector<double> round_trips;
    // Every timed GET must answer 200. On the first failure the loader is killed and run returns
    // 1.
    for (int i = 0; i < 3000; ++i) {
        const auto start = Clock::now();
        const auto reply = client.Get(path, bearer);
        round_trips.push_back(ms_since(start));
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "GET failed\n");
            ::kill(loader, SIGKILL);
            return 1;
        }
    }
    // The same two statements the handler runs, each on its own without a transaction as the handler runs them,
    // on kept connections, as a tight libpq loop.
    const auto database = workspace_database(engine, workspace);
    auto workspace_connection = cluster.connect(database);
    auto control_connection = cluster.connect(engine.control_database());
    // The statements are prepared once, so the loop times their execution on the kept connections.
    workspace_connection->prepare("version", "SELECT epoch || '.' || counter FROM data_version");
    control_connection->prepare("running",
                                "SELECT count(*) FROM jobs WHERE workspace = $1 AND status IN ('queued', 'running')");
    std::vector<double> selects;
    for (int i = 0; i < 3200; ++i) {
        const auto start = Clock::now();
        {
            // Each nontransaction is scoped so it is destroyed before the next one opens; libpqxx
            // allows one open transaction object per connection at a time.
            pqxx::nontransaction read(*workspace_connection);
            read.exec_prepared1("version");
        }
        {
            pqxx::nontransaction read(*control_connection);
            read.exec_prepared1("running", workspace);
        }
        // The first 200 iterations are a warm-up and are dropped, leaving 3000 samples, the same
        // count as the GETs.
        if (i >= 200) {
            selects.push_back(ms_since(start));
        }
    }
    ::kill(loader, SIGKILL);
    ::waitpid(loader, nullptr, 0);
    // The loader was running through both the GETs and the SELECTs. It is killed and reaped before
    // the figures are printed, so the health check and everything after run without it.
    const auto get_p50 = percentile(round_trips, 0.5);
    const auto select_p50 = percentile(selects, 0.5);
    std::printf("workspace GET ds_services/data-version under %d req/s from a second process: p50 %.3f ms, p95 %.3f "
                "ms (3000 requests)\n",
                kLoad, get_p50, percentile(round_trips, 0.95));
    std::printf("the raw SELECTs it runs (libpq, prepared, kept connections): p50 %.3f ms, p95 %.3f ms\n", select_p50,
                percentile(selects, 0.95));
    // The ratio is GET p50 over SELECT p50: 1.2 ms against 0.4 ms prints 3.00, with a 0.800 ms
    // difference.
    std::printf("ratio GET / raw SELECTs (p50): %.2f; the server's own share (p50 difference): %.3f ms\n",
                get_p50 / select_p50, get_p50 - select_p50);
    health_under_held_connections(engine.port());
    // The sample figure uses the empty first workspace with its own token; if that sign-in fails,
    // the figure is skipped.
    if (const auto empty_access = bench_sign_in(engine, empty_workspace); !empty_access.empty()) {
        sample_load_figure(engine, cluster, empty_workspace, empty_access);
    }
    if (only == "sample") {
        engine.stop();
        return 0;
    }
    // Each remaining figure gets a new token from bench_sign_in on the same workspace.
    upload_throughput(engine, cluster, workspace, bench_sign_in(engine, workspace), sample);
    const auto accounts_id =
        entity_load_throughput(engine, cluster, workspace, bench_sign_in(engine, workspace), sample);
    job_figures(engine, cluster, workspace, bench_sign_in(engine, workspace), sample);
    // formula_figures needs the accounts entity, so it runs only when entity_load_throughput
    // returned an id.
    if (!accounts_id.empty()) {
        formula_figures(engine, cluster, workspace, bench_sign_in(engine, workspace), accounts_id, sample);
    }
    series_figures(engine, cluster, workspace, sample);
    engine.stop();
    return 0;
}

} // namespace
} // namespace vantlock::api::testing

// The process exit status is whatever run returns: 0 after a full or partial run, 1 when start-up,
// creation, sign-in or a timed GET fails.
int main() {
    return vantlock::api::testing::run();
}
