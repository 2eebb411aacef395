// Imports beside the plain upload: the row filter (the kept rows of a stored file become a new stored file,
// numbers compared as numbers and dates as dates where the column is typed so), the sample file and the
// connector status.
#include "support/test_workspace.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::testing {
namespace {

// The fixture shares one engine, workspace, admin token and uploaded accounts file across the
// whole suite. The static pointers are built once in SetUpTestSuite and freed in
// TearDownTestSuite. Each test reads the shared source file and writes only new stored files
// derived from it, so its rows stay the same five for every case.
class ImportTest : public ::testing::Test {
protected:
    // The engine is started and made ready before the workspace is built on it, because creating
    // the workspace and signing in both talk to the running server.
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_filter"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Filter Works");
        // The admin session's access token is kept on the heap beside the other statics and passed
        // with every call in the suite.
        token = new std::string(ws->sign_in_admin().access);
        // Compared as text, 10000 < 900 and "03/01/2025" < "25/12/2024": the cases below tell the two apart.
        const std::string csv = "id,name,arr,share,renewal,plan,seen\n"
                                "1,Acme,900,5%,25/12/2024,Gold,2024-01-05 10:00:00\n"
                                "2,beta Labs,10000,12.5%,03/01/2025,gold,2024-02-06 11:30:00\n"
                                "3,Cyan,,100%,13/02/2024,Silver,2024-03-07 12:45:59\n"
                                "4,Delta Co,250.5,0%,,,2024-04-08 13:00:00\n"
                                "5,\"=HYPERLINK(\"\"x\"\")\",99,7%,01/06/2025,Bronze,2025-01-01 00:00:00\n";
        // A successful upload answers 201 Created, and its JSON reports the stored id and the type
        // detected for each column.
        const auto reply = ws->upload("foundry/filestore/", *token, "accounts.csv", csv);
        ASSERT_EQ(reply.status, 201) << reply.body;
        const auto file = reply.json();
        // This id is the default source of filter(), so every case that does not name a source
        // filters these five original rows.
        file_id = new std::string(file["id"].get<std::string>());
        // These two checks gate the date cases: renewal must be detected as a day/month/year date
        // and seen as a date-time, or those comparisons would not run against typed columns.
        ASSERT_EQ(file["columns"]["renewal"], "date");
        ASSERT_EQ(file["columns"]["seen"], "datetime");
    }
    // The objects are deleted in reverse order of creation, so the workspace built on *engine goes
    // before the engine itself.
    static void TearDownTestSuite() {
        delete file_id;
        delete token;
        delete ws;
        delete engine;
    }

    static HttpReply upload(const std::string &name, const std::string &content) {
        return ws->upload("foundry/filestore/", *token, name, content);
    }

    // The default for from is evaluated at each call, so it reads *file_id only after
    // SetUpTestSuite has set it. The logic string is sent as given, and the server rejects values
    // other than AND and OR.
    static HttpReply filter(const nlohmann::json &filters, const std::string &logic = "AND",
                            const std::string &from = *file_id) {
        return ws->call("POST", "foundry/import/filter", *token,
                        nlohmann::json{{"file_id", from}, {"filters", filters}, {"logic", logic}});
    }

    // The first cell of each row is read as a string and taken to be the id column, because id is
    // the first header of the uploaded CSV. For example, rows 2 and 4 give {"2", "4"}.
    static std::vector<std::string> kept_ids(const nlohmann::json &file) {
        std::vector<std::string> ids;
        for (const auto &row : file["data"]) {
            ids.push_back(row[0].get<std::string>());
        }
        return ids;
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
    static std::string *file_id;
};

EngineProcess *ImportTest::engine = nullptr;
TestWorkspace *ImportTest::ws = nullptr;
std::string *ImportTest::token = nullptr;
std::string *ImportTest::file_id = nullptr;

// An empty value is the default for is_empty and is_not_empty, which take no operand; for other
// operators a blank value is refused.
nlohmann::json when(const std::string &column, const std::string &op, const std::string &value = "") {
    return {{"column", column}, {"operator", op}, {"value", value}};
}

