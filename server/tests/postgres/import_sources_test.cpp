// Import sources that read from this computer and from a database server: the newest matching file of a
// folder, and one read-only query or table of a PostgreSQL database (a second database of the test cluster,
// reached over TCP with a role of its own), each ending as a stored file.
#include "support/test_workspace.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <unistd.h>

namespace vantlock::api::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char *kSourceDatabase = "t_import_source";
constexpr const char *kReader = "t_import_reader";
constexpr const char *kReaderPassword = "Reader-secret-42";
constexpr const char *kKeeper = "t_import_keeper";
constexpr const char *kKeeperPassword = "Keeper secret with spaces 7";

class ImportSourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A short query time limit, so the test of it is quick; and a password in the environment, which a
        // connection must never fall back on.
        engine = new EngineProcess({.name = "t_import",
                                    .settings = {{"SOURCE_QUERY_TIMEOUT_SECONDS", 5}},
                                    .env = {{"PGPASSWORD", kKeeperPassword}}});
        // The workspace below is built on this engine, so it has to be running before that.
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Import Works");
        // The access token is kept on the heap so it lives across all tests, and every request in
        // the suite sends it.
        token = new std::string(ws->sign_in_admin().access);
        make_source_database();
    }
    // Deletes in reverse order of creation, so the workspace is gone before the engine it was
    // built on.
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // The database the imports read, with roles that need a password (the cluster authenticates by SCRAM)
    // and may write, so that only the read-only transaction keeps a query from writing.
    static void make_source_database() {
        // A nontransaction is used because PostgreSQL refuses CREATE DATABASE and DROP DATABASE
        // inside a transaction block.
        auto admin = TestCluster::shared().connect();
        pqxx::nontransaction setup(*admin);
        // Dropping first lets a database left behind by an interrupted run be replaced instead of
        // making CREATE fail.
        setup.exec0(std::string("DROP DATABASE IF EXISTS ") + kSourceDatabase);
        setup.exec0(std::string("CREATE DATABASE ") + kSourceDatabase);
        for (const auto &[role, password] :
             {std::pair{kReader, kReaderPassword}, std::pair{kKeeper, kKeeperPassword}}) {
            // Roles belong to the whole cluster, not to one database. Their grants lived in the
            // database just dropped, so DROP ROLE is not held back by them.
            setup.exec0(std::string("DROP ROLE IF EXISTS ") + role);
            // CREATE ROLE takes no bound parameters, so the password is escaped into an SQL
            // literal with quote.
            setup.exec0(std::string("CREATE ROLE ") + role + " LOGIN PASSWORD " + setup.quote(password));
        }
        // A second connection, this time to the new database, so the tables are created there
        // rather than in the admin's database.
        auto source = TestCluster::shared().connect(kSourceDatabase);
        pqxx::work work(*source);
        // Row 2's +02 offset and row 1's fraction of a second test the conversion to whole UTC
        // seconds. Row 3's NULLs test empty cells. The mixed-case, spaced, schema-qualified table
        // tests how file names are derived.
        work.exec0(R"(
            CREATE TABLE accounts (id integer PRIMARY KEY, name text, signed date, seen timestamptz, active boolean,
                                   score numeric, note text);
            INSERT INTO accounts VALUES
                (1, 'Ana', '2024-01-05', '2024-01-05 10:00:00.123+00', true, 1.5, 'a;b'),
                (2, 'Bo, Jr.', '2024-02-06', '2024-02-06 11:30:00+02', false, NULL, 'say "hi"'),
                (3, NULL, NULL, NULL, NULL, 3, E'two\nlines');
            CREATE SCHEMA sales;
            CREATE TABLE sales."Big Deals" (amount integer);
            INSERT INTO sales."Big Deals" VALUES (10), (20);
            -- A write no reading of the query text can see.
            CREATE FUNCTION purge_accounts() RETURNS bigint LANGUAGE sql
                AS 'WITH gone AS (DELETE FROM accounts RETURNING 1) SELECT count(*) FROM gone';
            GRANT USAGE ON SCHEMA sales TO t_import_reader, t_import_keeper;
            GRANT ALL ON ALL TABLES IN SCHEMA public, sales TO t_import_reader, t_import_keeper;
        )");
        // Without commit, pqxx::work rolls back when it is destroyed, and none of these objects
        // would exist.
        work.commit();
    }

    // Returns a request body in which every field is valid, so a test can replace a single field
    // and see only that field refused. The port is sent as a string, and "every" is sent in lower
    // case. With std::nullopt the password key is left out; with an empty string it is sent as "".
    static nlohmann::json source(const std::string &query, const std::string &user = kReader,
                                 const std::optional<std::string> &password = std::string(kReaderPassword)) {
        nlohmann::json body = {{"engine", "postgresql"},
                               {"host", "127.0.0.1"},
                               {"port", std::to_string(TestCluster::shared().port())},
                               {"database", kSourceDatabase},
                               {"user", user},
                               {"query", query},
                               {"every", "weekly"}};
        if (password) {
            body["password"] = *password;
        }
        return body;
    }

    // Posts a database import as the suite's admin and returns the raw reply, whatever its status.
    static HttpReply import_database(const nlohmann::json &body) {
        return ws->call("POST", "foundry/import/database", *token, body);
    }

    // Posts a folder import with just the folder path and the file name pattern.
    static HttpReply import_folder(const std::string &path, const std::string &pattern) {
        return ws->call("POST", "foundry/import/folder", *token, {{"path", path}, {"pattern", pattern}});
    }

    // Runs a one-value count in the engine workspace's own database, for example on uploaded_files
    // or database_sources. exec1 throws unless exactly one row comes back.
    static long long workspace_count(const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction query(*connection);
        return query.exec1(sql)[0].as<long long>();
    }

    // Counts in the source database, so a test can show that a refused query changed nothing
    // there.
    static long long source_count(const std::string &sql) {
        auto connection = TestCluster::shared().connect(kSourceDatabase);
        pqxx::nontransaction query(*connection);
        return query.exec1(sql)[0].as<long long>();
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *ImportSourcesTest::engine = nullptr;
TestWorkspace *ImportSourcesTest::ws = nullptr;
std::string *ImportSourcesTest::token = nullptr;

// Current time in whole seconds since the epoch. Tests subtract from it so that every file time
// they set lies in the past.
long long epoch_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A file last written at `modified` (epoch seconds); by default a CSV naming itself.
void write_source_file(const fs::path &file, long long modified, const std::optional<std::string> &content = {}) {
    // Creates the sub-folder, such as "daily" or "locked", before the file is opened. It does
    // nothing if the folder already exists.
    fs::create_directories(file.parent_path());
    // The default content names the file itself, so the stored data shows which file was chosen.
    // An explicit empty string is kept as is and gives an empty file.
    std::ofstream(file, std::ios::binary) << content.value_or("id,source\n1," + file.filename().string() + "\n");
    // Sets the modification time explicitly, so "newest" depends on the given seconds and not on
    // the order of writing.
    fs::last_write_time(
        file, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(std::chrono::seconds(modified))));
}

