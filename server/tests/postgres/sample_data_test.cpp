// Sample data loaded into a workspace and removed again, through the HTTP API of the real engine: what the load
// makes (entities, time series, lookups, the team as users nobody can sign in as, the owner map) compared with the
// files the generator writes for the same options, the refusals and the states GET answers on the way, a failed
// load cleaning up after itself, and a removal that takes exactly what the load made.
#include "modules/foundry/sample_data_load.hpp"
#include "sample/generator.hpp"
#include "support/pg_cluster.hpp"
#include "support/test_paths.hpp"
#include "support/test_workspace.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>
#include <set>
#include <thread>

// Named apart: unity builds put several test files into one translation unit.
namespace vantlock::api::testing::sample_data {
namespace {

namespace fs = std::filesystem;

const std::string kBusy = "Sample data is being loaded or removed; wait for that job to finish.";
const std::string kLoaded = "This workspace already holds the sample data. Remove it before loading it again.";

// What the generator writes for the load's options: rows (without the header) and bytes by file name, and the
// team's e-mail addresses in file order.
struct Generated {
    std::map<std::string, long long> rows;
    std::map<std::string, std::uintmax_t> bytes;
    std::vector<std::string> team;
};

std::chrono::year_month_day day_of(const std::string &iso) {
    return std::chrono::year_month_day{std::chrono::year(std::stoi(iso.substr(0, 4))),
                                       std::chrono::month(static_cast<unsigned>(std::stoi(iso.substr(5, 2)))),
                                       std::chrono::day(static_cast<unsigned>(std::stoi(iso.substr(8, 2))))};
}

Generated generate(std::chrono::year_month_day end) {
    const TempDir folder("vantlock-sample");
    Generated generated;
    for (const auto &file : sample::write_sample(foundry::sample_load_options(end), folder.path())) {
        generated.rows[file.name] = file.rows;
        generated.bytes[file.name] = fs::file_size(folder.path() / file.name);
    }
    std::ifstream team(folder.path() / "team.csv");
    std::string line;
    std::getline(team, line); // the header
    while (std::getline(team, line)) {
        generated.team.push_back(line.substr(0, line.find(',')));
    }
    return generated;
}

std::chrono::year_month_day today() {
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
}

struct JobEnd {
    std::string status;
    nlohmann::json result;
    std::string error;
};

// Waits for a job of the control database to end.
JobEnd wait_for(const EngineProcess &engine, const std::string &job) {
    auto connection = TestCluster::shared().connect(engine.control_database());
    for (int i = 0; i < 6000; ++i) {
        pqxx::nontransaction read(*connection);
        const auto row = read.exec_params1(
            "SELECT status, coalesce(result::text, 'null'), coalesce(error, '') FROM jobs WHERE id = $1::uuid", job);
        const auto status = row[0].as<std::string>();
        if (status == "done" || status == "error") {
            return {status, nlohmann::json::parse(row[1].as<std::string>()), row[2].as<std::string>()};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "job " << job << " did not end";
    return {};
}

// Waits until no job of the workspace is queued or running: the refreshes a load queues build facts over a year of
// usage, which may take longer than one wait_for_idle allows on a busy machine.
bool idle(const TestWorkspace &ws, const std::string &token) {
    for (int i = 0; i < 10; ++i) {
        if (ws.wait_for_idle(token)) {
            return true;
        }
    }
    return false;
}

// A table of the workspace database locked against writes until this goes: the job that writes it waits there,
// so the state it is in holds still while the test looks. Reads go on.
class HeldTable {
public:
    HeldTable(const TestWorkspace &ws, const std::string &table) : m_connection(ws.connect()), m_work(*m_connection) {
        m_work.exec0("LOCK TABLE " + table + " IN EXCLUSIVE MODE");
    }

private:
    std::unique_ptr<pqxx::connection> m_connection;
    pqxx::work m_work; // rolled back with the object, which lets the job go on
};

class SampleDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_sample"});
        engine->start_ready();
    }
    static void TearDownTestSuite() { delete engine; }

    static EngineProcess *engine;
};

EngineProcess *SampleDataTest::engine = nullptr;

// Reads one row or value of the workspace database.
pqxx::row row_of(const TestWorkspace &ws, const std::string &sql) {
    auto connection = ws.connect();
    pqxx::nontransaction read(*connection);
    return read.exec1(sql);
}

std::set<std::string> texts_of(const TestWorkspace &ws, const std::string &sql) {
    auto connection = ws.connect();
    pqxx::nontransaction read(*connection);
    std::set<std::string> out;
    for (const auto &row : read.exec(sql)) {
        out.insert(row[0].as<std::string>());
    }
    return out;
}

std::string listed(const std::vector<std::string> &emails) {
    std::string sql = "ARRAY[";
    for (std::size_t i = 0; i < emails.size(); ++i) {
        sql += (i == 0 ? "'" : ", '") + emails[i] + "'";
    }
    return sql + "]::text[]";
}

// Each listed object (entity or series) by display name: {row count, id}.
std::map<std::string, std::pair<long long, std::string>> by_name(const nlohmann::json &list,
                                                                 const std::string &count_key) {
    std::map<std::string, std::pair<long long, std::string>> out;
    for (const auto &item : list) {
        out[item["display_name"]] = {item[count_key].get<long long>(), item["id"].get<std::string>()};
    }
    return out;
}

TEST_F(SampleDataTest, TheLoadMakesWhatAnImportWouldAndTheRemovalTakesExactlyThatAway) {
    const TestWorkspace ws(*engine, "Sample Works");
    const auto admin = ws.sign_in_admin();
    const auto expected_today = generate(today());
    ASSERT_GE(expected_today.team.size(), 3U);
    // One of the team is a user already, who has signed in: left as they are.
    const auto existing = expected_today.team.front();
    ws.add_user({.email = existing, .password = "Existing-pass-1"});
    ws.sign_in(existing, "Existing-pass-1");
    // The workspace has a CSM role: the team is given it, and invited to it.
    {
        auto connection = ws.connect();
        pqxx::work work(*connection);
        work.exec0("INSERT INTO roles (id, text) VALUES ('CSM', 'CSM')");
        work.commit();
    }

    // A Foundry role may make entities and series but not invite people, which the load does.
    ws.add_user({.email = "foundry.only@example.com", .password = "Foundry-pass-1", .roles = {"FOUNDRY"}});
    const auto foundry_only = ws.sign_in("foundry.only@example.com", "Foundry-pass-1");
    const auto not_allowed = ws.call("POST", "foundry/sample-data", foundry_only.access);
    EXPECT_EQ(not_allowed.status, 403) << not_allowed.body;
    EXPECT_EQ(not_allowed.json().value("permission", ""), "INVITES_CREATE");

    const auto empty = ws.call("GET", "foundry/sample-data/", admin.access);
    ASSERT_EQ(empty.status, 200) << empty.body;
    EXPECT_EQ(empty.json(), (nlohmann::json{{"state", "none"},
                                            {"job", nullptr},
                                            {"can_load", true},
                                            {"reason", nullptr},
                                            {"loaded_at", nullptr},
                                            {"accounts", 0},
                                            {"created",
                                             {{"entities", nlohmann::json::array()},
                                              {"series", nlohmann::json::array()},
                                              {"lookups", 0},
                                              {"users", 0}}}}));

    std::string load_job;
    {
        // The load waits at its first stored file while the refusals of a busy workspace are checked.
        const HeldTable held(ws, "uploaded_files");
        const auto started = ws.call("POST", "foundry/sample-data", admin.access);
        ASSERT_EQ(started.status, 202) << started.body;
        load_job = started.json()["job"].get<std::string>();
        const auto loading = ws.call("GET", "foundry/sample-data", admin.access).json();
        EXPECT_EQ(loading["state"], "loading");
        EXPECT_EQ(loading["job"], load_job);
        EXPECT_EQ(loading["accounts"], 200);
        EXPECT_EQ(loading["can_load"], false);
        EXPECT_EQ(loading["reason"], kBusy);
        for (const auto *method : {"POST", "DELETE"}) {
            const auto refused = ws.call(method, "foundry/sample-data/", admin.access);
            EXPECT_EQ(refused.status, 409) << method;
            EXPECT_EQ(refused.json(), (nlohmann::json{{"code", "sample_busy"}, {"message", kBusy}})) << method;
        }
    }
    const auto loaded_job = wait_for(*engine, load_job);
    ASSERT_EQ(loaded_job.status, "done") << loaded_job.error;
    ASSERT_TRUE(idle(ws, admin.access)); // the refreshes the creates queued
    // Compared with the files of the day the load generated for (the same as today's but around midnight).
    const auto expected = generate(day_of(loaded_job.result["history"]["end"].get<std::string>()));
    const auto rows = [&](const std::string &file) { return expected.rows.at(file); };

    // The entities and series, with the rows of their files, every series row matched to its account.
    const auto entities = by_name(ws.call("GET", "entity/", admin.access).json(), "row_count");
    EXPECT_EQ(entities, (std::map<std::string, std::pair<long long, std::string>>{
                            {"Accounts", {rows("accounts.csv"), entities.at("Accounts").second}},
                            {"Contacts", {rows("contacts.csv"), entities.at("Contacts").second}},
                            {"Product Users", {rows("product_users.csv"), entities.at("Product Users").second}}}));
    const auto accounts = entities.at("Accounts").second;
    const auto series_list = ws.call("GET", "foundry/", admin.access).json()["results"];
    const std::map<std::string, std::pair<std::string, std::string>> series_files = {
        {"Daily Usage", {"usage_daily.csv", "METRIC"}},
        {"Support Tickets", {"tickets.csv", "TEXTUAL"}},
        {"NPS Responses", {"nps.csv", "SURVEY"}},
        {"Renewals", {"outcomes.csv", "OUTCOME"}},
        {"Activities", {"activities.csv", "ACTIVITY_HISTORY"}}};
    ASSERT_EQ(series_list.size(), series_files.size()) << series_list;
    for (const auto &series : series_list) {
        const auto &[file, type] = series_files.at(series["display_name"].get<std::string>());
        EXPECT_EQ(series["records_count"], rows(file)) << file;
        EXPECT_EQ(series["unmatched_count"], 0) << file;
        EXPECT_EQ(series["source_file_type"], type) << file;
        EXPECT_EQ(series["entity_mapping"][0]["entity"], accounts) << file;
    }
    EXPECT_GT(rows("usage_daily.csv"), 200 * 300); // a year of days for most accounts: the big file really went in

    // Contacts and Product Users hang under Accounts by account_id.
    std::set<std::string> linked;
    const auto lookups = ws.call("GET", "entity/" + accounts + "/lookup/", admin.access).json();
    for (const auto &lookup : lookups["lookupData"]) {
        EXPECT_EQ(lookup["sourceField"]["name"], "account_id");
        EXPECT_EQ(lookup["targetField"]["name"], "account_id");
        linked.insert(lookup["targetEntityDisplayName"].get<std::string>());
    }
    EXPECT_EQ(linked, (std::set<std::string>{"Contacts", "Product Users"}));

    // The team are users (the one who was a user already is not theirs to keep), with a pending invitation each
    // that no mail announced, and no password anyone could sign in with.
    std::vector<std::string> made(expected.team.begin() + 1, expected.team.end());
    EXPECT_EQ(texts_of(ws, "SELECT u.email FROM sample_users s JOIN users u ON u.id = s.user_id"),
              std::set<std::string>(made.begin(), made.end()));
    EXPECT_EQ(texts_of(ws, "SELECT email FROM invitations WHERE status = 'pending'"),
              std::set<std::string>(made.begin(), made.end()));
    EXPECT_EQ(texts_of(ws, "SELECT DISTINCT r.role_id FROM user_roles r JOIN sample_users s ON s.user_id = r.user_id"),
              std::set<std::string>{"CSM"});
    EXPECT_EQ(texts_of(ws, "SELECT DISTINCT unnest(roles) FROM invitations"), std::set<std::string>{"CSM"});
    for (const auto &email : made) {
        EXPECT_TRUE(ws.mail_to(email).empty()) << email;
        EXPECT_EQ(ws.login(email, "Passw0rd-long").status, 400) << email;
    }
    ws.sign_in(existing, "Existing-pass-1");

    // The owner map gives every account to the user its csm_owner names, and the contacts inherit it.
    const auto owned =
        row_of(ws, "SELECT (SELECT count(*) FROM data.accounts a JOIN record_owners o ON o.object_id = '" + accounts +
                       "' AND o.record_key = a.f1 JOIN users u ON u.id = o.user_id AND lower(u.email) = "
                       "lower(a.f11)), (SELECT count(*) FROM record_owners WHERE object_id = '" +
                       accounts +
                       "'), (SELECT count(DISTINCT record_key) FROM record_owners WHERE "
                       "object_id = '" +
                       entities.at("Contacts").second + "')");
    EXPECT_EQ(owned[0].as<long long>(), rows("accounts.csv"));
    EXPECT_EQ(owned[1].as<long long>(), rows("accounts.csv"));
    EXPECT_EQ(owned[2].as<long long>(), rows("contacts.csv"));

    const auto loaded = ws.call("GET", "foundry/sample-data", admin.access).json();
    EXPECT_EQ(loaded["state"], "loaded");
    EXPECT_EQ(loaded["job"], load_job);
    EXPECT_EQ(loaded["can_load"], false);
    EXPECT_EQ(loaded["reason"], kLoaded);
    EXPECT_TRUE(loaded["loaded_at"].is_string()) << loaded;
    EXPECT_EQ(loaded["accounts"], 200);
    EXPECT_EQ(loaded["created"]["lookups"], 2);
    EXPECT_EQ(loaded["created"]["users"], made.size());
    EXPECT_EQ(by_name(loaded["created"]["entities"], "row_count"), entities);
    EXPECT_EQ(loaded["created"]["series"].size(), 5U);
    const auto again = ws.call("POST", "foundry/sample-data", admin.access);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json(), (nlohmann::json{{"code", "sample_loaded"}, {"message", kLoaded}}));