TEST_F(ImportTest, EachOperatorKeepsTheRowsItShould) {
    // The kept list holds ids in file order, because kept_ids compares the whole vector, order
    // included.
    struct Case {
        std::string name;
        nlohmann::json filters;
        std::string logic;
        std::vector<std::string> kept;
    };
    // Traces of some cases: arr gt 900 keeps only 10000 (row 2), and the empty arr of row 3 is
    // never greater. not_equals 900 does keep that empty cell. 01/01/2025 is read in the column's
    // DD/MM/YYYY format, so lt keeps 25/12/2024 and 13/02/2024, rows 1 and 3, while row 4 with no
    // date is dropped. "5%, 7" matches 5% and 7%, so rows 1 and 5 are kept.
    const std::vector<Case> cases = {
        {"numbers compare as numbers", {when("arr", "gt", "900")}, "AND", {"2"}},
        {"at most, decimals", {when("arr", "lte", "250.5")}, "AND", {"4", "5"}},
        {"an empty number is not equal to 900", {when("arr", "not_equals", "900")}, "AND", {"2", "3", "4", "5"}},
        {"percent values", {when("share", "gte", "12.5")}, "AND", {"2", "3"}},
        {"one of, with and without %", {when("share", "in", "5%, 7")}, "AND", {"1", "5"}},
        {"dates in the column's format", {when("renewal", "lt", "01/01/2025")}, "AND", {"1", "3"}},
        {"dates typed as ISO", {when("renewal", "gte", "2025-01-03")}, "AND", {"2", "5"}},
        {"a day for a date-time column", {when("seen", "lt", "2024-03-01")}, "AND", {"1", "2"}},
        {"text equals ignores case", {when("plan", "equals", " GOLD ")}, "AND", {"1", "2"}},
        {"an empty cell does not equal gold", {when("plan", "not_equals", "gold")}, "AND", {"3", "4", "5"}},
        {"contains", {when("name", "contains", "LAB")}, "AND", {"2"}},
        {"does not contain", {when("name", "not_contains", "a")}, "AND", {"5"}},
        {"formula-looking text is text", {when("name", "equals", "=HYPERLINK(\"x\")")}, "AND", {"5"}},
        {"one of a comma list", {when("plan", "in", "silver, bronze,")}, "AND", {"3", "5"}},
        {"integer ids", {when("id", "in", "2,4,9")}, "AND", {"2", "4"}},
        {"is empty", {when("arr", "is_empty")}, "AND", {"3"}},
        {"is not empty", {when("plan", "is_not_empty")}, "AND", {"1", "2", "3", "5"}},
        {"match all", {when("plan", "equals", "gold"), when("arr", "gt", "1000")}, "AND", {"2"}},
        {"match any", {when("plan", "equals", "silver"), when("arr", "lt", "100")}, "OR", {"3", "5"}},
        {"nothing kept", {when("arr", "gt", "1e9")}, "AND", {}},
    };
    // Every case filters the untouched original file, so the results do not depend on case order,
    // and total stays 5, the source's row count.
    for (const auto &c : cases) {
        const auto reply = filter(c.filters, c.logic);
        ASSERT_EQ(reply.status, 200) << c.name << ": " << reply.body;
        const auto answer = reply.json();
        EXPECT_EQ(kept_ids(answer["file"]), c.kept) << c.name;
        EXPECT_EQ(answer["rows"], c.kept.size()) << c.name;
        EXPECT_EQ(answer["total"], 5) << c.name;
    }
}

TEST_F(ImportTest, TheKeptRowsAreAStoredFileOfTheirOwn) {
    // Only row 4 has an empty plan, so rows 1, 2, 3 and 5 are kept.
    const auto first = filter(nlohmann::json::array({when("plan", "is_not_empty")}));
    ASSERT_EQ(first.status, 200) << first.body;
    const auto file = first.json()["file"];
    // The result is a new stored file with its own id, but it keeps the source's file name.
    EXPECT_NE(file["id"], *file_id);
    EXPECT_EQ(file["file_name"], "accounts.csv");
    EXPECT_EQ(file["row_count"], 4);
    // Detection runs again over the kept rows: without 250.5 the column holds whole numbers only.
    EXPECT_EQ(file["columns"]["arr"], "integer");
    // Reading the new id back through the file store shows that the kept rows were persisted and
    // not merely returned.
    const auto stored = ws->call("GET", "foundry/filestore/" + file["id"].get<std::string>(), *token);
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(stored.json()["data"], file["data"]);
    // Filtering the filtered file narrows it further and counts against its own rows.
    const auto second = filter(nlohmann::json::array({when("arr", "is_empty")}), "AND", file["id"].get<std::string>());
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(kept_ids(second.json()["file"]), std::vector<std::string>{"3"});
    // The total is 4 here because it counts the rows of the filtered file, not the 5 of the
    // original.
    EXPECT_EQ(second.json()["total"], 4);
}