// Keeps the order of the matches, so comparisons check the newest-first ordering as well as the
// names.
std::vector<std::string> match_names(const nlohmann::json &matches) {
    std::vector<std::string> names;
    for (const auto &match : matches) {
        names.push_back(match["name"].get<std::string>());
    }
    return names;
}

TEST_F(ImportSourcesTest, TheNewestMatchingFileOfAFolderIsStoredAndTheOthersListed) {
    TempDir top_dir("vantlock-folder");
    TempDir outside_dir("vantlock-outside");
    const auto top = top_dir.path();
    const auto outside = outside_dir.path();
    // Starts 10,000 seconds back, so even base + 990 is earlier than now.
    const auto base = epoch_now() - 10'000;
    write_source_file(top / "usage_old.csv", base + 100);
    write_source_file(top / "usage_1.csv", base + 200);
    write_source_file(top / "USAGE_2.csv", base + 300);
    write_source_file(top / "usage_notes.txt", base + 900);   // not a table file
    write_source_file(top / ".usage_hidden.csv", base + 950); // hidden
    write_source_file(top / "~$usage_lock.csv", base + 960);  // an open workbook's lock file
    write_source_file(outside / "usage_secret.csv", base + 990);
    fs::create_symlink(outside / "usage_secret.csv", top / "usage_link.csv"); // leads outside: never read
    // The daily files are newer than any top-level CSV, but a pattern without a folder part must
    // not reach them.
    write_source_file(top / "daily" / "usage_a.csv", base + 400);
    write_source_file(top / "daily" / "usage_b.csv", base + 500);
    write_source_file(top / "daily" / "other.csv", base + 600);
    fs::create_symlink(outside / "usage_secret.csv", top / "daily" / "usage_link.csv");
    fs::create_directory_symlink(outside, top / "escape"); // a sub-folder that is somewhere else
    // At base + 50 this is the oldest file. The symlink below that leads to it reports this time,
    // because last_write_time follows links.
    write_source_file(top / "linked" / "usage_z.csv", base + 50);
    fs::create_symlink(top / "linked" / "usage_z.csv", top / "daily" / "usage_inside.csv"); // stays inside: read

    const auto reply = import_folder(top.string(), "*usage_*.csv");
    ASSERT_EQ(reply.status, 201) << reply.body;
    const auto answer = reply.json();
    // USAGE_2.csv wins with base + 300 over 200 and 100, which shows matching ignores case. The
    // newer .txt, hidden, lock and outside-link files are all passed over.
    EXPECT_EQ(answer["file"]["file_name"], "USAGE_2.csv");
    EXPECT_EQ(answer["file"]["data"], nlohmann::json::array({{"1", "USAGE_2.csv"}}));
    // Matches are listed newest first, and only at the top level, because the pattern has no
    // folder part.
    EXPECT_EQ(match_names(answer["matches"]),
              (std::vector<std::string>{"USAGE_2.csv", "usage_1.csv", "usage_old.csv"}));
    // "modified" is the epoch-seconds time set by write_source_file, and "loaded" marks the one
    // file stored.
    EXPECT_EQ(answer["matches"][0],
              (nlohmann::json{{"name", "USAGE_2.csv"}, {"modified", base + 300}, {"loaded", true}}));
    EXPECT_EQ(answer["matches"][1]["loaded"], false);
    EXPECT_EQ(answer["match_count"], 3);
    EXPECT_EQ(answer["watch"],
              (nlohmann::json{{"type", "folder"}, {"path", top.string()}, {"pattern", "*usage_*.csv"}}));
    EXPECT_TRUE(fs::exists(top / "USAGE_2.csv")); // a copy is stored; the user's file stays

    struct Case {
        std::string pattern;
        std::vector<std::string> matches;
    };
    const std::vector<Case> cases = {
        {"daily/usage_*.csv", {"daily/usage_b.csv", "daily/usage_a.csv", "daily/usage_inside.csv"}},
        {"daily\\usage_?.csv", {"daily/usage_b.csv", "daily/usage_a.csv"}},
        {"*/usage_*.csv", {"daily/usage_b.csv", "daily/usage_a.csv", "daily/usage_inside.csv", "linked/usage_z.csv"}},
        {"DAILY/USAGE_B.CSV", {"daily/usage_b.csv"}},
    };
    for (const auto &c : cases) {
        const auto nested = import_folder(top.string(), c.pattern);
        ASSERT_EQ(nested.status, 201) << c.pattern << ": " << nested.body;
        EXPECT_EQ(match_names(nested.json()["matches"]), c.matches) << c.pattern;
        // In every case usage_b.csv is the newest, and the stored name is the bare file name with
        // no folder part.
        EXPECT_EQ(nested.json()["file"]["file_name"], "usage_b.csv") << c.pattern;
    }
}