    // One of the team accepts the invitation: the row made for them gets their password, and they are theirs to
    // keep. A user who has signed in is never taken over by an invitation to the same address.
    const auto accepted = made.front();
    const auto key =
        row_of(ws, "SELECT invite_key FROM invitations WHERE email = '" + accepted + "'")[0].as<std::string>();
    const auto accept = ws.call("POST", "users/accept-invite/", "",
                                {{"code", key},
                                 {"password", "Team-pass-1"},
                                 {"confirm_password", "Team-pass-1"},
                                 {"first_name", "Tess"},
                                 {"last_name", "Team"}});
    ASSERT_EQ(accept.status, 200) << accept.body;
    const auto team_member = ws.sign_in(accepted, "Team-pass-1").user;
    EXPECT_EQ(team_member["first_name"], "Tess");
    EXPECT_EQ(team_member["role_names"], nlohmann::json::array({"CSM"}));
    {
        auto connection = ws.connect();
        pqxx::work work(*connection);
        work.exec_params0("INSERT INTO invitations (email, invite_key) VALUES ($1, 'taken-over')", ws.admin_email());
        work.commit();
    }
    const auto taken = ws.call("POST", "users/accept-invite/", "",
                               {{"code", "taken-over"},
                                {"password", "Grab-pass-1"},
                                {"confirm_password", "Grab-pass-1"},
                                {"first_name", "Grab"}});
    EXPECT_EQ(taken.status, 400);
    EXPECT_EQ(taken.json()["message"], ws.admin_email() + " is already a user of this workspace.");
    EXPECT_EQ(ws.login(ws.admin_email(), "Grab-pass-1").status, 400);

