// Entities on real tables: a stored file becomes a typed table with its key, appends update and insert in one
// transaction, refused rows leave the table as it was and can be downloaded with their reasons, and the
// table's rows come back out through the preview, the record search and the export.
#include "modules/foundry/entity_load.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "support/test_workspace.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {
namespace {

// Builds one column definition in the shape the entity endpoints accept. The format holds either a
// date format or "percent" for a number, only key marks the column as the primary key, and the
// remaining flags are always off.
nlohmann::json column(const std::string &name, const std::string &type, nlohmann::json format = nullptr,
                      std::vector<std::string> tags = {}, bool key = false) {
    return {{"name", name},
            {"display_name", name},
            {"data_type", type},
            {"date_format", std::move(format)},
            {"tags", std::move(tags)},
            {"is_primary_key", key},
            {"is_calculated_field", false},
            {"is_business_relevant", false},
            {"expression_blocks", nlohmann::json::array()},
            {"hyper_link", ""},
            {"order", "NONE"}};
}

// The name on the A-3 row, once unquoted, is =HYPERLINK("x"); the export test relies on it. The
// share values cover a percent with and without a space, a negative percent and an empty value.
// The arr value "1,250" is quoted in the CSV, and the dates put the day first.
const std::string kAccounts = "id,name,arr,share,renewal,region\n"
                              "A-1,Acme,1200.50,12%,25/12/2024,EU\n"
                              "A-2,Globex,800,-3.5 %,03/01/2025,US\n"
                              "A-3,\"=HYPERLINK(\"\"x\"\")\",\"1,250\",,13/02/2024,EU\n";

// Tests refer to these columns by position: 0 is id (the key), 2 is arr, 3 is share (a percent), 4
// is renewal (DD/MM/YYYY) and 5 is region. Reordering the columns breaks those indexes.
nlohmann::json account_columns() {
    return nlohmann::json::array(
        {column("id", "STRING", nullptr, {"id"}, true), column("name", "STRING", nullptr, {"primary_name"}),
         column("arr", "NUMBER", nullptr, {"kpi", "currency"}), column("share", "NUMBER", "percent", {"kpi"}),
         column("renewal", "DATE", "DD/MM/YYYY", {"date"}), column("region", "STRING", nullptr, {"grouping"})});
}

// One engine, one workspace and one admin token are shared by all tests. Each test creates its
// entities under its own object_name, so their tables in the data schema never collide.
class EntityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_entity"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Entity Works");
        // The token is kept on the heap like the other suite statics. Teardown frees them in the
        // reverse order of creation.
        token = new std::string(ws->sign_in_admin().access);
    }
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // Stores the content in the workspace file store and returns the new file id. If the store
    // does not answer 201, it records a failure and returns an empty id.
    static std::string upload(const std::string &content, const std::string &name = "accounts.csv") {
        const auto reply = ws->upload("foundry/filestore/", *token, name, content);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("id", "");
    }

    // Builds a complete create or update body whose source is the uploaded file. The discard flag
    // becomes discard_failed_rows.
    static nlohmann::json body(const std::string &object_name, const std::string &file_id,
                               nlohmann::json columns = account_columns(), bool discard = false) {
        return {{"object_name", object_name},
                {"display_name", object_name + " list"},
                {"description", "Accounts of the test"},
                {"entity_type", "account"},
                {"source", {{"type", "USER"}, {"object_id", file_id}}},
                {"columns", std::move(columns)},
                {"is_snapshot_enabled", false},
                {"snapshot_frequency", nullptr},
                {"discard_failed_rows", discard}};
    }

    static HttpReply create(const nlohmann::json &entity) { return ws->call("POST", "entity/", *token, entity); }

    // Uploads csv, creates an entity named object_name from it and returns the entity id.
    static std::string created(const std::string &object_name, const std::string &csv = kAccounts) {
        const auto reply = create(body(object_name, upload(csv)));
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("id", "");
    }

    // Any status other than 200 is recorded as a failure, but the parsed body is still returned so
    // the caller's checks can run.
    static nlohmann::json get(const std::string &relative) {
        const auto reply = ws->call("GET", relative, *token);
        EXPECT_EQ(reply.status, 200) << relative << ": " << reply.body;
        return reply.json();
    }

    // Appends `csv` with every field mapped to the file column of its own name, when the file has one.
    static HttpReply append(const std::string &id, const std::string &csv, bool discard) {
        // Each load-data field keeps its selected name only when the file's header line has that
        // column; otherwise the selection is empty. Wrapping both the header and the name in
        // commas makes the match cover whole columns. For example, ",id,arr,region," contains
        // ",arr," but not ",name,".
        const auto header_line = csv.substr(0, csv.find('\n'));
        auto data = nlohmann::json::array();
        for (const auto &field : get("entity/" + id + "/load-data/")) {
            const auto name = field["selected"].get<std::string>();
            const bool in_file = ("," + header_line + ",").find("," + name + ",") != std::string::npos;
            data.push_back({{"id", field["id"]}, {"selected", in_file ? name : std::string()}});
        }
        return ws->call("POST", "entity/" + id + "/load-data/", *token,
                        {{"file_id", upload(csv)}, {"data", data}, {"discardFailedRows", discard}});
    }

    // A job's status once it is no longer queued or running ("still running" after 30 s).
    static std::string ended_status(const std::string &task) {
        // 600 polls 50 ms apart give the 30 s bound. The status is read from the first row, second
        // cell of the job record.
        for (int i = 0; i < 600; ++i) {
            const auto status = get("job/" + task)["rows"][0][1]["text"].get<std::string>();
            if (status != "PENDING" && status != "STARTED") {
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "still running";
    }

    // Reads one value from the workspace database as text. A NULL comes back as the string "NULL"
    // so it can be compared like any other value. exec1 needs the statement to return exactly one
    // row.
    static std::string cell(const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction read(*connection);
        const auto value = read.exec1(sql)[0];
        return value.is_null() ? "NULL" : value.as<std::string>();
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *EntityTest::engine = nullptr;
TestWorkspace *EntityTest::ws = nullptr;
std::string *EntityTest::token = nullptr;

TEST_F(EntityTest, AFileBecomesATypedTableThatAppendsUpdateClearEmptiesAndDeleteDrops) {
    // This test follows one entity from creation through typed storage, append, search, clearing
    // and deletion.
    const auto id = created("accounts");

    // Typed storage: the percent as written, grouped thousands as a number, the day-first date as a date.
    EXPECT_EQ(cell("SELECT pg_typeof(f3)::text || ' ' || pg_typeof(f5)::text FROM data.accounts LIMIT 1"),
              "numeric date");
    // The table's columns are named f1 to f6 in definition order. In storage, 12% becomes 12,
    // "1,250" becomes 1250, an empty share becomes NULL (shown as "-"), and 25/12/2024 becomes
    // 2024-12-25.
    EXPECT_EQ(cell("SELECT string_agg(f1 || '=' || f3 || '/' || coalesce(f4::text, '-') || '/' || f5, ' ' "
                   "ORDER BY f1) FROM data.accounts"),
              "A-1=1200.50/12/2024-12-25 A-2=800/-3.5/2025-01-03 A-3=1250/-/2024-02-13");

    const auto entity = get("entity/" + id + "/");
    EXPECT_EQ(entity["row_count"], 3);
    // The refresh the create started reads which way the measures point.
    const auto arr_config = "relevancy/fields/" + entity["columns"][2]["column_id"].get<std::string>() + "/config";
    // The direction is written later by that refresh, so the test polls until it is set, up to 200
    // × 50 ms = 10 s.
    for (int i = 0; i < 200 && get(arr_config)["inferred_direction"].is_null(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(get(arr_config)["inferred_direction"], "HIGHER");
    EXPECT_EQ(entity["columns"][3]["date_format"], "percent");
    // The server puts "primary_key" ahead of the "id" tag the definition gave.
    EXPECT_EQ(entity["columns"][0]["tags"], nlohmann::json({"primary_key", "id"}));
    const auto hits = get("entity/?search=OF%20THE%20TEST"); // the description matches, in any case
    EXPECT_TRUE(std::ranges::any_of(hits, [&](const auto &hit) { return hit["id"] == id; })) << hits;
    EXPECT_TRUE(get("entity/?search=nothing-like-it").empty());

    // share is stored as NUMBER but is reported here as PERCENT. Its values come back as plain
    // numbers (12 and -3.5), and dates come back in ISO form.
    const auto preview = get("entity/" + id + "/preview/?limit=2");
    EXPECT_EQ(preview["columns"]["share"], "PERCENT");
    EXPECT_EQ(preview["data"], nlohmann::json::parse(R"([["A-1","Acme",1200.5,12,"2024-12-25","EU"],)"
                                                     R"(["A-2","Globex",800,-3.5,"2025-01-03","US"]])"));

    // Two known keys update (only the mapped fields), one new key inserts.
    const auto appended = append(id, "id,arr,region\nA-1,1300,APAC\nA-2,,US\nA-4,50,EU\n", false);
    ASSERT_EQ(appended.status, 200) << appended.body;
    EXPECT_EQ(appended.json()["message"], "Loaded 3 rows: 1 new, 2 updated.");
    EXPECT_FALSE(appended.json()["refresh_job"].get<std::string>().empty());
    EXPECT_EQ(cell("SELECT string_agg(f1 || ':' || coalesce(f2, '-') || ':' || coalesce(f3::text, '-') || ':' || f6, "
                   "' ' ORDER BY f1) FROM data.accounts"),
              "A-1:Acme:1300:APAC A-2:Globex:-:US A-3:=HYPERLINK(\"x\"):1250:EU A-4:-:50:EU");
    EXPECT_EQ(get("entity/" + id + "/")["row_count"], 4);

    // The search asks for the name column only. "GLO" finds Globex without regard to case, and
    // each returned row is keyed by column_id and holds just that column.
    const auto found = ws->call("POST", "entity/" + id + "/entity-data/", *token,
                                {{"columns", {{{"id", entity["columns"][1]["column_id"]}}}}, {"search", "GLO"}});
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(found.json()["data"], nlohmann::json::array({{{entity["columns"][1]["column_id"], "Globex"}}}));

    // Clearing removes every row but keeps all six column definitions.
    const auto cleared = ws->call("DELETE", "entity/" + id + "/table-data/", *token);
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(cell("SELECT count(*) FROM data.accounts"), "0");
    EXPECT_EQ(get("entity/" + id + "/")["columns"].size(), 6U);

    // What depends on the entity blocks its deletion only when it is a series that still shows.
    {
        // The dependency row is inserted directly. With blocks_delete set, deleting the entity
        // gives 409. Once the row is hidden, the delete goes through and drops the table.
        auto connection = ws->connect();
        pqxx::work work(*connection);
        work.exec_params0("INSERT INTO object_dependencies (object_id, kind, dependent_id, name, blocks_delete) "
                          "VALUES ($1::uuid, 'foundry', 's1', 'Usage', true)",
                          id);
        work.commit();
    }
    EXPECT_EQ(get("entity/" + id + "/dependencies")["foundry"][0]["name"], "Usage");
    EXPECT_EQ(ws->call("DELETE", "entity/" + id + "/", *token).status, 409);
    // RETURNING 1 gives cell the returned row it reads after running the UPDATE.
    cell("UPDATE object_dependencies SET hidden = true RETURNING 1");
    const auto deleted = ws->call("DELETE", "entity/" + id + "/", *token);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(cell("SELECT to_regclass('data.accounts')"), "NULL");
    EXPECT_EQ(ws->call("GET", "entity/" + id + "/", *token).status, 404);
}

TEST_F(EntityTest, BadDefinitionsAndBadRowsAreRefusedByNameAndLeaveNothingBehind) {
    const auto file = upload(kAccounts);
    // Copies the standard columns, applies one change and builds a body named "refused" on the
    // same uploaded file.
    const auto with = [&](const std::function<void(nlohmann::json &)> &change) {
        auto columns = account_columns();
        change(columns);
        return body("refused", file, columns);
    };
    struct Case {
        std::string label;
        nlohmann::json entity;
        std::string field;
        std::string message;
    };
    // Each refusal is reported under a dotted field path in "errors". " ARR " collides with "arr",
    // which shows that display names are compared after trimming and without regard to case.
    const std::vector<Case> cases = {
        {"two display names alike", with([](auto &c) { c[3]["display_name"] = " ARR "; }), "columns.3.display_name",
         "Display name \"arr\" is used twice."},
        {"no key", with([](auto &c) { c[0]["is_primary_key"] = false; }), "columns",
         "Turn on Primary Key for exactly one column."},
        {"two keys", with([](auto &c) { c[1]["is_primary_key"] = true; }), "columns",
         "Turn on Primary Key for exactly one column."},
        {"kpi on a date", with([](auto &c) { c[4]["tags"] = {"kpi"}; }), "columns.4.tags",
         "kpi columns must be Number or Percent."},
        {"a date without its format", with([](auto &c) { c[4]["date_format"] = nullptr; }), "columns.4.date_format",
         "Pick a date format for every Date column."},
        {"a column the file lacks", with([](auto &c) { c[5]["name"] = "country"; }), "columns.5.name",
         "Column \"country\" is not in the uploaded file."},
        {"a name that is not a table name", body("2024 accounts", file), "object_name",
         "Lowercase letters, digits and underscores; must not start with a digit."},
    };
    for (const auto &c : cases) {
        const auto reply = create(c.entity);
        EXPECT_EQ(reply.status, 400) << c.label << ": " << reply.body;
        EXPECT_EQ(reply.json()["errors"].value(c.field, ""), c.message) << c.label << ": " << reply.body;
    }

    // Rows that fail: each refusal names the column, the value and the line, and creates nothing.
    struct RowCase {
        std::string label;
        std::string csv;
        std::string reason;
    };
    const std::vector<RowCase> rows = {
        {"a repeated key", "id,name,arr,share,renewal,region\nA-1,a,1,1%,01/01/2024,x\nA-1,b,2,2%,01/01/2024,x\n",
         "line 2: Primary key \"id\" value \"A-1\" appears again on line 3"},
        {"an empty key", "id,name,arr,share,renewal,region\n,a,1,1%,01/01/2024,x\n",
         "line 2: Primary key \"id\" is empty"},
        {"a date in another form", "id,name,arr,share,renewal,region\nA-1,a,1,1%,2024-01-31,x\n",
         "line 2: renewal: \"2024-01-31\" is not a date in DD/MM/YYYY form"},
        {"a day that does not exist", "id,name,arr,share,renewal,region\nA-1,a,1,1%,30/02/2024,x\n",
         "line 2: renewal: \"30/02/2024\" is not a date in DD/MM/YYYY form"},
        {"n/a for a number", "id,name,arr,share,renewal,region\nA-1,a,n/a,1%,01/01/2024,x\n",
         "line 2: arr: \"n/a\" is not a number"},
    };
    for (const auto &r : rows) {
        const auto reply = create(body("refused", upload(r.csv)));
        ASSERT_EQ(reply.status, 400) << r.label << ": " << reply.body;
        EXPECT_EQ(reply.json()["code"], "failed_rows") << r.label;
        EXPECT_NE(reply.json()["error"].get<std::string>().find(r.reason), std::string::npos)
            << r.label << ": " << reply.body;
        EXPECT_EQ(reply.json()["failed_rows"]["rows"], 1) << r.label;
        // After each refusal there is neither a data.refused table nor a data_objects row for it.
        EXPECT_EQ(cell("SELECT to_regclass('data.refused')"), "NULL") << r.label;
        EXPECT_EQ(cell("SELECT count(*) FROM data_objects WHERE object_name = 'refused'"), "0") << r.label;
    }

    // A keyword is a fine table name once quoted; a taken one is refused.
    EXPECT_EQ(create(body("order", file)).status, 201);
    // The second create reuses the name "order" and is refused.
    const auto taken = create(body("order", file));
    EXPECT_EQ(taken.status, 400);
    EXPECT_EQ(taken.json()["errors"]["object_name"], "An entity or time series named \"order\" already exists.");
}

TEST_F(EntityTest, AnAppendWithBadRowsLoadsNothingUnlessToldToDiscardThem) {
    // The entity is created from a file that has only a header, so it starts empty.
    const auto id = created("big_accounts", "id,name,arr,share,renewal,region\n");
    std::string csv = "id,name,arr,share,renewal,region\n";
    for (int i = 0; i < 100000; ++i) {
        const auto bad = i == 10 || i == 50000 || i == 99999;
        csv += "K" + std::to_string(i) + ",Name " + std::to_string(i) + "," + (bad ? "n/a" : std::to_string(i)) + "," +
               std::to_string(i % 100) + "%,01/0" + std::to_string(1 + i % 9) + "/2024,R" + std::to_string(i % 7) +
               "\n";
    }
    // Without discard, three bad rows out of 100000 refuse the whole append, and the table stays
    // empty.
    const auto refused = append(id, csv, false);
    ASSERT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.json()["failed_rows"]["rows"], 3);
    EXPECT_EQ(cell("SELECT count(*) FROM data.big_accounts"), "0");

    // The refused rows as the file had them, with why.
    const auto download = ws->call("GET", refused.json()["failed_rows"]["download_url"].get<std::string>(), *token);
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.body,
              "id,name,arr,share,renewal,region,error\r\n"
              "K10,Name 10,n/a,10%,01/02/2024,R3,\"line 12: arr: \"\"n/a\"\" is not a number\"\r\n"
              "K50000,Name 50000,n/a,0%,01/06/2024,R6,\"line 50002: arr: \"\"n/a\"\" is not a number\"\r\n"
              "K99999,Name 99999,n/a,99%,01/01/2024,R4,\"line 100001: arr: \"\"n/a\"\" is not a number\"\r\n");

    // With discard set, the same file loads the 97 thousand and more good rows (99997) and reports
    // the 3 it left out.
    const auto loaded = append(id, csv, true);
    ASSERT_EQ(loaded.status, 200) << loaded.body;
    EXPECT_EQ(loaded.json()["message"],
              "Loaded 99997 rows: 99997 new, 0 updated. 3 rows failed validation and were left out.");
    EXPECT_EQ(cell("SELECT count(*) FROM data.big_accounts"), "99997");
    EXPECT_EQ(cell("SELECT f3 || ' ' || f4 || ' ' || f5 FROM data.big_accounts WHERE f1 = 'K11'"), "11 11 2024-03-01");

    // A file without the key column cannot say which records it updates.
    const auto keyless = append(id, "name,arr\nx,1\n", true);
    EXPECT_EQ(keyless.status, 400);
    EXPECT_EQ(keyless.json()["message"], "The file has no column for the primary key \"id\"; map one to load records.");
}

// The quick path of a load reads clean files with plain casts and the checked path explains bad ones with
// guarded readings: a value must never load one way alone and another way beside a bad row.
TEST_F(EntityTest, TheQuickReadingOfAValueAgreesWithTheCheckedOne) {
    // Builds a ColumnSpec with only its type and format set.
    const auto spec = [](std::string type, std::optional<std::string> format) {
        foundry::ColumnSpec column;
        column.data_type = std::move(type);
        column.date_format = std::move(format);
        return column;
    };
    struct Case {
        foundry::ColumnSpec column;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {spec("NUMBER", std::nullopt),
         {"12", "-0.5", ".5", "5.", "+7", "1e5", "1E-03", "1,250", "NaN", "Infinity", "-inf", "1.2.3", "12%", "0x10",
          "1 000", "e5"}},
        {spec("NUMBER", "percent"), {"12%", "12 %", "-3.5%", "12", "%", "12%%", "n/a"}},
        {spec("DATE", "YYYY-MM-DD"),
         {"2024-02-29", "2023-02-29", "2024-2-5", "0000-01-01", "2024-12-31", "31-12-2024"}},
        {spec("DATE", "DD/MM/YYYY"), {"31/04/2024", "30/04/2024", "1/5/2024", "13/13/2024", "29/02/2023"}},
        {spec("DATE", "MM-DD-YYYY"), {"02-29-2024", "2-3-2024", "13-01-2024"}},
        {spec("DATE", "YYYY/MM/DD"), {"2024/1/31", "2024/02/30"}},
        {spec("DATE", "YYYY-MM-DD HH:mm:ss"), {"2024-01-05 10:00:00", "2024-01-05T23:59:59", "2024-02-30 10:00:00"}},
        {spec("DATE", "MM/DD/YYYY HH:mm"), {"1/5/2024 9:30", "12/31/2024 23:59", "02/30/2024 10:00"}},
        {spec("DATE", "DD MMM YYYY"), {"5 Jan 2024", "31 FEB 2024", "05 September 2024"}},
    };
    auto connection = ws->connect();
    for (const auto &c : cases) {
        for (const auto &value : c.values) {
            pqxx::work work(*connection);
            // The raw expression treats the value as a load does: surrounding blanks are trimmed,
            // and an empty value becomes NULL.
            const auto raw = "nullif(btrim(" + work.quote(value) + "), '')";
            // The checked reading gives NULL for a value it refuses.
            const auto checked = work.exec1("SELECT (" + foundry::typed_value_sql(c.column, raw) + ")::text")[0];
            std::optional<std::string> quick;
            try {
                // The strict reading runs in a subtransaction, so a cast error rolls back only
                // that attempt and the outer work stays usable.
                pqxx::subtransaction attempt(work, "quick");
                const auto read = attempt.exec1("SELECT (" + foundry::strict_value_sql(c.column, raw) + ")::text")[0];
                quick = read.is_null() ? "NULL" : read.as<std::string>();
            } catch (const pqxx::sql_error &) {
                // stopped: the checked path takes over
            }
            // Only values the quick reading accepts are compared. The checked reading must then
            // accept them too and produce the same text.
            if (quick) {
                EXPECT_FALSE(checked.is_null()) << value << " loads quickly but is refused when checked";
                EXPECT_EQ(*quick, checked.is_null() ? "NULL" : checked.as<std::string>()) << value;
            }
        }
    }
}

TEST_F(EntityTest, AnExportReadsBackAsTheSameRowsWithFormulasDisarmed) {
    const auto id = created("exported");
    const auto exported = ws->call("GET", "entity/" + id + "/export/", *token);
    ASSERT_EQ(exported.status, 200);
    EXPECT_NE(exported.header("Content-Disposition").value_or("").find("\"exported.csv\""), std::string::npos);
    // The export starts with a UTF-8 byte order mark and ends each line with CRLF. It writes the
    // share back with "%" and the date in ISO form, and puts an apostrophe in front of the cell
    // that starts with "=".
    EXPECT_EQ(exported.body, "\xEF\xBB\xBF"
                             "id,name,arr,share,renewal,region\r\n"
                             "A-1,Acme,1200.50,12%,2024-12-25,EU\r\n"
                             "A-2,Globex,800,-3.5%,2025-01-03,US\r\n"
                             "A-3,\"'=HYPERLINK(\"\"x\"\")\",1250,,2024-02-13,EU\r\n");

    auto columns = account_columns();
    // The exported dates are in ISO form, so the re-import declares YYYY-MM-DD for renewal.
    columns[4]["date_format"] = "YYYY-MM-DD";
    const auto again = create(body("imported_again", upload(exported.body, "exported.csv"), columns));
    ASSERT_EQ(again.status, 201) << again.body;
    const auto first = get("entity/" + id + "/preview/")["data"];
    auto second = get("entity/" + again.json()["id"].get<std::string>() + "/preview/")["data"];
    // The only cell allowed to differ is the A-3 name, which now carries the apostrophe.
    second[2][1] = first[2][1]; // the one cell the export disarmed
    EXPECT_EQ(first, second);
}

TEST_F(EntityTest, AnUpdateRenamesRetypesOnlyBetweenNumberAndPercentAndDropsRemovedColumns) {
    const auto id = created("edited");
    auto entity = get("entity/" + id + "/");
    auto columns = entity["columns"];
    // Each update keeps the name "edited" and the stored source, so only the columns change.
    const auto put = [&](const nlohmann::json &cols) {
        auto b = body("edited", "", cols);
        b["source"] = entity["source"];
        return ws->call("PUT", "entity/" + id + "/", *token, b);
    };

    auto retyped = columns;
    // Once the entity holds data, changing name from STRING to NUMBER is refused.
    retyped[1]["data_type"] = "NUMBER";
    const auto locked = put(retyped);
    EXPECT_EQ(locked.status, 400);
    EXPECT_EQ(locked.json()["errors"]["columns.1.data_type"],
              "The type of \"name\" is locked once the entity holds data.");

    auto moved_key = columns;
    moved_key[0]["is_primary_key"] = false;
    // Moving the key to region is refused because "EU" appears twice.
    moved_key[5]["is_primary_key"] = true; // region repeats
    EXPECT_EQ(put(moved_key).status, 400);

    // arr becomes a percent, share stops being one, and region is removed. Its f6 column is
    // dropped, while arr's stored 1200.50 stays as it was.
    auto changed = columns;
    changed[2]["display_name"] = "Annual revenue";
    changed[2]["date_format"] = "percent";
    changed[3]["date_format"] = nullptr;
    changed.erase(5);
    const auto saved = put(changed);
    ASSERT_EQ(saved.status, 200) << saved.body;
    entity = get("entity/" + id + "/");
    EXPECT_EQ(entity["columns"].size(), 5U);
    EXPECT_EQ(entity["columns"][2]["display_name"], "Annual revenue");
    EXPECT_EQ(get("entity/" + id + "/preview/")["columns"]["Annual revenue"], "PERCENT");
    EXPECT_EQ(cell("SELECT count(*) FROM information_schema.columns WHERE table_schema = 'data' AND "
                   "table_name = 'edited' AND column_name = 'f6'"),
              "0");
    EXPECT_EQ(cell("SELECT f3::text FROM data.edited WHERE f1 = 'A-1'"), "1200.50");
}

TEST_F(EntityTest, SnapshotsCopyTheEntityOncePerPeriod) {
    const auto id = created("snapped");
    auto entity = get("entity/" + id + "/");
    auto b = body("snapped", "", entity["columns"]);
    b["is_snapshot_enabled"] = true;
    b["snapshot_frequency"] = "WEEKLY";
    ASSERT_EQ(ws->call("PUT", "entity/" + id + "/", *token, b).status, 200);
    // Turning on weekly snapshots makes the first snapshot due today.
    EXPECT_EQ(get("entity/" + id + "/")["next_snapshot_on"], cell("SELECT current_date::text"));

    auto connection = ws->connect();
    {
        pqxx::work work(*connection);
        // write_due_snapshots returns how many entities it copied: 1 on the first run and 0 on a
        // second run in the same week.
        EXPECT_EQ(foundry::write_due_snapshots(work), 1);
        work.commit();
    }
    {
        pqxx::work work(*connection);
        EXPECT_EQ(foundry::write_due_snapshots(work), 0); // this week has its copy
        work.commit();
    }
    // The snapshot table holds one copy of each of the 3 rows, dated at the start of the current
    // week.
    EXPECT_EQ(cell("SELECT count(*) || ' ' || min(_date)::text FROM data.snapped_snapshots"),
              "3 " + cell("SELECT date_trunc('week', current_date)::date::text"));
    EXPECT_EQ(get("entity/" + id + "/")["last_snapshot_on"],
              cell("SELECT date_trunc('week', current_date)::date::text"));
}

// Every load and refresh shows on the Job page; a refresh that failed at a step resumes there.
TEST_F(EntityTest, TheJobPageListsLoadsAndRefreshesAndAFailedRefreshResumesWhereItStopped) {
    const auto id = created("jobbed");
    // After the create and this append, three jobs are expected for the entity, and each is first
    // waited on until it ends with SUCCESS.
    ASSERT_EQ(append(id, "id,arr\nA-1,5\n", true).status, 200);
    auto listed = get("job?search=jobbed%20list");
    for (const auto &job : listed["results"]) {
        EXPECT_EQ(ended_status(job["task_id"].get<std::string>()), "SUCCESS") << job;
    }
    listed = get("job?search=jobbed%20list");
    ASSERT_EQ(listed["count"], 3);
    std::vector<std::string> labels;
    for (const auto &job : listed["results"]) {
        labels.push_back(job["label"]);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Refresh insights", "Append data", "Refresh insights"}));
    // The append's result records 1 record. The oldest job by creation date carries the action
    // "create".
    EXPECT_EQ(nlohmann::json::parse(listed["results"][1]["result"].get<std::string>())["records"], 1);
    const auto oldest = get("job?search=jobbed%20list&ordering=date_created")["results"][0];
    EXPECT_EQ(nlohmann::json::parse(oldest["result"].get<std::string>())["action"], "create");
    EXPECT_EQ(get("job?search=jobbed%20list&status=FAILURE")["count"], 0);
    // An unknown status filter value is refused with 400.
    EXPECT_EQ(ws->call("GET", "job?status=DONE", *token).status, 400);

    // The table goes missing under the refresh: it fails at its first step, and resumes there once it is back.
    const auto exec = [&](const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction(*connection).exec0(sql);
    };
    // With the table renamed away, the refresh fails at its first step, "count". The job record
    // stores that stage as JSON in its third cell and the message in its fourth.
    exec("ALTER TABLE data.jobbed RENAME TO jobbed_away");
    const auto refresh =
        ws->call("POST", "foundry/pipeline/entity/" + id + "/refresh", *token, nlohmann::json::object());
    ASSERT_EQ(refresh.status, 200) << refresh.body;
    const auto failed = refresh.json()["task_id"].get<std::string>();
    EXPECT_EQ(ended_status(failed), "FAILURE");
    const auto record = get("job/" + failed)["rows"][0];
    EXPECT_EQ(nlohmann::json::parse(record[2]["text"].get<std::string>())["stage"], "count");
    EXPECT_NE(record[3]["text"].get<std::string>().find("Counting the records of jobbed list"), std::string::npos);

    exec("ALTER TABLE data.jobbed_away RENAME TO jobbed");
    // Resuming restarts at "count", and the resumed job lists all five steps in order.
    const auto resumed =
        ws->call("POST", "foundry/pipeline/jobs/" + failed + "/resume", *token, nlohmann::json::object());
    ASSERT_EQ(resumed.status, 200) << resumed.body;
    EXPECT_EQ(resumed.json()["label"], "count");
    const auto again = resumed.json()["task_id"].get<std::string>();
    EXPECT_EQ(ended_status(again), "SUCCESS");
    EXPECT_EQ(nlohmann::json::parse(get("job/" + again)["rows"][0][2]["text"].get<std::string>())["steps"],
              nlohmann::json({"count", "calculated", "owners", "directions", "version"}));

    // A finished refresh runs again as a new job but does not resume; a running one can't be deleted, an ended one can.
    EXPECT_EQ(ws->call("POST", "foundry/pipeline/jobs/" + again + "/resume", *token, nlohmann::json::object()).status,
              409);
    const auto retried = ws->call("POST", "job/" + again + "/retry", *token, nlohmann::json::object());
    ASSERT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(ended_status(retried.json()["task_id"].get<std::string>()), "SUCCESS");
    EXPECT_EQ(ws->call("DELETE", "job/" + failed, *token).status, 200);
    EXPECT_EQ(ws->call("GET", "job/" + failed, *token).status, 404);
}

// The API server killed in the middle of an append and of a refresh: the entity holds the rows of before, the
// jobs show failed and ready to run again, the append runs again to the end and the refresh resumes at the step
// it was cut short in.
TEST_F(EntityTest, AServerKilledMidAppendOrMidRefreshLosesNothingAndItsJobsRunAgain) {
    const auto id = created("killed");
    const auto idle = [] { ws->wait_for_idle(*token); };
    // Waits until a session of the workspace waits for a lock of the given type that the test holds.
    const auto blocked_on = [&](const std::string &locktype) {
        // 600 polls 50 ms apart give the 30 s bound.
        for (int i = 0; i < 600; ++i) {
            if (cell("SELECT count(*) FROM pg_locks WHERE NOT granted AND locktype = '" + locktype + "'") != "0") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const auto rows = [&] { return cell("SELECT string_agg(f1 || '=' || f3, ' ' ORDER BY f1) FROM data.killed"); };
    // The engine is killed while the lock is still held, so the blocked transaction is cut off
    // before it commits. The lock is then released and the engine is started again.
    const auto kill_and_restart = [&](const std::function<void()> &release) {
        engine->kill();
        release();
        engine->start_ready();
    };
    idle();
    const auto before = rows();

    // The append is held inside its transaction, after its rows went into the table, and the server is killed.
    auto hold = ws->connect();
    pqxx::nontransaction holder(*hold);
    // The statement trigger takes transaction-level advisory lock 4242, which holder already holds
    // at session level. The append's insert therefore runs and then waits before committing.
    holder.exec0("CREATE FUNCTION public.hold_load() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$BEGIN PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END$$");
    holder.exec0(
        "CREATE TRIGGER hold AFTER INSERT ON data.killed FOR EACH STATEMENT EXECUTE FUNCTION public.hold_load()");
    holder.exec("SELECT pg_advisory_lock(4242)");
    auto data = nlohmann::json::array();
    for (const auto &field : get("entity/" + id + "/load-data/")) {
        const auto name = field["selected"].get<std::string>();
        // Only id and arr are mapped, so the append touches the key and arr alone.
        data.push_back({{"id", field["id"]}, {"selected", name == "id" || name == "arr" ? name : ""}});
    }
    const nlohmann::json request = {{"file_id", upload("id,arr\nA-1,7\nA-4,9\n")}, {"data", data}};
    // The call blocks until the server dies, so it runs on its own thread.
    std::thread poster([&] { ws->call("POST", "entity/" + id + "/load-data/", *token, request); });
    ASSERT_TRUE(blocked_on("advisory"));
    kill_and_restart([&] { holder.exec("SELECT pg_advisory_unlock(4242)"); });
    poster.join();
    holder.exec0("DROP TRIGGER hold ON data.killed");
    // The killed append must leave the rows exactly as they were before.
    EXPECT_EQ(rows(), before);

    const auto failed_append = get("job?search=killed%20list&status=FAILURE");
    ASSERT_EQ(failed_append["count"], 1) << failed_append;
    const auto &append_job = failed_append["results"][0];
    EXPECT_EQ(append_job["label"], "Append data");
    EXPECT_EQ(append_job["retryable"], true);
    const auto retried = ws->call("POST", "job/" + append_job["task_id"].get<std::string>() + "/retry", *token,
                                  nlohmann::json::object());
    ASSERT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(ended_status(retried.json()["task_id"].get<std::string>()), "SUCCESS");
    // A retry runs the whole append again. A-1 becomes 7, A-4 is inserted with 9, and A-2 and A-3
    // are left alone.
    EXPECT_EQ(rows(), "A-1=7 A-2=800 A-3=1250 A-4=9");
    idle();

    // The refresh is held at a step that writes the column catalog, after its first step committed.
    holder.exec0("BEGIN");
    // The SHARE lock blocks writes to object_columns. The refresh's first step commits, and the
    // refresh then waits on a relation lock until COMMIT releases it.
    holder.exec0("LOCK TABLE object_columns IN SHARE MODE");
    const auto refresh =
        ws->call("POST", "foundry/pipeline/entity/" + id + "/refresh", *token, nlohmann::json::object());
    ASSERT_EQ(refresh.status, 200) << refresh.body;
    const auto task = refresh.json()["task_id"].get<std::string>();
    ASSERT_TRUE(blocked_on("relation"));
    kill_and_restart([&] { holder.exec0("COMMIT"); });

    const auto record = get("job/" + task)["rows"][0];
    EXPECT_EQ(record[1]["text"], "FAILURE");
    const auto stage = nlohmann::json::parse(record[2]["text"].get<std::string>())["stage"].get<std::string>();
    // The job recorded the step it was cut short in, which lies past "count". The row count of 4
    // shows the earlier work was kept.
    EXPECT_NE(stage, "count") << "the first step had committed";
    EXPECT_EQ(get("entity/" + id + "/")["row_count"], 4);
    const auto resumed =
        ws->call("POST", "foundry/pipeline/jobs/" + task + "/resume", *token, nlohmann::json::object());
    ASSERT_EQ(resumed.status, 200) << resumed.body;
    // Resuming starts at the recorded stage, and the steps run from that stage through to
    // "version".
    EXPECT_EQ(resumed.json()["label"], stage);
    const auto again = resumed.json()["task_id"].get<std::string>();
    EXPECT_EQ(ended_status(again), "SUCCESS");
    const auto steps = nlohmann::json::parse(get("job/" + again)["rows"][0][2]["text"].get<std::string>())["steps"];
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), stage);
    EXPECT_EQ(steps.back(), "version");
    holder.exec0("DROP FUNCTION public.hold_load()");
}

// Training rebuilds every object; a quick run refreshes only the objects changed since their last refresh.
TEST_F(EntityTest, AQuickRunRefreshesOnlyChangedObjectsAndTrainingRebuildsThemAll) {
    const auto idle = [] { ws->wait_for_idle(*token); };
    const auto planned = [&] {
        std::vector<std::string> names;
        // Lists, by name, the objects a quick run would refresh.
        const auto plan = get("foundry/pipeline/training/quick");
        for (const auto &object : plan["objects"]) {
            names.push_back(object["name"]);
        }
        return names;
    };
    const auto has = [](const std::vector<std::string> &names, const std::string &name) {
        return std::ranges::find(names, name) != names.end();
    };
    const auto id = created("trained");
    idle();
    EXPECT_FALSE(has(planned(), "trained list"));
    ASSERT_EQ(append(id, "id,arr\nA-9,1\n", true).status, 200);
    idle();
    // The append's own refresh has run: nothing is left to do for it.
    EXPECT_FALSE(has(planned(), "trained list"));
    auto connection = ws->connect();
    pqxx::nontransaction(*connection)
        .exec0("UPDATE entities SET modified_on = now() + interval '1 minute' WHERE id = '" + id + "'");
    EXPECT_TRUE(has(planned(), "trained list"));
    const auto quick = ws->call("POST", "foundry/pipeline/training/quick", *token, nlohmann::json::object());
    ASSERT_EQ(quick.status, 200) << quick.body;
    EXPECT_FALSE(quick.json()["jobs"].empty());

    const auto started = ws->call("POST", "ds_services/train/", *token, nlohmann::json::object());
    ASSERT_EQ(started.status, 200) << started.body;
    idle();
    // Once the workspace is idle, the training status must report success at 100 percent for the
    // job the POST started.
    const auto status = get("ds_services/train/");
    EXPECT_EQ(status["status"], "SUCCESS") << status;
    EXPECT_EQ(status["percent"], 100.0);
    EXPECT_EQ(status["history_runs"], 1);
    EXPECT_TRUE(status["estimated_seconds"].is_number());
    EXPECT_EQ(status["job_id"], started.json()["job_id"]);
}

} // namespace
} // namespace vantlock::api::testing