TEST_F(ImportSourcesTest, FolderPatternsThatLeaveTheFolderAndFoldersThatCannotBeReadAreRefused) {
    TempDir top_dir("vantlock-folder");
    const auto top = top_dir.path();
    const auto base = epoch_now() - 1000;
    write_source_file(top / "usage_1.csv", base);
    write_source_file(top / "usage_notes.txt", base);
    // An explicit empty string, so this file has zero bytes rather than the default CSV.
    write_source_file(top / "empty" / "usage.csv", base, std::string());
    // Counted first, so the final check shows that no refused import stored a file.
    const auto files_before = workspace_count("SELECT count(*) FROM uploaded_files");

    struct Case {
        std::string path;
        std::string pattern;
        std::string field;
        std::string message; // part of it
    };
    // Refused for climbing out with "..", for a full path as the pattern, for more than one
    // sub-folder level, for a folder that is missing, is a file, is relative or is blank, and for
    // finding no match. A .txt named exactly still matches nothing, and an empty match is reported
    // by its relative path.
    std::vector<Case> cases = {
        {top.string(), "../outside/*.csv", "pattern", "The pattern cannot leave the folder"},
        {top.string(), "daily/../../etc/*.csv", "pattern", "The pattern cannot leave the folder"},
        {top.string(), "/etc/*.csv", "pattern", "not a full path"},
        {top.string(), "a/b/c.csv", "pattern", "deeper than one sub-folder"},
        {"/no/such/folder", "*.csv", "path", "/no/such/folder is not a folder this computer can read."},
        {(top / "usage_1.csv").string(), "*.csv", "path", "usage_1.csv is not a folder this computer can read."},
        {"exports/daily", "*.csv", "path", "exports/daily is not a full path"},
        {"", "*.csv", "path", "Folder on this computer is required."},
        {top.string(), "*.parquet", "pattern", "No file in " + top.string() + " matches *.parquet."},
        {top.string(), "usage_notes.txt", "pattern", "No file in " + top.string() + " matches usage_notes.txt."},
        {top.string(), "empty/*.csv", "pattern", "empty/usage.csv: The file is empty."},
    };
    // Root reads files whatever their mode bits, so the unreadable-file case is only added for
    // other users.
    if (::geteuid() != 0) { // permissions bind everyone but root
        write_source_file(top / "locked" / "usage.csv", base);
        // Removes every permission, so opening the file fails even though it is listed and
        // matches.
        fs::permissions(top / "locked" / "usage.csv", fs::perms::none);
        cases.push_back({top.string(), "locked/*.csv", "pattern", "locked/usage.csv cannot be read"});
    }
    for (const auto &c : cases) {
        const auto reply = import_folder(c.path, c.pattern);
        ASSERT_EQ(reply.status, 400) << c.path << " " << c.pattern << ": " << reply.body;
        const auto error = reply.json();
        // The message is checked only for containing the expected part. The "errors" object must
        // name the request field that caused the refusal.
        EXPECT_NE(error.value("message", "").find(c.message), std::string::npos) << c.pattern << ": " << reply.body;
        EXPECT_TRUE(error["errors"].contains(c.field)) << c.pattern << ": " << reply.body;
    }
    EXPECT_EQ(workspace_count("SELECT count(*) FROM uploaded_files"), files_before);
}