    // An entity of the person's own, made after the load, stays.
    const auto uploaded = ws.upload("foundry/filestore/", admin.access, "own.csv", "code,label\nK1,Kept\n");
    ASSERT_EQ(uploaded.status, 201) << uploaded.body;
    const auto own = ws.call(
        "POST", "entity/", admin.access,
        {{"object_name", "own_things"},
         {"display_name", "Own Things"},
         {"source", {{"type", "USER"}, {"object_id", uploaded.json()["id"]}}},
         {"columns",
          {{{"name", "code"},
            {"display_name", "code"},
            {"data_type", "STRING"},
            {"tags", {"primary_key"}},
            {"is_primary_key", true}},
           {{"name", "label"}, {"display_name", "label"}, {"data_type", "STRING"}, {"tags", {"primary_name"}}}}}});
    ASSERT_EQ(own.status, 201) << own.body;
    ASSERT_TRUE(idle(ws, admin.access));

    std::string remove_job;
    {
        // The removal waits at its first time series while a busy workspace is checked again.
        const HeldTable held(ws, "series");
        const auto removing = ws.call("DELETE", "foundry/sample-data/", admin.access);
        ASSERT_EQ(removing.status, 202) << removing.body;
        remove_job = removing.json()["job"].get<std::string>();
        const auto state = ws.call("GET", "foundry/sample-data/", admin.access).json();
        EXPECT_EQ(state["state"], "removing");
        EXPECT_EQ(state["job"], remove_job);
        EXPECT_EQ(state["reason"], kBusy);
        for (const auto *method : {"POST", "DELETE"}) {
            EXPECT_EQ(ws.call(method, "foundry/sample-data", admin.access).json().value("code", ""), "sample_busy");
        }
    }
    const auto removed = wait_for(*engine, remove_job);
    ASSERT_EQ(removed.status, "done") << removed.error;
    EXPECT_EQ(removed.result["kept_users"], nlohmann::json::array({accepted}));
    EXPECT_EQ(removed.result["entities"], 3);
    EXPECT_EQ(removed.result["series"], 5);
    ASSERT_TRUE(idle(ws, admin.access));

