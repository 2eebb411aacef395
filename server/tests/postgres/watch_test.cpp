// The pipeline of an entity: its status (newest refresh and check of its source), its sync schedule, and the
// folder or database it watches. A check appends what is new in the source through the saved row filter,
// never loads a file twice, and writes why it failed on the watch and in the status until a check succeeds.
#include "app/config.hpp"
#include "app/services.hpp"
#include "auth/access_gate.hpp"
#include "auth/caller_cache.hpp"
#include "auth/login_throttle.hpp"
#include "auth/token_signer.hpp"
#include "db/health_probe.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "jobs/job_queue.hpp"
#include "jobs/scheduler.hpp"
#include "modules/foundry/watch.hpp"
#include "support/test_workspace.hpp"
#include "tenancy/workspace_directory.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {
namespace {

namespace fs = std::filesystem;

// Names of the source database and the reading role used by the database-watch test. That test
// drops both before it creates them, so a rerun starts clean.
constexpr const char *kSourceDatabase = "t_watch_source";
constexpr const char *kSourceReader = "t_watch_reader";
constexpr const char *kSourcePassword = "Watch-reader-secret-9";

// Builds one column definition in the shape the entity-create body takes. Only the name, type,
// tags and key flag vary; every other field has a fixed default.
nlohmann::json column(const std::string &name, const std::string &type, std::vector<std::string> tags = {},
                      bool key = false) {
    return {{"name", name},
            {"display_name", name},
            {"data_type", type},
            {"date_format", nullptr},
            {"tags", std::move(tags)},
            {"is_primary_key", key},
            {"is_calculated_field", false},
            {"is_business_relevant", false},
            {"expression_blocks", nlohmann::json::array()},
            {"hyper_link", ""},
            {"order", "NONE"}};
}

// A file last written at `modified` (epoch seconds).
void write_file(const fs::path &file, const std::string &content, long long modified) {
    // The modification time is set after the content is written, because writing would move it to
    // now.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    // Converts the epoch seconds through system_clock into file_clock, so the file's stamp is
    // exactly the given second. For example, base + 100 gives a stamp 100 s after base.
    fs::last_write_time(
        file, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(std::chrono::seconds(modified))));
}