TEST_F(ImportSourcesTest, ATableOrAQueryOfADatabaseIsStoredWithTypedValuesAsText) {
    // A bare table name works as the query, and the file is named after the table.
    const auto reply = import_database(source("accounts"));
    ASSERT_EQ(reply.status, 201) << reply.body;
    const auto answer = reply.json();
    const auto &file = answer["file"];
    EXPECT_EQ(file["file_name"], "accounts.csv");
    EXPECT_EQ(file["headers"], nlohmann::json::array({"id", "name", "signed", "seen", "active", "score", "note"}));
    // NULL is empty, booleans are words, timestamps are whole seconds in UTC.
    EXPECT_EQ(file["data"],
              nlohmann::json::array({{"1", "Ana", "2024-01-05", "2024-01-05 10:00:00", "true", "1.5", "a;b"},
                                     {"2", "Bo, Jr.", "2024-02-06", "2024-02-06 09:30:00", "false", "", "say \"hi\""},
                                     {"3", "", "", "", "", "3", "two\nlines"}}));
    EXPECT_EQ(file["columns"]["id"], "integer");
    EXPECT_EQ(file["columns"]["score"], "number");
    // Date and timestamp columns get a format each, and the UTC timestamp has no offset in it.
    EXPECT_EQ(file["date_formats"], (nlohmann::json{{"signed", "YYYY-MM-DD"}, {"seen", "YYYY-MM-DD HH:mm:ss"}}));
    // The saved source repeats the request with the port as a number and "every" in upper case. It
    // reports only has_password, never the password itself.
    EXPECT_EQ(answer["watch"], (nlohmann::json{{"type", "database"},
                                               {"engine", "postgresql"},
                                               {"host", "127.0.0.1"},
                                               {"port", TestCluster::shared().port()},
                                               {"database", kSourceDatabase},
                                               {"user", kReader},
                                               {"query", "accounts"},
                                               {"every", "WEEKLY"},
                                               {"has_password", true}}));
    // The password text appears nowhere in the reply body.
    EXPECT_EQ(reply.body.find(kReaderPassword), std::string::npos);

    struct Case {
        std::string query;
        std::string file_name;
        nlohmann::json headers;
        nlohmann::json data;
    };
    // A query with a CTE and a trailing semicolon is named after the database plus "_query". A
    // quoted, schema-qualified table is named after the bare table. An empty result keeps its
    // headers and has an empty data array.
    const std::vector<Case> cases = {
        {"WITH later AS (SELECT * FROM accounts WHERE id >= 2) SELECT id, name, signed FROM later ORDER BY id;",
         std::string(kSourceDatabase) + "_query.csv",
         {"id", "name", "signed"},
         {{"2", "Bo, Jr.", "2024-02-06"}, {"3", "", ""}}},
        {"sales.\"Big Deals\"", "Big Deals.csv", {"amount"}, {{"10"}, {"20"}}},
        {"SELECT 1 AS n WHERE false", std::string(kSourceDatabase) + "_query.csv", {"n"}, nlohmann::json::array()},
        // A one-column row that is NULL is still a row, not a blank line.
        {"SELECT name FROM accounts ORDER BY id",
         std::string(kSourceDatabase) + "_query.csv",
         {"name"},
         {{"Ana"}, {"Bo, Jr."}, {""}}},
    };
    for (const auto &c : cases) {
        // No password: the one the server took above is used.
        const auto again = import_database(source(c.query, kReader, std::nullopt));
        ASSERT_EQ(again.status, 201) << c.query << ": " << again.body;
        EXPECT_EQ(again.json()["file"]["file_name"], c.file_name) << c.query;
        EXPECT_EQ(again.json()["file"]["headers"], c.headers) << c.query;
        EXPECT_EQ(again.json()["file"]["data"], c.data) << c.query;
        EXPECT_EQ(again.json()["watch"]["has_password"], true) << c.query;
    }
}