    // Exactly what the load made is gone: its objects, tables, stored files and folders, the team but for the
    // one who accepted, and their invitations.
    EXPECT_EQ(by_name(ws.call("GET", "entity/", admin.access).json(), "row_count").size(), 1U);
    EXPECT_EQ(ws.call("GET", "entity/", admin.access).json()[0]["display_name"], "Own Things");
    EXPECT_EQ(ws.call("GET", "foundry/", admin.access).json()["count"], 0);
    EXPECT_EQ(texts_of(ws, "SELECT tablename FROM pg_tables WHERE schemaname = 'data'"),
              std::set<std::string>{"own_things"});
    EXPECT_EQ(row_of(ws, "SELECT count(*) FROM pg_tables WHERE schemaname IN ('facts', 'events', 'history')")[0]
                  .as<long long>(),
              0);
    EXPECT_EQ(row_of(ws, "SELECT count(*) FROM pg_tables WHERE schemaname = 'staging'")[0].as<long long>(), 1);
    EXPECT_EQ(texts_of(ws, "SELECT file_name FROM uploaded_files"), std::set<std::string>{"own.csv"});
    EXPECT_EQ(texts_of(ws, "SELECT email FROM users WHERE email = ANY (" + listed(expected.team) + ")"),
              (std::set<std::string>{existing, accepted}));
    EXPECT_EQ(row_of(ws, "SELECT count(*) FROM invitations WHERE email = ANY (" + listed(expected.team) +
                             ") AND status <> 'accepted'")[0]
                  .as<long long>(),
              0);
    EXPECT_FALSE(fs::exists(engine->data_dir() / "sample" / ws.id() / load_job));
    const auto kept_files =
        std::distance(fs::directory_iterator(engine->data_dir() / "files" / ws.id()), fs::directory_iterator());
    EXPECT_EQ(kept_files, 1);