long long epoch_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class WatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Several workers, so that two checks of one object really can run at the same time.
        engine = new EngineProcess({.name = "t_watch", .settings = {{"JOB_WORKERS", 4}}});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Watch Works");
        token = new std::string(ws->sign_in_admin().access);
    }
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // An entity of accounts (id, name, region) keyed by id, made from `csv`.
    static std::string create_accounts(const std::string &object_name, const std::string &csv) {
        // The object name also names the table under the data schema that rows_of reads. The
        // function answers "" when either the upload or the create fails.
        const auto uploaded = ws->upload("foundry/filestore/", *token, object_name + ".csv", csv);
        EXPECT_EQ(uploaded.status, 201) << uploaded.body;
        const nlohmann::json body = {{"object_name", object_name},
                                     {"display_name", object_name},
                                     {"entity_type", "account"},
                                     {"source", {{"type", "USER"}, {"object_id", uploaded.json().value("id", "")}}},
                                     {"columns",
                                      {column("id", "STRING", {"id"}, true), column("name", "STRING", {"primary_name"}),
                                       column("region", "STRING", {"grouping"})}},
                                     {"is_snapshot_enabled", false},
                                     {"snapshot_frequency", nullptr}};
        const auto reply = ws->call("POST", "entity/", *token, body);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("id", "");
    }

    static HttpReply call(const std::string &method, const std::string &relative,
                          const nlohmann::json &body = nullptr) {
        return ws->call(method, relative, *token, body);
    }

    static std::string watch_path(const std::string &id) { return "foundry/pipeline/entity/" + id + "/watch"; }

    // Starts a check and waits for it; answers the job's status and error as the control database has them.
    static std::pair<std::string, std::string> scan(const std::string &id) {
        // Posts an empty object as the body, then blocks in wait_for.
        const auto reply = call("POST", watch_path(id) + "/scan", nlohmann::json::object());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return wait_for(reply.json().value("task_id", ""));
    }

    static std::pair<std::string, std::string> wait_for(const std::string &job_id) {
        // Reads the jobs table in the engine's control database directly, rather than through the
        // API.
        auto connection = TestCluster::shared().connect(engine->control_database());
        // Allows 600 polls, 100 ms apart, or about a minute. coalesce turns a missing error into
        // "", so a job that ends in done pairs with an empty error.
        for (int i = 0; i < 600; ++i) {
            // A fresh nontransaction on each pass, so each poll sees the latest committed job row.
            pqxx::nontransaction read(*connection);
            const auto row =
                read.exec_params1("SELECT status, coalesce(error, '') FROM jobs WHERE id = $1::uuid", job_id);
            const auto status = row[0].as<std::string>();
            if (status == "done" || status == "error") {
                return {status, row[1].as<std::string>()};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "job " << job_id << " did not end";
        return {};
    }

    // The table's rows as "id=name/region" in id order.
    static std::string rows_of(const std::string &object_name) {
        auto connection = ws->connect();
        pqxx::nontransaction read(*connection);
        // The stored fields are read by position, f1 to f3, which matches id, name and region as
        // create_accounts declared them. Sorting is by text, and an empty table gives "" through
        // coalesce.
        return read
            .exec1("SELECT coalesce(string_agg(f1 || '=' || f2 || '/' || f3, ' ' ORDER BY f1), '') FROM data." +
                   object_name)[0]
            .as<std::string>();
    }

    static long long appends_of(const std::string &id) {
        auto connection = ws->connect();
        pqxx::nontransaction read(*connection);
        return read
            .exec_params1("SELECT count(*) FROM object_loads WHERE object_id = $1::uuid AND kind = 'append'", id)[0]
            .as<long long>();
    }

    static nlohmann::json status_of(const std::string &id) {
        const auto reply = call("GET", "foundry/pipeline/status");
        EXPECT_EQ(reply.status, 200) << reply.body;
        // Picks this object from the status of all objects; an id absent from the reply yields a
        // null value.
        return reply.json()["objects"][id];
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *WatchTest::engine = nullptr;
TestWorkspace *WatchTest::ws = nullptr;
std::string *WatchTest::token = nullptr;

TEST_F(WatchTest, AWatchedFolderLoadsNewAndChangedFilesOnceThroughTheSavedFilterAndReportsAMissingFolder) {
    const auto id = create_accounts("folder_accounts", "id,name,region\nA-1,Acme,EU\n");
    ASSERT_FALSE(id.empty());
    // The filter is saved before the watch, and the checks below apply it to rows from watched
    // files: A-3 in the US is dropped.
    ASSERT_EQ(call("PUT", "foundry/pipeline/entity/" + id + "/ingest-filter",
                   {{"filters", {{{"column", "region"}, {"operator", "equals"}, {"value", "EU"}}}}, {"logic", "AND"}})
                  .status,
              200);
    TempDir top("vantlock-watched");
    const auto folder = top.path() / "drop";
    // The base lies 10,000 s in the past and each later write adds 100 s. Stamps therefore rise in
    // a fixed way, however fast the test runs.
    const auto base = epoch_now() - 10'000;
    write_file(folder / "before.csv", "id,name,region\nA-9,Before,EU\n", base);

    // Saved without loading what is already there: the check finds nothing to load.
    auto saved = call("PUT", watch_path(id), {{"type", "folder"}, {"path", folder.string()}, {"load_existing", false}});
    // Saving a watch also queues a check and answers its task_id. With load_existing false,
    // before.csv is recorded but not loaded, so only A-1 is in the table.
    ASSERT_EQ(saved.status, 200) << saved.body;
    // No pattern was sent, so *.csv is what was kept.
    EXPECT_EQ(saved.json()["watch"]["pattern"], "*.csv");
    EXPECT_EQ(wait_for(saved.json()["task_id"].get<std::string>()).first, "done");
    EXPECT_EQ(rows_of("folder_accounts"), "A-1=Acme/EU");

    // A new file: its EU rows are appended, the others filtered out.
    write_file(folder / "day1.csv", "id,name,region\nA-2,Globex,EU\nA-3,Initech,US\n", base + 100);
    EXPECT_EQ(scan(id).first, "done");
    EXPECT_EQ(rows_of("folder_accounts"), "A-1=Acme/EU A-2=Globex/EU");
    // Nothing new: nothing loaded.
    EXPECT_EQ(scan(id).first, "done");
    // Two checks have run but only one append exists: the second check found nothing new.
    EXPECT_EQ(appends_of(id), 1);
    auto watched = call("GET", watch_path(id)).json();
    EXPECT_EQ(watched["watch"]["last_file"], "day1.csv");
    EXPECT_FALSE(watched["watch"]["last_scan"].is_null());
    // The match reports the stamp in epoch seconds, equal to base + 100 as written, and marks the
    // file as loaded.
    EXPECT_EQ(watched["matches"][0],
              (nlohmann::json{{"name", "day1.csv"}, {"modified", base + 100}, {"loaded", true}}));

    // The same file written again: loaded again, its existing key updated, the new one added; the headers are
    // matched to the fields in any case.
    write_file(folder / "day1.csv", "ID,NAME,REGION\nA-2,Globex Corp,EU\nA-4,Hooli,EU\n", base + 200);
    // The rewrite is seen on a plain GET, before any check: the new stamp no longer matches the
    // loaded one.
    EXPECT_EQ(call("GET", watch_path(id)).json()["matches"][0]["loaded"], false);
    EXPECT_EQ(scan(id).first, "done");
    // A-2 is updated in place by its key, A-4 is added and A-1 is kept: an append merges rows by
    // key and does not replace the table.
    EXPECT_EQ(rows_of("folder_accounts"), "A-1=Acme/EU A-2=Globex Corp/EU A-4=Hooli/EU");
    EXPECT_EQ(appends_of(id), 2);

    // The folder goes: the check fails, and the watch and the status say why.
    fs::rename(folder, top.path() / "away");
    const auto [failed_status, failed_error] = scan(id);
    EXPECT_EQ(failed_status, "error");
    // The failure text names the folder by its full path.
    EXPECT_EQ(failed_error, folder.string() + " is not a folder this computer can read.");
    watched = call("GET", watch_path(id)).json();
    EXPECT_EQ(watched["error"], failed_error);
    EXPECT_EQ(watched["watch"]["type"], "folder");
    auto status = status_of(id);
    EXPECT_EQ(status["sync"]["status"], "FAILURE");
    EXPECT_EQ(status["sync"]["error"], failed_error);

    // Back with a new file: loaded, and the error is gone.
    fs::rename(top.path() / "away", folder);
    // The rename restores the same path, so the saved watch works again without being saved anew.
    write_file(folder / "day2.csv", "id,name,region\nA-5,Umbrella,EU\n", base + 300);
    EXPECT_EQ(scan(id).first, "done");
    EXPECT_EQ(rows_of("folder_accounts"), "A-1=Acme/EU A-2=Globex Corp/EU A-4=Hooli/EU A-5=Umbrella/EU");
    // One successful check clears the error on the watch and turns sync to SUCCESS.
    EXPECT_TRUE(call("GET", watch_path(id)).json()["error"].is_null());
    status = status_of(id);
    EXPECT_EQ(status["sync"]["status"], "SUCCESS");
    EXPECT_FALSE(status["last_synced_on"].is_null());

    // A file without the key column fails the check by name and loads nothing of it.
    write_file(folder / "day3.csv", "name,region\nNoKey,EU\n", base + 400);
    const auto [keyless_status, keyless_error] = scan(id);
    EXPECT_EQ(keyless_status, "error");
    // rfind at position 0 tests only for a prefix: the error must begin with the file's name.
    EXPECT_EQ(keyless_error.rfind("day3.csv: ", 0), 0U) << keyless_error;
    // Still three appends, so the failed file added no load and no rows.
    EXPECT_EQ(appends_of(id), 3);

    ASSERT_EQ(call("DELETE", watch_path(id)).status, 200);
    EXPECT_TRUE(call("GET", watch_path(id)).json()["watch"].is_null());
    // With the watch gone, a check request gets 404 rather than a queued job.
    EXPECT_EQ(call("POST", watch_path(id) + "/scan", nlohmann::json::object()).status, 404);
}

TEST_F(WatchTest, TwoChecksAtOnceLoadAFileOnce) {
    const auto id = create_accounts("raced_accounts", "id,name,region\nB-1,First,EU\n");
    ASSERT_FALSE(id.empty());
    TempDir folder("vantlock-raced");
    // scan_now false saves the watch without queuing a check, so no task_id comes back.
    const auto saved =
        call("PUT", watch_path(id), {{"type", "folder"}, {"path", folder.path().string()}, {"scan_now", false}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_TRUE(saved.json()["task_id"].is_null());
    write_file(folder.path() / "new.csv", "id,name,region\nB-2,Second,EU\nB-3,Third,US\n", epoch_now() - 100);

    // The two requests go out back to back, and the four workers let both jobs run together. A
    // single append afterwards shows that only one of them loaded new.csv.
    const auto first = call("POST", watch_path(id) + "/scan", nlohmann::json::object());
    const auto second = call("POST", watch_path(id) + "/scan", nlohmann::json::object());
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(wait_for(first.json()["task_id"].get<std::string>()).first, "done");
    EXPECT_EQ(wait_for(second.json()["task_id"].get<std::string>()).first, "done");
    EXPECT_EQ(appends_of(id), 1);
    // B-3 in the US is kept because this entity has no saved row filter.
    EXPECT_EQ(rows_of("raced_accounts"), "B-1=First/EU B-2=Second/EU B-3=Third/US");
}

TEST_F(WatchTest, AWatchedDatabaseQueryIsAppendedAndARefusalIsReported) {
    {
        auto admin = TestCluster::shared().connect();
        pqxx::nontransaction setup(*admin);
        // Dropping before creating lets the test run again on a cluster that kept the last run's
        // objects.
        setup.exec0(std::string("DROP DATABASE IF EXISTS ") + kSourceDatabase);
        setup.exec0(std::string("CREATE DATABASE ") + kSourceDatabase);
        setup.exec0(std::string("DROP ROLE IF EXISTS ") + kSourceReader);
        // The password goes through pqxx quote, because CREATE ROLE takes it as a literal, not a
        // parameter.
        setup.exec0(std::string("CREATE ROLE ") + kSourceReader + " LOGIN PASSWORD " + setup.quote(kSourcePassword));
        auto source = TestCluster::shared().connect(kSourceDatabase);
        pqxx::work work(*source);
        work.exec0("CREATE TABLE customers (code text PRIMARY KEY, title text, area text); "
                   "INSERT INTO customers VALUES ('C-2', 'Wayne', 'US'), ('C-3', 'Stark', 'EU'); "
                   "GRANT SELECT ON customers TO t_watch_reader");
        work.commit();
    }
    const auto id = create_accounts("database_accounts", "id,name,region\nC-1,Kent,EU\n");
    ASSERT_FALSE(id.empty());
    const nlohmann::json source = {{"type", "database"},
                                   {"engine", "postgresql"},
                                   {"host", "127.0.0.1"},
                                   {"port", std::to_string(TestCluster::shared().port())},
                                   {"database", kSourceDatabase},
                                   {"user", kSourceReader},
                                   {"query", "SELECT code AS id, title AS Name, area AS region FROM customers"},
                                   {"every", "hourly"},
                                   {"password", kSourcePassword}};
    const auto saved = call("PUT", watch_path(id), source);
    ASSERT_EQ(saved.status, 200) << saved.body;
    // The reply must not echo the password; has_password reports that one is kept.
    EXPECT_EQ(saved.body.find(kSourcePassword), std::string::npos);
    EXPECT_EQ(saved.json()["watch"]["has_password"], true);
    // The lower-case hourly is stored upper-cased.
    EXPECT_EQ(saved.json()["watch"]["every"], "HOURLY");
    EXPECT_EQ(wait_for(saved.json()["task_id"].get<std::string>()).first, "done");
    // The check queued on save appends C-2 and C-3 next to the existing C-1.
    EXPECT_EQ(rows_of("database_accounts"), "C-1=Kent/EU C-2=Wayne/US C-3=Stark/EU");

    // The source changes; "Check now" pulls it again with the kept password.
    {
        auto connection = TestCluster::shared().connect(kSourceDatabase);
        pqxx::nontransaction(*connection).exec0("UPDATE customers SET title = 'Wayne Ent' WHERE code = 'C-2'");
    }
    EXPECT_EQ(scan(id).first, "done");
    // The second pull updates C-2 by its key rather than adding a row.
    EXPECT_EQ(rows_of("database_accounts"), "C-1=Kent/EU C-2=Wayne Ent/US C-3=Stark/EU");

    // The database refuses the query: the check fails with its reason, on the watch too.
    {
        auto connection = TestCluster::shared().connect(kSourceDatabase);
        pqxx::nontransaction(*connection).exec0("REVOKE SELECT ON customers FROM t_watch_reader");
    }
    const auto [status, error] = scan(id);
    EXPECT_EQ(status, "error");
    // Only the prefix is checked, since the rest of the text comes from the database server.
    EXPECT_EQ(error.rfind("The database refused the query: permission denied", 0), 0U) << error;
    EXPECT_EQ(call("GET", watch_path(id)).json()["error"], error);
    // The same text reaches both the watch and the pipeline status.
    EXPECT_EQ(status_of(id)["sync"]["error"], error);
}

// The scheduler's call, made in this process against a control database of its own whose queue has no
// workers, so that what it queues stays queued.
TEST_F(WatchTest, TheSchedulerQueuesEveryFolderAndEachDatabaseWhoseIntervalRanOutOnce) {
    const std::string control = "t_watch_due_control";
    const std::string database = "t_watch_due_ws";
    {
        auto admin = TestCluster::shared().connect();
        pqxx::nontransaction setup(*admin);
        setup.exec0("DROP DATABASE IF EXISTS " + control);
        setup.exec0("DROP DATABASE IF EXISTS " + database);
        setup.exec0("CREATE DATABASE " + control);
        // The workspace database is copied from the engine's template, so it has the workspace
        // tables; the control database gets the control migrations next.
        setup.exec0("CREATE DATABASE " + database + " TEMPLATE " + engine->template_database());
    }
    auto control_connection = TestCluster::shared().connect(control);
    migrate(*control_connection, control_migrations(), "control database");
    // Registers the workspace as ready, pointing at the database made above.
    pqxx::nontransaction(*control_connection)
        .exec_params0("INSERT INTO workspaces (id, company, database_name, state) VALUES ('due-works', 'Due', $1, "
                      "'ready')",
                      database);
    auto workspace_connection = TestCluster::shared().connect(database);
    // Five entities with ids ending in 1 to 5. Watch 1 is a folder that does not exist; 2 to 5 are
    // database watches. The expected result: 2 (HOURLY, 61 min since its check) is due, 3 (DAILY,
    // 23 h) is not, 4 (WEEKLY, never checked, saved 8 days ago) is due, and 5 (saved 6 days ago)
    // is not.
    pqxx::nontransaction(*workspace_connection).exec0(R"(
        INSERT INTO data_objects (id, kind, object_name)
            SELECT ('00000000-0000-0000-0000-00000000000' || n)::uuid, 'entity', 'source_' || n
            FROM unnest(ARRAY['1', '2', '3', '4', '5']) n;
        INSERT INTO object_watches (object_id, type, path, pattern)
            VALUES ('00000000-0000-0000-0000-000000000001', 'folder', '/nowhere', '*.csv');
        INSERT INTO object_watches (object_id, type, engine, host, port, database_name, user_name, query, every,
                                    last_scan, saved_at)
            SELECT ('00000000-0000-0000-0000-00000000000' || n)::uuid, 'database', 'postgresql', 'db.example',
                   5432, 'crm', 'reader', 'accounts', every, now() - last_scan, now() - saved_at
            FROM (VALUES ('2', 'HOURLY', interval '61 minutes', interval '2 days'),  -- checked over an hour ago
                         ('3', 'DAILY', interval '23 hours', interval '2 days'),     -- checked within its day
                         ('4', 'WEEKLY', NULL, interval '8 days'),                  -- saved unchecked a week ago
                         ('5', 'WEEKLY', NULL, interval '6 days')) s (n, every, last_scan, saved_at);
    )");

    EngineConfig config;
    config.database.port = TestCluster::shared().port();
    config.database.password = TestCluster::shared().password();
    config.control_database = control;
    PoolSet pools(config.database, 2);
    WorkspaceDirectory directory(pools, control);
    JobQueue jobs(pools, control, 1);
    Scheduler scheduler{pools, "unused"};
    HealthProbe health(config.database, control);
    const TokenSigner tokens(std::string(32, 'k'));
    LoginThrottle throttle;
    CallerCache callers(std::chrono::seconds(1));
    const AccessGate gate(pools, tokens, callers);
    // Assembles the services that enqueue_due_watch_scans is called with, in the order the
    // Services aggregate takes them.
    Services services{config, pools, directory, jobs, scheduler, health, tokens, throttle, gate, callers, ""};
    const auto queued = [&] {
        return pqxx::nontransaction(*control_connection)
            .exec1("SELECT coalesce(string_agg(right(object_id, 1), ' ' ORDER BY object_id), '') FROM jobs "
                   "WHERE kind = 'pipeline.watch_scan' AND workspace = 'due-works' AND status = 'queued'")[0]
            .as<std::string>();
    };

    // Folder 1 is queued even though its path does not exist; a folder is not held back by an
    // interval.
    EXPECT_EQ(foundry::enqueue_due_watch_scans(services), 3);
    EXPECT_EQ(queued(), "1 2 4");
    // Checks still waiting are not queued twice.
    EXPECT_EQ(foundry::enqueue_due_watch_scans(services), 0);
    // Once they ran, only the folder is due again.
    pqxx::nontransaction(*control_connection).exec0("UPDATE jobs SET status = 'done', finished_at = now()");
    pqxx::nontransaction(*workspace_connection).exec0("UPDATE object_watches SET last_scan = now()");
    EXPECT_EQ(foundry::enqueue_due_watch_scans(services), 1);
    EXPECT_EQ(queued(), "1");

    // A readable folder is checked only when a file in it is new or changed since it was loaded; otherwise it
    // is only marked as looked at.
    pqxx::nontransaction(*control_connection).exec0("UPDATE jobs SET status = 'done', finished_at = now()");
    TempDir folder("vantlock-watch-due");
    std::ofstream(folder.path() / "a.csv") << "id\nA-1\n";
    // stamp_file answers an optional size and modification time, dereferenced here because the
    // file was just written.
    const auto stamp = *foundry::stamp_file(folder.path() / "a.csv");
    {
        pqxx::nontransaction insert(*workspace_connection);
        insert.exec0("INSERT INTO data_objects (id, kind, object_name) VALUES "
                     "('00000000-0000-0000-0000-000000000006', 'entity', 'source_6')");
        insert.exec_params0(
            "INSERT INTO object_watches (object_id, type, path, pattern, last_scan) VALUES "
            "('00000000-0000-0000-0000-000000000006', 'folder', $1, '*.csv', now() - interval '1 hour')",
            folder.path().string());
        // The recorded stamp equals the file's current one and is marked loaded, so folder 6 holds
        // nothing new.
        insert.exec_params0("INSERT INTO watched_files (object_id, name, size_bytes, modified_ns, loaded) VALUES "
                            "('00000000-0000-0000-0000-000000000006', 'a.csv', $1, $2, true)",
                            static_cast<long long>(stamp.size), stamp.modified_ns);
    }
    // Folder 6 is readable and unchanged, so only folder 1 is queued.
    EXPECT_EQ(foundry::enqueue_due_watch_scans(services), 1);
    EXPECT_EQ(queued(), "1") << "the folder with nothing new waits";
    // Folder 6 was still marked as looked at: its last_scan moved from an hour ago to within the
    // last minute.
    EXPECT_EQ(pqxx::nontransaction(*workspace_connection)
                  .exec1("SELECT last_scan > now() - interval '1 minute' FROM object_watches WHERE object_id = "
                         "'00000000-0000-0000-0000-000000000006'")[0]
                  .as<bool>(),
              true);
    // b.csv has no watched_files row, so folder 6 becomes due. Marking the jobs done first lets
    // folder 1 be queued again, which gives 2 and "1 6".
    std::ofstream(folder.path() / "b.csv") << "id\nA-2\n";
    pqxx::nontransaction(*control_connection).exec0("UPDATE jobs SET status = 'done', finished_at = now()");
    EXPECT_EQ(foundry::enqueue_due_watch_scans(services), 2);
    EXPECT_EQ(queued(), "1 6");
}

TEST_F(WatchTest, TheStatusOfANewEntityShowsItsCreateRefreshAndItsSettings) {
    const auto id = create_accounts("status_accounts", "id,name,region\nD-1,Delta,EU\n");
    ASSERT_FALSE(id.empty());
    nlohmann::json status;
    // Polls up to 600 times, 100 ms apart, until the create refresh is reported as SUCCESS.
    for (int i = 0; i < 600; ++i) {
        status = status_of(id);
        if (status["refresh"].is_object() && status["refresh"]["status"] == "SUCCESS") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status["refresh"]["status"], "SUCCESS");
    EXPECT_EQ(status["refresh"]["action"], "create");
    EXPECT_TRUE(status["refresh"]["error"].is_null());
    // Fixed-width UTC text, so the front-end may order the two by comparing text.
    EXPECT_EQ(status["refresh"]["created"].get<std::string>().size(),
              std::string("2025-01-01T00:00:00.000000Z").size());
    // Both stamps are JSON strings, so this compares them as text, which is the ordering the fixed
    // width makes valid.
    EXPECT_LE(status["refresh"]["created"], status["refresh"]["done"]);
    // No watch check has run, so sync is null.
    EXPECT_TRUE(status["sync"].is_null());
    EXPECT_EQ(status["source"], "USER");
    EXPECT_EQ(status["sync_frequency"], "OFF");
    EXPECT_EQ(status["snapshot"],
              (nlohmann::json{{"enabled", false}, {"last_snapshot", nullptr}, {"next_snapshot", nullptr}}));
}

TEST_F(WatchTest, SettingsAndSourcesThatCannotBeKeptAreRefused) {
    const auto id = create_accounts("refused_accounts", "id,name,region\nE-1,Echo,EU\n");
    ASSERT_FALSE(id.empty());
    const auto sync = "foundry/pipeline/entity/" + id + "/sync-settings";
    struct SyncCase {
        nlohmann::json body;
        int status;
        nlohmann::json kept;
    };
    // Each case carries the frequency that must remain after it. Lower-case daily is accepted and
    // stored as DAILY, and every refused case leaves DAILY in place.
    const std::vector<SyncCase> sync_cases = {
        {{{"sync_frequency", "daily"}}, 200, "DAILY"}, {{{"sync_frequency", "MONTHLY"}}, 400, "DAILY"},
        {{{"sync_frequency", 5}}, 400, "DAILY"},       {nlohmann::json::object(), 400, "DAILY"},
        {{{"sync_frequency", "OFF"}}, 200, "OFF"},
    };
    for (const auto &c : sync_cases) {
        const auto reply = call("PATCH", sync, c.body);
        EXPECT_EQ(reply.status, c.status) << c.body << ": " << reply.body;
        if (c.status == 200) {
            EXPECT_EQ(reply.json()["sync_frequency"], c.kept);
        } else {
            // Refusals name the failing field under errors.
            EXPECT_EQ(reply.json()["errors"].contains("sync_frequency"), true) << reply.body;
        }
        // The pipeline status must agree with the setting after every case, accepted or refused.
        EXPECT_EQ(status_of(id)["sync_frequency"], c.kept) << c.body;
    }
    EXPECT_EQ(call("PATCH", "foundry/pipeline/entity/00000000-0000-0000-0000-000000000000/sync-settings",
                   {{"sync_frequency", "DAILY"}})
                  .status,
              404);
    // Time series have no pipeline here yet.
    EXPECT_EQ(call("GET", "foundry/pipeline/foundry/" + id + "/watch").status, 404);

    TempDir folder("vantlock-refused");
    struct WatchCase {
        nlohmann::json body;
        std::string field;
    };
    // Each case isolates one fault: the folder exists, so only the named field is wrong. A
    // filter's error is keyed by its index, filters.0, and a non-SELECT query or a missing user is
    // refused before any connection.
    const std::vector<WatchCase> watch_cases = {
        {{{"type", "ftp"}}, "type"},
        {{{"type", "folder"}}, "path"},
        {{{"type", "folder"}, {"path", "relative/folder"}}, "path"},
        {{{"type", "folder"}, {"path", (folder.path() / "missing").string()}}, "path"},
        {{{"type", "folder"}, {"path", folder.path().string()}, {"pattern", "../*.csv"}}, "pattern"},
        {{{"type", "folder"},
          {"path", folder.path().string()},
          {"filters", {{{"column", "id"}, {"operator", "like"}}}}},
         "filters.0"},
        {{{"type", "database"}, {"host", "127.0.0.1"}, {"database", "x"}, {"user", "u"}, {"query", "DELETE FROM t"}},
         "query"},
        {{{"type", "database"}, {"host", "127.0.0.1"}, {"database", "x"}, {"query", "t"}}, "user"},
    };
    for (const auto &c : watch_cases) {
        const auto reply = call("PUT", watch_path(id), c.body);
        EXPECT_EQ(reply.status, 400) << c.body << ": " << reply.body;
        EXPECT_TRUE(reply.json()["errors"].contains(c.field)) << c.body << ": " << reply.body;
    }
    // None of the refused saves left a watch behind.
    EXPECT_TRUE(call("GET", watch_path(id)).json()["watch"].is_null());
}

} // namespace
} // namespace vantlock::api::testing