TEST_F(ImportSourcesTest, AnythingButOneReadIsRefusedAndChangesNothing) {
    const auto files_before = workspace_count("SELECT count(*) FROM uploaded_files");
    struct Case {
        std::string query;
        std::string code;
        std::string message; // part of it
    };
    // The invalid_query cases are refused from the query text alone. The query_failed cases reach
    // the database. pg_sleep(60) goes past the 5-second limit set in SetUpTestSuite, and a bare
    // SELECT is valid PostgreSQL that returns zero columns.
    const std::vector<Case> cases = {
        {"SELECT 1; DELETE FROM accounts", "invalid_query", "Only one statement can run"},
        {"DELETE FROM accounts", "invalid_query", "This query starts with DELETE."},
        {"COPY accounts TO PROGRAM 'rm -f /tmp/anything'", "invalid_query", "This query starts with COPY."},
        {"SELECT * INTO stolen FROM accounts", "invalid_query", "SELECT … INTO writes a new table."},
        {"WITH d AS (DELETE FROM accounts RETURNING *) SELECT * FROM d", "invalid_query",
         "The WITH part d starts with DELETE."},
        // Past the query check; the read-only transaction stops it.
        {"SELECT purge_accounts()", "query_failed", "in a read-only transaction"},
        {"SELECT * FROM missing_table", "query_failed", "relation \"missing_table\" does not exist"},
        {"SELECT id / (id - id) FROM accounts", "query_failed", "division by zero"},
        {"SELECT pg_sleep(60)", "query_failed", "canceling statement due to statement timeout"},
        {"SELECT", "query_failed", "The query returned no columns."},
    };
    for (const auto &c : cases) {
        const auto reply = import_database(source(c.query));
        ASSERT_EQ(reply.status, 400) << c.query << ": " << reply.body;
        const auto error = reply.json();
        EXPECT_EQ(error["code"], c.code) << c.query << ": " << reply.body;
        EXPECT_NE(error.value("message", "").find(c.message), std::string::npos) << c.query << ": " << reply.body;
        EXPECT_TRUE(error["errors"].contains("query")) << c.query << ": " << reply.body;
    }
    // Still 3 rows, so neither the DELETE forms nor purge_accounts removed anything.
    EXPECT_EQ(source_count("SELECT count(*) FROM accounts"), 3);
    // SELECT … INTO was refused before it could create the table.
    EXPECT_EQ(source_count("SELECT count(*) FROM pg_tables WHERE tablename = 'stolen'"), 0);

    // What the connection is made of is checked before anything connects.
    struct Field {
        std::string key;
        nlohmann::json value;
    };
    // Each entry swaps one valid field for a bad value: a non-numeric port, a port above 65535, a
    // socket path, a list or a blank as host, a null user, a whitespace query, a non-string
    // password, and an unaccepted engine or schedule.
    const std::vector<Field> fields = {
        {"every", "MONTHLY"}, {"engine", "mysql"}, {"port", "54x"},  {"port", "70000"}, {"host", "/var/run/postgresql"},
        {"host", "a,b"},      {"host", ""},        {"database", ""}, {"user", nullptr}, {"query", " "},
        {"password", 42},
    };
    for (const auto &f : fields) {
        auto body = source("accounts");
        body[f.key] = f.value;
        const auto reply = import_database(body);
        ASSERT_EQ(reply.status, 400) << f.key << "=" << f.value << ": " << reply.body;
        EXPECT_TRUE(reply.json()["errors"].contains(f.key)) << f.key << "=" << f.value << ": " << reply.body;
    }
    // None of the refused requests, from either loop, stored a file.
    EXPECT_EQ(workspace_count("SELECT count(*) FROM uploaded_files"), files_before);
}