    const auto none = ws.call("GET", "foundry/sample-data", admin.access).json();
    const std::string not_empty = "Sample data goes into a workspace without entities; this one has 1 entity.";
    EXPECT_EQ(none, (nlohmann::json{{"state", "none"},
                                    {"job", remove_job},
                                    {"can_load", false},
                                    {"reason", not_empty},
                                    {"loaded_at", nullptr},
                                    {"accounts", 0},
                                    {"created",
                                     {{"entities", nlohmann::json::array()},
                                      {"series", nlohmann::json::array()},
                                      {"lookups", 0},
                                      {"users", 0}}}}));
    const auto refused = ws.call("POST", "foundry/sample-data", admin.access);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json(), (nlohmann::json{{"code", "not_empty"}, {"message", not_empty}}));
    const auto nothing = ws.call("DELETE", "foundry/sample-data", admin.access);
    EXPECT_EQ(nothing.status, 404);
    EXPECT_EQ(nothing.json(),
              (nlohmann::json{{"code", "no_sample_data"}, {"message", "This workspace holds no sample data."}}));
}

// A load that fails part way (here the usage file is over the upload limit, after the team, the entities and
// their lookups were made) removes everything it made and says so.
TEST(SampleDataFailure, AFailedLoadRemovesWhatItMade) {
    const auto sizes = generate(today());
    std::uintmax_t before_usage = 0;
    for (const auto *file : {"team.csv", "accounts.csv", "contacts.csv", "product_users.csv"}) {
        before_usage = std::max(before_usage, sizes.bytes.at(file));
    }
    const auto limit = static_cast<long long>((before_usage + sizes.bytes.at("usage_daily.csv")) / 2);
    ASSERT_LT(before_usage, sizes.bytes.at("usage_daily.csv"));
    EngineProcess engine({.name = "t_sample_failed", .settings = {{"UPLOAD_LIMIT_BYTES", limit}}});
    engine.start_ready();
    const TestWorkspace ws(engine, "Sample Failures");
    const auto admin = ws.sign_in_admin();

    const auto started = ws.call("POST", "foundry/sample-data", admin.access);
    ASSERT_EQ(started.status, 202) << started.body;
    const auto job = started.json()["job"].get<std::string>();
    const auto failed = wait_for(engine, job);
    EXPECT_EQ(failed.status, "error");
    EXPECT_EQ(failed.error, "Storing usage_daily.csv failed: The file is larger than the " + std::to_string(limit) +
                                " bytes allowed.");
    ASSERT_TRUE(idle(ws, admin.access));

    const auto state = ws.call("GET", "foundry/sample-data", admin.access).json();
    EXPECT_EQ(state, (nlohmann::json{{"state", "failed"},
                                     {"job", job},
                                     {"can_load", true},
                                     {"reason", nullptr},
                                     {"loaded_at", nullptr},
                                     {"accounts", 0},
                                     {"created",
                                      {{"entities", nlohmann::json::array()},
                                       {"series", nlohmann::json::array()},
                                       {"lookups", 0},
                                       {"users", 0}}}}));
    const auto left = row_of(ws, "SELECT (SELECT count(*) FROM data_objects), (SELECT count(*) FROM lookups), (SELECT "
                                 "count(*) FROM uploaded_files), (SELECT count(*) FROM invitations), (SELECT count(*) "
                                 "FROM users), (SELECT count(*) FROM pg_tables WHERE schemaname IN ('data', 'staging', "
                                 "'facts', 'events'))");
    EXPECT_EQ(left[0].as<long long>(), 0); // entities and series
    EXPECT_EQ(left[1].as<long long>(), 0);
    EXPECT_EQ(left[2].as<long long>(), 0);
    EXPECT_EQ(left[3].as<long long>(), 0);
    EXPECT_EQ(left[4].as<long long>(), 1); // the administrator alone
    EXPECT_EQ(left[5].as<long long>(), 0);
    EXPECT_FALSE(fs::exists(engine.data_dir() / "sample" / ws.id() / job));
}