TEST_F(ImportTest, BadConditionsAreRefusedByName) {
    struct Case {
        std::string name;
        nlohmann::json body;
        int status;
        std::string field;
    };
    // Only the filters vary, so this builds a valid body around them, with logic AND and the
    // shared source file.
    const auto body = [](const nlohmann::json &filters) {
        return nlohmann::json{{"file_id", *file_id}, {"filters", filters}, {"logic", "AND"}};
    };
    // Errors are keyed by a dotted path that carries the index of the failing condition. In "a
    // word for a date" the first condition is valid, so the key is filters.1.value. "ARR" is
    // refused, which shows that column names are matched with case.
    const std::vector<Case> cases = {
        {"a word for a number", body(nlohmann::json::array({when("arr", "gt", "soon")})), 400, "filters.0.value"},
        {"a word for a date",
         body(nlohmann::json::array({when("plan", "equals", "x"), when("renewal", "lt", "later")})), 400,
         "filters.1.value"},
        {"no such column", body(nlohmann::json::array({when("ARR", "gt", "1")})), 400, "filters.0.column"},
        {"no such operator", body(nlohmann::json::array({when("arr", "between", "1")})), 400, "filters.0.operator"},
        {"a value left blank", body(nlohmann::json::array({when("plan", "equals", "  ")})), 400, "filters.0.value"},
        {"no conditions", body(nlohmann::json::array()), 400, "filters"},
        {"bad logic",
         {{"file_id", *file_id}, {"filters", nlohmann::json::array({when("plan", "is_empty")})}, {"logic", "XOR"}},
         400,
         "logic"},
        {"no such file",
         {{"file_id", "00000000-0000-0000-0000-000000000000"},
          {"filters", nlohmann::json::array({when("a", "is_empty")})}},
         404,
         ""},
    };
    for (const auto &c : cases) {
        const auto reply = ws->call("POST", "foundry/import/filter", *token, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        // The 404 case has no field, and its body's errors are not examined.
        if (!c.field.empty()) {
            EXPECT_TRUE(reply.json()["errors"].contains(c.field)) << c.name << ": " << reply.body;
        }
    }
}

TEST_F(ImportTest, TheSampleFileUploadsWithATypedColumnForEveryKindOfTag) {
    const auto sample = ws->call("GET", "foundry/import/sample/entity", *token);
    ASSERT_EQ(sample.status, 200) << sample.body;
    // value_or("") turns a missing header into a failed find rather than an exception.
    EXPECT_NE(sample.header("Content-Disposition").value_or("").find("vantlock_entity_sample.csv"), std::string::npos);
    const auto reply = upload("vantlock_entity_sample.csv", sample.body);
    ASSERT_EQ(reply.status, 201) << reply.body;
    const auto file = reply.json();
    // No notes and no ragged rows mean the sample parses cleanly, with every row holding the
    // header's number of cells.
    EXPECT_EQ(file["notes"], nlohmann::json::array());
    EXPECT_EQ(file["ragged_count"], 0);
    EXPECT_GE(file["row_count"].get<int>(), 20);
    EXPECT_EQ(file["columns"]["arr_usd"], "integer");
    EXPECT_EQ(file["columns"]["renewal_date"], "date");
    EXPECT_EQ(file["date_formats"]["customer_since"], "YYYY-MM-DD");
    // Each of the three columns must appear in unique_columns, which is searched as a JSON array
    // of names.
    for (const auto *key : {"account_id", "account_name", "website"}) {
        EXPECT_NE(std::find(file["unique_columns"].begin(), file["unique_columns"].end(), key),
                  file["unique_columns"].end())
            << key;
    }
}

TEST_F(ImportTest, ConnectorStatusNamesTheMissingSettings) {
    const auto reply = ws->call("GET", "thirdparty/status", *token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto status = reply.json();
    // All six connectors must be reported, and none is connected in a fresh engine.
    for (const auto *key : {"s3", "google", "sfdc", "hubspot", "zendesk", "microsoft-dynamics"}) {
        ASSERT_TRUE(status.contains(key)) << key;
        EXPECT_EQ(status[key]["isConnected"], false) << key;
    }
    // The test engine's environment has no OAuth clients; the bucket signs in with typed keys.
    EXPECT_EQ(status["sfdc"]["configured"], false);
    // env lists the environment variables the connector needs, here because none is set.
    EXPECT_EQ(status["sfdc"]["env"],
              nlohmann::json::array({"VANTLOCK_SALESFORCE_CLIENT_ID", "VANTLOCK_SALESFORCE_CLIENT_SECRET"}));
    EXPECT_EQ(status["s3"]["configured"], true);
}

} // namespace
} // namespace vantlock::api::testing