TEST_F(ImportSourcesTest, APasswordIsKeptSealedOnceTheServerTookItAndUsedWhenLeftBlank) {
    const std::string wrong = "Wrong-guess-77";
    // The engine's PGPASSWORD is the keeper's real password, so a fallback would have connected.
    // Getting password_required instead shows the environment is not used.
    const auto needs = import_database(source("accounts", kKeeper, std::nullopt));
    ASSERT_EQ(needs.status, 400) << needs.body;
    EXPECT_EQ(needs.json()["code"], "password_required");
    EXPECT_TRUE(needs.json()["errors"].contains("password"));

    // The server's own authentication error is passed on, but the wrong password is never echoed
    // in the reply.
    const auto refused = import_database(source("accounts", kKeeper, wrong));
    ASSERT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.json()["code"], "connect_failed");
    EXPECT_NE(refused.json().value("message", "").find("password authentication failed"), std::string::npos)
        << refused.body;
    EXPECT_EQ(refused.body.find(wrong), std::string::npos);
    // Failed connections save no source row for the keeper.
    EXPECT_EQ(workspace_count("SELECT count(*) FROM database_sources WHERE user_name = 't_import_keeper'"), 0);

    const auto taken = import_database(source("accounts", kKeeper, kKeeperPassword));
    ASSERT_EQ(taken.status, 201) << taken.body;
    EXPECT_EQ(taken.json()["watch"]["has_password"], true);

    // Stored sealed: neither the row's bytes nor its text hold the password.
    {
        auto connection = ws->connect();
        pqxx::nontransaction query(*connection);
        // encode(…, 'escape') shows the bytea as text, and t::text shows the whole row as text, so
        // the password can be searched for in both.
        const auto row = query.exec1("SELECT encode(sealed_password, 'escape'), t::text FROM database_sources t "
                                     "WHERE user_name = 't_import_keeper'");
        // The sealed value is longer than the plain password and does not contain it.
        EXPECT_GT(row[0].as<std::string>().size(), std::string(kKeeperPassword).size());
        EXPECT_EQ(row[0].as<std::string>().find(kKeeperPassword), std::string::npos);
        EXPECT_EQ(row[1].as<std::string>().find(kKeeperPassword), std::string::npos);
    }

    // Left blank (absent or empty), the saved one is used; a wrong one typed later does not replace it.
    auto blank = source("accounts", kKeeper, std::string());
    // An empty string counts as blank, just like a missing key, so the saved password is used.
    ASSERT_EQ(import_database(blank).status, 201);
    // The wrong password fails here, and the next call shows it did not replace the saved one.
    ASSERT_EQ(import_database(source("accounts", kKeeper, wrong)).status, 400);
    const auto still = import_database(source("accounts", kKeeper, std::nullopt));
    ASSERT_EQ(still.status, 201) << still.body;
    EXPECT_EQ(still.json()["watch"]["has_password"], true);
    // Three successful imports as the keeper leave one row, not one per import.
    EXPECT_EQ(workspace_count("SELECT count(*) FROM database_sources WHERE user_name = 't_import_keeper'"), 1);

    // Sealing uses a key file kept in the engine's data folder.
    const auto key = engine->data_dir() / "secrets" / "secret-box-key";
    ASSERT_TRUE(fs::exists(key));
    // Masking with perms::all keeps only the 0777 bits, which must be exactly owner read and
    // write.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Never logged.
    std::ifstream log_file(engine->data_dir() / "logs" / "backend.log");
    // Reads the whole backend log into a string, to search it for the password texts.
    const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("imported"), std::string::npos); // the log was written to
    for (const auto &secret : {std::string(kKeeperPassword), wrong}) {
        EXPECT_EQ(log.find(secret), std::string::npos);
        // The engine's captured output is searched as well as the log file.
        EXPECT_EQ(engine->output().find(secret), std::string::npos);
    }
}