// A load cut short by the server's end (here while it waits to link the entities it made) is cleaned up when the
// server starts again.
TEST(SampleDataFailure, AnInterruptedLoadIsCleanedUpAtTheNextStart) {
    EngineProcess engine({.name = "t_sample_restart"});
    engine.start_ready();
    const TestWorkspace ws(engine, "Sample Restarts");
    const auto admin = ws.sign_in_admin();
    auto held = std::make_unique<HeldTable>(ws, "lookups");
    const auto started = ws.call("POST", "foundry/sample-data", admin.access);
    ASSERT_EQ(started.status, 202) << started.body;
    const auto job = started.json()["job"].get<std::string>();
    // Wait until the entities exist: the load is then at its first lookup.
    for (int i = 0; i < 6000 && row_of(ws, "SELECT count(*) FROM sample_objects")[0].as<long long>() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(row_of(ws, "SELECT count(*) FROM entities")[0].as<long long>(), 3);
    ASSERT_GT(row_of(ws, "SELECT count(*) FROM sample_users")[0].as<long long>(), 0);

    engine.kill();
    held.reset(); // the killed server's own transaction can end now
    engine.start_ready();
    const auto ended = wait_for(engine, job);
    EXPECT_EQ(ended.status, "error");
    EXPECT_EQ(ended.error, "The server stopped while the sample data was being loaded; what it had made was removed.");
    const auto state = ws.call("GET", "foundry/sample-data", ws.sign_in_admin().access).json();
    EXPECT_EQ(state["state"], "failed");
    EXPECT_EQ(state["job"], job);
    EXPECT_EQ(state["can_load"], true);
    const auto left = row_of(ws, "SELECT (SELECT count(*) FROM data_objects), (SELECT count(*) FROM uploaded_files), "
                                 "(SELECT count(*) FROM invitations), (SELECT count(*) FROM users)");
    EXPECT_EQ(left[0].as<long long>(), 0);
    EXPECT_EQ(left[1].as<long long>(), 0);
    EXPECT_EQ(left[2].as<long long>(), 0);
    EXPECT_EQ(left[3].as<long long>(), 1);
    EXPECT_FALSE(fs::exists(engine.data_dir() / "sample" / ws.id() / job));
    EXPECT_TRUE(idle(ws, ws.sign_in_admin().access));
}

} // namespace
} // namespace vantlock::api::testing::sample_data