TEST_F(ImportSourcesTest, AResultIsCutAt200000RowsAndTheNotesSaySo) {
    // Exactly 200,000 rows is within the limit, so nothing is cut and the notes stay empty.
    const auto whole = import_database(source("SELECT g AS n FROM generate_series(1, 200000) AS g"));
    ASSERT_EQ(whole.status, 201) << whole.body.substr(0, 500);
    EXPECT_EQ(whole.json()["file"]["row_count"], 200000);
    EXPECT_EQ(whole.json()["file"]["notes"], nlohmann::json::array());

    const auto cut =
        import_database(source("SELECT g AS n, 'row ' || g AS label FROM generate_series(1, 250000) AS g"));
    ASSERT_EQ(cut.status, 201) << cut.body.substr(0, 500);
    const auto answer = cut.json();
    const auto &file = answer["file"];
    EXPECT_EQ(file["row_count"], 200000);
    ASSERT_EQ(file["notes"].size(), 1U) << file["notes"];
    EXPECT_NE(file["notes"][0].get<std::string>().find("more than 200,000 rows"), std::string::npos) << file["notes"];
    // The stored record says it too.
    const auto again = ws->call("GET", "foundry/filestore/" + file["id"].get<std::string>(), *token);
    EXPECT_EQ(again.json()["notes"], file["notes"]);
}

} // namespace
} // namespace vantlock::api::testing
