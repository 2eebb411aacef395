// Time series on real tables: each kind of file loads into a dated table whose rows are matched to the records of
// the entity it is mapped to (unmatched rows are kept and counted), appends and clears keep the configuration,
// bad bodies and bad rows are refused with their reasons, the mapping is guarded on both sides, and a series
// takes part in the pipeline paths, the hierarchy and the rollups of its entity.
#include "support/pg_cluster.hpp"
#include "support/test_paths.hpp"
#include "support/test_workspace.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>
#include <thread>

// Named apart: unity builds put several test files into one translation unit.
namespace vantlock::api::testing::series {
namespace {

namespace fs = std::filesystem;

// Builds one series column as the create and update bodies expect it, with an empty column_id so
// the server assigns one. A DATE column given no format gets "YYYY-MM-DD"; any other type keeps
// the format passed, which is null by default. Every column starts as a plain file column: not
// calculated, not business relevant, with no expression blocks and no sort order.
nlohmann::json column(const std::string &name, const std::string &type, nlohmann::json format = nullptr) {
    return {{"column_id", ""},
            {"name", name},
            {"display_name", name},
            {"data_type", type},
            {"date_format", type == "DATE" && format.is_null() ? nlohmann::json("YYYY-MM-DD") : std::move(format)},
            {"expression_blocks", nlohmann::json::array()},
            {"is_business_relevant", false},
            {"is_calculated_field", false},
            {"order", "NONE"}};
}

// Builds one entity column, always typed STRING, with its own tags and an optional primary-key
// flag; unlike a series column it carries tags, is_primary_key and hyper_link.
nlohmann::json entity_column(const std::string &name, std::vector<std::string> tags, bool key = false) {
    return {{"name", name},
            {"display_name", name},
            {"data_type", "STRING"},
            {"date_format", nullptr},
            {"tags", std::move(tags)},
            {"is_primary_key", key},
            {"is_calculated_field", false},
            {"is_business_relevant", false},
            {"expression_blocks", nlohmann::json::array()},
            {"hyper_link", ""},
            {"order", "NONE"}};
}

// The usage file of the METRIC sample: two months of A-1001, one of A-1002 (which no account has).
const std::string kMetricSample = "Account ID,Date,Logins,Active Users,Support Tickets\n"
                                  "A-1001,2025-01-01,120,14,2\n"
                                  "A-1001,2025-02-01,134,15,1\n"
                                  "A-1002,2025-01-01,48,6,4\n";

// The five columns of kMetricSample in file order. Tests index into this order, with Date at 1,
// Logins at 2 and Support Tickets at 4, so reordering it changes what those tests touch.
nlohmann::json metric_columns() {
    return nlohmann::json::array({column("Account ID", "STRING"), column("Date", "DATE"), column("Logins", "NUMBER"),
                                  column("Active Users", "NUMBER"), column("Support Tickets", "NUMBER")});
}

// Only Logins and Active Users are measures; Support Tickets is read from the file but given no
// role. The empty grouping list is what the role-override cases replace.
nlohmann::json metric_roles() {
    return {{"id_column", "Account ID"},
            {"primary_date_column", "Date"},
            {"measure_column", {"Logins", "Active Users"}},
            {"grouping_column", nlohmann::json::array()}};
}

// One engine process, one workspace, one admin token and one accounts entity serve every test in
// the suite, so each test must use object names no other test uses and must not depend on the
// order the tests run in.
class SeriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Everything later talks to this engine, so it is started and waited on before the
        // workspace is made on it.
        engine = new EngineProcess({.name = "t_series"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Series Works");
        // The token is kept on the heap next to the other shared objects; call and upload read it
        // on every request.
        token = new std::string(ws->sign_in_admin().access);
        // A-1003's code is A-1002: a mapping on the code matches the rows the key leaves unmatched.
        accounts =
            new Entity(make_entity("accounts", "Accounts", "id,name,code\nA-1001,Acme,C-1\nA-1003,Initech,A-1002\n"));
    }
    static void TearDownTestSuite() {
        // Frees the shared objects in the reverse of their creation, so the workspace goes before
        // the engine it runs on.
        delete accounts;
        delete token;
        delete ws;
        delete engine;
    }

    // What a test needs to know about an entity: its id, and the server-assigned column id behind
    // each column name that mapping() looks up.
    struct Entity {
        std::string id;
        std::map<std::string, std::string> columns; // name → column id
    };

    // Creates an entity from a CSV with three columns: id, the tagged primary key; name, tagged
    // primary_name; and code, untagged. It then reads the entity back, because the column ids
    // exist only once the server has stored it.
    static Entity make_entity(const std::string &object_name, const std::string &display_name, const std::string &csv) {
        const auto reply = call(
            "POST", "entity/",
            {{"object_name", object_name},
             {"display_name", display_name},
             {"entity_type", "account"},
             {"source", {{"type", "USER"}, {"object_id", upload(csv)}}},
             {"columns",
              {entity_column("id", {"id"}, true), entity_column("name", {"primary_name"}), entity_column("code", {})}},
             {"is_snapshot_enabled", false},
             {"snapshot_frequency", nullptr}});
        // EXPECT rather than ASSERT: a failed create is recorded, but the helper still goes on and
        // returns.
        EXPECT_EQ(reply.status, 201) << reply.body;
        // value("id", "") yields an empty id when the reply carries none.
        Entity entity{reply.json().value("id", ""), {}};
        const auto stored = get("entity/" + entity.id + "/");
        // Fills name → column_id from the stored columns. mapping() reads this map with at(),
        // which throws on a name that is not here.
        for (const auto &c : stored["columns"]) {
            entity.columns[c["name"]] = c["column_id"];
        }
        return entity;
    }

    static HttpReply call(const std::string &method, const std::string &relative,
                          const nlohmann::json &body = nullptr) {
        // Every request the tests send goes through the workspace with the suite's admin token.
        return ws->call(method, relative, *token, body);
    }

    static nlohmann::json get(const std::string &relative) {
        // A GET that must answer 200; the relative path is printed with the body when it does not.
        const auto reply = call("GET", relative);
        EXPECT_EQ(reply.status, 200) << relative << ": " << reply.body;
        return reply.json();
    }

    static std::string upload(const std::string &csv, const std::string &name = "series.csv") {
        // Stores the CSV in the file store. The returned id is what a body puts under
        // source.object_id, and what auto-suggested takes as its path segment.
        const auto reply = ws->upload("foundry/filestore/", *token, name, csv);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("id", "");
    }

    static nlohmann::json mapping(const Entity &entity, const std::string &entity_column,
                                  const std::string &source = "Account ID") {
        // A mapping of exactly one pair: the entity, the id of one of its columns, and the file
        // column it matches. For example, mapping(*accounts, "code") pairs Account ID with the
        // code column.
        return nlohmann::json::array(
            {{{"entity", entity.id}, {"entity_column", entity.columns.at(entity_column)}, {"source_column", source}}});
    }

    static nlohmann::json body(const std::string &object_name, const std::string &csv,
                               const std::string &file_type = "METRIC", nlohmann::json columns = metric_columns(),
                               nlohmann::json roles = metric_roles()) {
        // A complete create body. Each call uploads the CSV afresh, so every body has its own
        // file. By default it maps Account ID to the accounts key, and with discard_failed_rows
        // false any bad row refuses the whole create.
        return {{"object_name", object_name},
                {"display_name", object_name + " series"},
                {"description", ""},
                {"source", {{"type", "USER"}, {"object_id", upload(csv)}}},
                {"source_file_type", file_type},
                {"source_type", "usage"},
                {"aggregation_type", "aggregated"},
                {"discard_failed_rows", false},
                {"columns", std::move(columns)},
                {"metadata", std::move(roles)},
                {"entity_mapping", mapping(*accounts, "id")}};
    }

    static std::string created(const nlohmann::json &series) {
        // A create must answer 201 and also queue a refresh job; the id comes back empty if the
        // reply has none.
        const auto reply = call("POST", "foundry/", series);
        EXPECT_EQ(reply.status, 201) << reply.body;
        EXPECT_FALSE(reply.json().value("refresh_job", "").empty()) << reply.body;
        return reply.json().value("id", "");
    }

    // Appends `csv` with every field taken from the file column of its own name.
    static HttpReply append(const std::string &id, const std::string &csv, bool discard) {
        // Reads the field list the load-data endpoint offers for this series and sends each
        // field's id and selected flag back unchanged with the new file. discard becomes
        // discardFailedRows.
        auto data = nlohmann::json::array();
        for (const auto &field : get("foundry/" + id + "/load-data/")) {
            data.push_back({{"id", field["id"]}, {"selected", field["selected"]}});
        }
        return call("POST", "foundry/" + id + "/load-data/",
                    {{"file_id", upload(csv)}, {"data", data}, {"discardFailedRows", discard}});
    }

    static void run(const std::string &sql) {
        // Runs SQL on a fresh connection without a transaction, so each statement takes effect
        // before the next request the test sends.
        auto connection = ws->connect();
        pqxx::nontransaction(*connection).exec(sql);
    }

    // Reads one value. exec1 requires exactly one row, only its first column is taken, and SQL
    // NULL comes back as the text "NULL", so to_regclass on a missing table reads "NULL".
    static std::string cell(const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction read(*connection);
        const auto value = read.exec1(sql)[0];
        return value.is_null() ? "NULL" : value.as<std::string>();
    }

    // Each row as "<record or ->@<date>", in load order.
    static std::string rows_of(const std::string &object_name) {
        // A row with no _record is one that matched no entity record and shows as '-'. An empty
        // table makes string_agg NULL, which the outer coalesce turns into "". For kMetricSample
        // this gives "A-1001@2025-01-01 A-1001@2025-02-01 -@2025-01-01", with A-1002 unmatched.
        return cell("SELECT coalesce(string_agg(coalesce(_record, '-') || '@' || _date, ' ' ORDER BY _row), '') FROM "
                    "data." +
                    object_name);
    }

    // Waits until the workspace reports no work in progress; tests call it before reading what a
    // refresh or a watch produced.
    static void idle() { ASSERT_TRUE(ws->wait_for_idle(*token)); }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
    static Entity *accounts;
};

// The static pointers are null until SetUpTestSuite runs and hold the suite's shared objects after
// it.
EngineProcess *SeriesTest::engine = nullptr;
TestWorkspace *SeriesTest::ws = nullptr;
std::string *SeriesTest::token = nullptr;
SeriesTest::Entity *SeriesTest::accounts = nullptr;

TEST_F(SeriesTest, EachKindOfFileLoadsItsSampleAndIsUpdatedAppendedAndCleared) {
    struct Case {
        std::string type;
        std::string sample;
        nlohmann::json columns;
        nlohmann::json roles;
        std::string rows; // the rows' records and dates once loaded
        // How many sample rows name an Account ID that no accounts record has under the id
        // mapping. Only A-1002 does, so every kind with an A-1002 row counts 1.
        long long unmatched;
    };
    // Shorthand for a STRING column, which most kinds use for everything but Date and the numbers.
    const auto text = [](const std::string &name) { return column(name, "STRING"); };
    // The samples must equal, byte for byte, what the server hands out for each kind, because the
    // test builds its series from the downloaded file rather than from these strings.
    const Case cases[] = {
        {"METRIC", kMetricSample, metric_columns(), metric_roles(), "A-1001@2025-01-01 A-1001@2025-02-01 -@2025-01-01",
         1},
        {"OUTCOME",
         "Account ID,Date,Outcome Status,Outcome Type,Amount\n"
         "A-1001,2025-03-31,Renewed,Renewal,24000\n"
         "A-1002,2025-03-31,Churned,Renewal,8000\n",
         {text("Account ID"), column("Date", "DATE"), text("Outcome Status"), text("Outcome Type"),
          column("Amount", "NUMBER")},
         {{"id_column", "Account ID"},
          {"primary_date_column", "Date"},
          {"status_column", "Outcome Status"},
          {"type_column", "Outcome Type"},
          {"currency_column", {"Amount"}}},
         "A-1001@2025-03-31 -@2025-03-31",
         1},
        {"SURVEY",
         "Account ID,Date,Question,Score,Comment\n"
         "A-1001,2025-02-10,How likely are you to recommend us?,9,Great onboarding\n"
         "A-1002,2025-02-11,How likely are you to recommend us?,4,Slow support\n",
         {text("Account ID"), column("Date", "DATE"), text("Question"), column("Score", "NUMBER"), text("Comment")},
         {{"id_column", "Account ID"},
          {"primary_date_column", "Date"},
          {"measure_column", "Score"}, // a text where a list is expected reads as a list of one
          {"question_column", "Question"},
          {"text_column", "Comment"}},
         "A-1001@2025-02-10 -@2025-02-11",
         1},
        {"TEXTUAL",
         "Account ID,Date,Subject,Text\n"
         "A-1001,2025-02-03,Export failing,The CSV export times out for large reports\n"
         "A-1002,2025-02-05,Billing,Please update our billing contact\n",
         {text("Account ID"), column("Date", "DATE"), text("Subject"), text("Text")},
         {{"id_column", "Account ID"}, {"primary_date_column", "Date"}, {"text_column", "Text"}},
         "A-1001@2025-02-03 -@2025-02-05",
         1},
        {"ACTIVITY_HISTORY",
         "Account ID,Date,Activity Type,Subject,Body,From Email,To Email\n"
         "A-1001,2025-02-03,Email,QBR follow-up,Thanks for the time today,csm@example.com,jane.doe@example.com\n",
         {text("Account ID"), column("Date", "DATE"), text("Activity Type"), text("Subject"), text("Body"),
          text("From Email"), text("To Email")},
         {{"id_column", "Account ID"},
          {"primary_date_column", "Date"},
          {"grouping_column", {"Activity Type"}},
          {"subject_column", "Subject"},
          {"body_column", "Body"},
          {"from_email_column", "From Email"},
          {"to_email_column", "To Email"}},
         "A-1001@2025-02-03",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto lower = c.type;
        // The sample path and file name use the kind in lower case. The char goes through unsigned
        // char because std::tolower requires a value representable as unsigned char.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        const auto sample = call("GET", "foundry/import/sample/" + lower);
        ASSERT_EQ(sample.status, 200) << sample.body;
        EXPECT_EQ(sample.body, c.sample);
        EXPECT_EQ(sample.header("Content-Disposition").value_or(""),
                  "attachment; filename=\"sample_" + lower + ".csv\"");

        const auto name = "kind_" + lower;
        // The series is created from the body the server sent, so a sample that differs from
        // c.sample has already failed above.
        const auto id = created(body(name, sample.body, c.type, c.columns, c.roles));
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(rows_of(name), c.rows);
        auto record = get("foundry/" + id);
        // Every sample ends in a newline, so the count of data rows is the newlines less the
        // header: METRIC has 4 newlines and 3 rows, ACTIVITY_HISTORY 2 and 1.
        const auto lines = static_cast<long long>(std::count(c.sample.begin(), c.sample.end(), '\n')) - 1;
        EXPECT_EQ(record["records_count"], lines);
        EXPECT_EQ(record["unmatched_count"], c.unmatched);
        EXPECT_EQ(record["category"], c.type);
        EXPECT_EQ(record["source_type"], "usage");
        EXPECT_EQ(record["entity_mapping"], mapping(*accounts, "id"));
        EXPECT_EQ(record["columns"].size(), c.columns.size());
        // Series columns carry no entity-only fields such as tags or a primary-key flag.
        EXPECT_FALSE(record["columns"][0].contains("tags"));
        EXPECT_FALSE(record["columns"][0].contains("is_primary_key"));

        // An update keeps the type and the rows; it may not change the type.
        auto changed = body(name, sample.body, c.type, record["columns"], c.roles);
        // An update names the kind under category instead of source_file_type and has no
        // object_name. The padded display name checks that the server trims surrounding spaces.
        changed.erase("object_name");
        changed.erase("source_file_type");
        changed["category"] = c.type;
        changed["display_name"] = "  Renamed " + lower + "  ";
        changed["aggregation_type"] = "event";
        const auto updated = call("PUT", "foundry/" + id, changed);
        ASSERT_EQ(updated.status, 200) << updated.body;
        EXPECT_FALSE(updated.json().value("refresh_job", "").empty());
        record = get("foundry/" + id + "/");
        EXPECT_EQ(record["display_name"], "Renamed " + lower);
        EXPECT_EQ(record["aggregation_type"], "event");
        // Any other kind will do: METRIC becomes SURVEY, every other kind becomes METRIC, and the
        // change is refused under errors.category.
        changed["category"] = c.type == "METRIC" ? "SURVEY" : "METRIC";
        const auto retyped = call("PUT", "foundry/" + id, changed);
        EXPECT_EQ(retyped.status, 400);
        EXPECT_EQ(retyped.json()["errors"]["category"], "The source file type can't change after creation.");

        // Appending the same sample again adds all its rows, so the counts double. For METRIC,
        // records go from 3 to 6 and unmatched rows from 1 to 2.
        const auto appended = append(id, sample.body, false);
        ASSERT_EQ(appended.status, 200) << appended.body;
        EXPECT_FALSE(appended.json().value("refresh_job", "").empty());
        EXPECT_EQ(appended.json()["inserted"], lines);
        EXPECT_EQ(appended.json()["unmatched"], c.unmatched);
        record = get("foundry/" + id);
        EXPECT_EQ(record["records_count"], 2 * lines);
        EXPECT_EQ(record["unmatched_count"], 2 * c.unmatched);

        // Clearing empties the table and queues a refresh but keeps the columns, so a later append
        // still finds its fields.
        const auto cleared = call("DELETE", "foundry/" + id + "/table-data/");
        ASSERT_EQ(cleared.status, 200) << cleared.body;
        EXPECT_FALSE(cleared.json().value("refresh_job", "").empty());
        EXPECT_EQ(rows_of(name), "");
        record = get("foundry/" + id);
        EXPECT_EQ(record["records_count"], 0);
        EXPECT_EQ(record["columns"].size(), c.columns.size());
    }
    // A kind the server does not know has no sample.
    EXPECT_EQ(call("GET", "foundry/import/sample/chart").status, 404);
}

TEST_F(SeriesTest, UnmatchedRowsAreKeptAndARemapMatchesThemUnlessSomethingIsBuiltOnTheMapping) {
    // Created by hand rather than with created() so the reply's message can be read; of the 3
    // rows, only A-1002's matches no record.
    const auto made = call("POST", "foundry/", body("remapped", kMetricSample));
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(made.json()["message"], "Loaded 3 rows. 1 row matches no Accounts record yet; it is kept and counted.");
    const auto id = made.json()["id"].get<std::string>();
    EXPECT_EQ(rows_of("remapped"), "A-1001@2025-01-01 A-1001@2025-02-01 -@2025-01-01");

    {
        // Two things are recorded as built on the series by writing them straight into
        // object_dependencies. $3 serves as both dependent_id and name, and the rows are committed
        // before the remap is sent.
        auto connection = ws->connect();
        pqxx::work work(*connection);
        for (const auto &[kind, name] : {std::pair{"scorecard", "Health score"}, {"root_analysis", "Churn drivers"}}) {
            work.exec_params0("INSERT INTO object_dependencies (object_id, kind, dependent_id, name) VALUES ($1::uuid, "
                              "$2, $3, $3)",
                              id, kind, name);
        }
        work.commit();
    }
    auto remap = get("foundry/" + id);
    // Moving the match from id to code is a remap. With dependents in place it is refused with
    // 409, the dependents are listed by kind in the plural, and the rows keep their old records.
    remap["entity_mapping"] = mapping(*accounts, "code");
    const auto refused = call("PUT", "foundry/" + id, remap);
    ASSERT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(refused.json()["dependents"],
              (nlohmann::json{{"scorecards", {"Health score"}}, {"root_analyses", {"Churn drivers"}}}));
    EXPECT_EQ(rows_of("remapped"), "A-1001@2025-01-01 A-1001@2025-02-01 -@2025-01-01");
    // What leaves the mapping as it is goes through: here a new name and a calculated column. The columns read
    // from the file neither go nor come.
    auto renamed = get("foundry/" + id);
    renamed["display_name"] = "Remapped usage";
    // A calculated column whose single expression block is the INPUT value 1; being calculated, it
    // is the only kind of column an update may add.
    auto per_user = column("Logins per user", "NUMBER");
    per_user["is_calculated_field"] = true;
    per_user["expression_blocks"] = {{{"type", "INPUT"}, {"value", 1}}};
    auto added = renamed;
    // Two updates that change the file columns: Seats is added but not calculated, and erasing
    // index 4 drops Support Tickets. Each must answer 400.
    added["columns"].push_back(column("Seats", "NUMBER"));
    auto dropped = renamed;
    dropped["columns"].erase(4);
    for (const auto &[what, refused_body] :
         {std::pair{"a column not calculated", added}, {"a file column left out", dropped}}) {
        EXPECT_EQ(call("PUT", "foundry/" + id, refused_body).status, 400) << what;
    }
    renamed["columns"].push_back(per_user);
    ASSERT_EQ(call("PUT", "foundry/" + id, renamed).status, 200);
    // The added column lands after the five file columns, at index 5.
    EXPECT_EQ(get("foundry/" + id)["columns"][5]["is_calculated_field"], true);
    // The data table keeps its storage columns named f plus a number. Six of them are expected:
    // the five file columns plus the calculated one.
    EXPECT_EQ(cell("SELECT count(*) FROM information_schema.columns WHERE table_schema = 'data' AND table_name = "
                   "'remapped' AND column_name ~ '^f[0-9]+$'"),
              "6");

    // With the dependency rows gone, nothing guards the mapping any more. The id came from the
    // server and is pasted into the SQL as it is.
    run("DELETE FROM object_dependencies WHERE object_id = '" + id + "'");
    // remap was read before the rename, so its display name is set again to keep the rename.
    remap["display_name"] = "Remapped usage";
    const auto remapped = call("PUT", "foundry/" + id, remap);
    ASSERT_EQ(remapped.status, 200) << remapped.body;
    // Traced under the code mapping: Acme's code is C-1, so both A-1001 rows now match nothing.
    // Initech's code is A-1002, so the old unmatched row becomes A-1003's. That leaves two
    // unmatched rows.
    EXPECT_EQ(rows_of("remapped"), "-@2025-01-01 -@2025-02-01 A-1003@2025-01-01");
    EXPECT_EQ(get("foundry/" + id)["unmatched_count"], 2);
    EXPECT_EQ(get("foundry/" + id)["entity_mapping"], mapping(*accounts, "code"));
    // The entity's dependency list shows the series under foundry by its current display name.
    const auto dependencies = get("entity/" + accounts->id + "/dependencies")["foundry"];
    EXPECT_TRUE(std::any_of(dependencies.begin(), dependencies.end(), [&](const auto &d) {
        return d["id"] == id && d["name"] == "Remapped usage";
    })) << dependencies;
}

TEST_F(SeriesTest, BodiesThatBreakARuleAreRefusedUnderTheFieldAtFault) {
    // A file with no numeric column, so a METRIC series built on it has nothing to measure.
    const std::string plan_only = "Account ID,Date,Plan\nA-1001,2025-01-01,Gold\n";
    const auto plan_columns =
        nlohmann::json::array({column("Account ID", "STRING"), column("Date", "DATE"), column("Plan", "STRING")});
    struct Case {
        std::string what;
        nlohmann::json body;
        std::string field;
        std::string message;
    };
    // Starts from the METRIC roles and replaces only the keys given; json update overwrites
    // top-level keys whole.
    auto roles = [](const nlohmann::json &over) {
        auto r = metric_roles();
        r.update(over);
        return r;
    };
    // Replaces one top-level key of a body, which lets a case send an entity mapping that
    // mapping() cannot build.
    const auto with = [](nlohmann::json b, const std::string &key, nlohmann::json value) {
        b[key] = std::move(value);
        return b;
    };
    auto dated_as_text = metric_columns();
    // The same five columns, but with Date typed as text, so it cannot serve as the primary date.
    dated_as_text[1] = column("Date", "STRING");
    // Each case is refused with 400, and its message sits under errors at a dotted field path,
    // such as entity_mapping.0.entity_column for a fault in the first pair. Every name but
    // "accounts" begins with r_ so the check after the loop can find leftovers.
    const Case cases[] = {
        {"a metric file without a numeric column",
         body("r_plan", plan_only, "METRIC", plan_columns, roles({{"measure_column", nlohmann::json::array()}})),
         "metadata.measure_column", "Choose at least one measure column."},
        {"a text column as a measure",
         body("r_plan2", plan_only, "METRIC", plan_columns, roles({{"measure_column", {"Plan"}}})),
         "metadata.measure_column", "Measure columns must be Number or Percent; \"Plan\" is not."},
        {"a textual file without its text column",
         body("r_text", plan_only, "TEXTUAL", plan_columns, roles({{"measure_column", nlohmann::json::array()}})),
         "metadata.text_column", "Choose the text column."},
        {"an outcome without status or stage", body("r_outcome", kMetricSample, "OUTCOME"), "metadata.status_column",
         "Choose the status (or stage) column."},
        {"a survey without a score",
         body("r_survey", kMetricSample, "SURVEY", metric_columns(),
              roles({{"measure_column", nlohmann::json::array()}})),
         "metadata.measure_column", "Choose the score column as a measure."},
        {"no ID column", body("r_id", kMetricSample, "METRIC", metric_columns(), roles({{"id_column", ""}})),
         "metadata.id_column", "Choose the ID column."},
        {"a primary date that is not a date", body("r_date", kMetricSample, "METRIC", dated_as_text),
         "metadata.primary_date_column", "The primary date column \"Date\" must be a Date column read from the file."},
        {"a role naming no column",
         body("r_role", kMetricSample, "METRIC", metric_columns(), roles({{"grouping_column", {"Region"}}})),
         "metadata.grouping_column", "\"Region\" is not a column of this time series."},
        {"an unknown source file type", body("r_type", kMetricSample, "CHART"), "source_file_type",
         "Select the source file type."},
        {"a name an entity has", body("accounts", kMetricSample), "object_name",
         "An entity or time series named \"accounts\" already exists."},
        {"no entity", with(body("r_map1", kMetricSample), "entity_mapping", nlohmann::json::array()), "entity_mapping",
         "Choose an entity."},
        {"no complete pair",
         with(body("r_map2", kMetricSample), "entity_mapping",
              {{{"entity", accounts->id}, {"entity_column", ""}, {"source_column", ""}}}),
         "entity_mapping", "Min. 1 Mapping is required"},
        {"a field the entity does not have",
         with(body("r_map3", kMetricSample), "entity_mapping",
              {{{"entity", accounts->id}, {"entity_column", accounts->id}, {"source_column", "Account ID"}}}),
         "entity_mapping.0.entity_column", "Mapping 1 names a field Accounts does not have."},
        {"a file column the series does not have",
         with(body("r_map4", kMetricSample), "entity_mapping", mapping(*accounts, "id", "Customer")),
         "entity_mapping.0.source_column", "\"Customer\" is not a column of this time series."},
    };
    // Any case that answers other than 400 stops the test, because a later case might then collide
    // with what it left behind.
    for (const auto &c : cases) {
        const auto reply = call("POST", "foundry/", c.body);
        ASSERT_EQ(reply.status, 400) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.json()["errors"][c.field], c.message) << c.what << ": " << reply.body;
    }
    // No refused create leaves a row behind. The backslash makes the underscore literal in LIKE,
    // so only names that begin with r_ count.
    EXPECT_EQ(cell("SELECT count(*) FROM data_objects WHERE object_name LIKE 'r\\_%'"), "0");

    // An outcome needs its status or its stage: the stage alone will do. The legacy `source_field` reads as the
    // file column.
    auto staged = body("r_stage", plan_only, "OUTCOME", plan_columns,
                       roles({{"measure_column", nlohmann::json::array()}, {"stage_column", "Plan"}}));
    staged["entity_mapping"] = {
        {"entity", accounts->id}, {"entity_column", accounts->columns["id"]}, {"source_field", "Account ID"}};
    EXPECT_FALSE(created(staged).empty());
}

TEST_F(SeriesTest, ARowWithoutAPrimaryDateIsRefusedWithItsLineUnlessFailedRowsAreDiscarded) {
    const std::string bad = "Account ID,Date,Logins,Active Users,Support Tickets\n"
                            "A-1001,2025-13-01,4,1,0\n"
                            "A-1001,,5,1,0\n"
                            "A-1003,2025-03-01,6,1,0\n";
    // A create with such rows makes nothing.
    const auto refused_create = call("POST", "foundry/", body("dated", bad));
    ASSERT_EQ(refused_create.status, 400) << refused_create.body;
    // A refused create leaves no table behind.
    EXPECT_EQ(cell("SELECT to_regclass('data.dated')"), "NULL");

    const auto id = created(body("dated", kMetricSample));
    const auto refused = append(id, bad, false);
    ASSERT_EQ(refused.status, 400) << refused.body;
    // The reasons name each line and the column at fault, joined with "; ". The count of failed
    // rows and a link to download them come back with the message.
    EXPECT_EQ(refused.json()["message"], "2 row(s) failed validation: line 2: Date: \"2025-13-01\" is not a date in "
                                         "YYYY-MM-DD form; line 3: Primary date \"Date\" is empty");
    EXPECT_EQ(refused.json()["failed_rows"]["rows"], 2);
    const auto download = call("GET", refused.json()["failed_rows"]["download_url"].get<std::string>());
    // The download repeats each failed row with its reason as one more CSV field, the inner quotes
    // doubled as CSV requires.
    EXPECT_NE(download.body.find("A-1001,,5,1,0,\"line 3: Primary date \"\"Date\"\" is empty\""), std::string::npos)
        << download.body;
    EXPECT_EQ(get("foundry/" + id)["records_count"], 3);

    const auto discarded = append(id, bad, true);
    ASSERT_EQ(discarded.status, 200) << discarded.body;
    EXPECT_EQ(discarded.json()["message"], "Loaded 1 row. 2 rows failed validation and were left out.");
    EXPECT_EQ(rows_of("dated"), "A-1001@2025-01-01 A-1001@2025-02-01 -@2025-01-01 A-1003@2025-03-01");
    EXPECT_EQ(get("foundry/" + id)["records_count"], 4);
}

TEST_F(SeriesTest, AMappedEntityKeepsItsMappedColumnAndOutlivesItsSeriesWhoseTablesGoWithIt) {
    // Teams matches series rows through its code column: T-1's code A-1001 is the Account ID of
    // the first two sample rows.
    const auto teams = make_entity("teams", "Teams", "id,name,code\nT-1,Red,A-1001\n");
    auto series = body("by_team", kMetricSample);
    series["entity_mapping"] = mapping(teams, "code");
    const auto id = created(series);

    auto entity = get("entity/" + teams.id + "/");
    auto kept = nlohmann::json::array();
    // Sends the teams entity back with its code column left out, which would remove the column the
    // series maps to.
    for (const auto &c : entity["columns"]) {
        if (c["name"] != "code") {
            kept.push_back(c);
        }
    }
    entity["columns"] = kept;
    const auto narrowed = call("PUT", "entity/" + teams.id + "/", entity);
    ASSERT_EQ(narrowed.status, 400) << narrowed.body;
    EXPECT_EQ(narrowed.json()["message"], "\"code\" is mapped by the time series \"by_team series\"; change that "
                                          "series' entity mapping before removing it.");
    // While the series maps to teams, deleting the entity answers 409 and its dependencies list
    // the series by display name.
    EXPECT_EQ(call("DELETE", "entity/" + teams.id + "/").status, 409);
    EXPECT_EQ(get("entity/" + teams.id + "/dependencies")["foundry"][0]["name"], "by_team series");

    // Whatever the refresh built for the series goes with it.
    idle();
    for (const std::string schema : {"facts", "events"}) {
        run("CREATE TABLE IF NOT EXISTS " + schema + ".by_team (n int)");
    }
    const auto deleted = call("DELETE", "foundry/" + id);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    for (const auto *schema : {"data", "facts", "events"}) {
        EXPECT_EQ(cell(std::string("SELECT to_regclass('") + schema + ".by_team')"), "NULL") << schema;
    }
    EXPECT_EQ(call("GET", "foundry/" + id).status, 404);
    // Once the series is gone the entity has no foundry dependents, and deleting it succeeds.
    EXPECT_FALSE(get("entity/" + teams.id + "/dependencies").contains("foundry"));
    EXPECT_EQ(call("DELETE", "entity/" + teams.id + "/").status, 200);
}

TEST_F(SeriesTest, TheListPagesOverHiddenSeriesAndEveryReadOfASeriesAnswers) {
    std::vector<std::string> ids;
    for (const auto *name : {"pager_a", "pager_b", "pager_c"}) {
        ids.push_back(created(body(name, kMetricSample)));
    }
    // Hides pager_a by writing to the series table directly; hidden series still appear in the
    // list.
    run("UPDATE series SET is_hidden = true WHERE id = '" + ids[0] + "'");
    // The search matches PAGER_ regardless of case, and count is all three matches whatever the
    // page size. The expected order puts pager_a first and pager_c alone on the page at offset 2.
    auto page = get("foundry/?search=PAGER_&limit=2");
    EXPECT_EQ(page["count"], 3);
    ASSERT_EQ(page["results"].size(), 2U);
    EXPECT_EQ(page["results"][0]["is_hidden"], true);
    page = get("foundry?search=pager_&limit=2&offset=2");
    ASSERT_EQ(page["results"].size(), 1U);
    EXPECT_EQ(page["results"][0]["id"], ids[2]);
    EXPECT_EQ(page["count"], 3);

    // Training: facts that reflect the rows, or not; what the refresh does to them is not this test's.
    const auto &id = ids[1];
    // Waits for the work queued by the creates before facts_stale is set by hand.
    idle();
    EXPECT_FALSE(get("foundry/" + id)["created_by"]["name"].get<std::string>().empty());
    // facts_stale true reads as NOT_TRAINED and false as TRAINED, both on the series and in its
    // entry in the pipeline status.
    for (const auto &[stale, status] : {std::pair{"true", "NOT_TRAINED"}, {"false", "TRAINED"}}) {
        run("UPDATE series SET facts_stale = " + std::string(stale) + " WHERE id = '" + id + "'");
        EXPECT_EQ(get("foundry/" + id)["training_status"], status);
        const auto entry = get("foundry/pipeline/status")["objects"][id];
        EXPECT_EQ(entry["kind"], "foundry");
        EXPECT_EQ(entry["training_status"], status);
    }

    std::map<std::string, nlohmann::json> config;
    const auto view = get("foundry/" + id + "/config/");
    // Collects the config view's title/value rows into a map. A title the view lacks reads as a
    // null json through operator[] and fails its comparison.
    for (const auto &row : view["columns"]) {
        config[row["title"]] = row["value"];
    }
    EXPECT_EQ(config["Source file type"], "Metric");
    EXPECT_EQ(config["Aggregation"], "Aggregated level");
    EXPECT_EQ(config["Source type"], "Usage");
    EXPECT_EQ(config["Entity"], "Accounts");
    // Each mapping pair is shown as the file column, an arrow, then the entity column name.
    EXPECT_EQ(config["Entity mapping"], nlohmann::json({"Account ID → id"}));
    EXPECT_EQ(config["Measure columns"], nlohmann::json({"Logins", "Active Users"}));
    EXPECT_EQ(config["Records"], "3");
    EXPECT_EQ(config["Unmatched records"], "1");
    EXPECT_NE(config["Last load"].get<std::string>().find(" · create · 3 rows"), std::string::npos)
        << config["Last load"];

    // The first two rows in load order, with number columns returned as JSON numbers and Date
    // reported as DATE.
    const auto preview = get("foundry/" + id + "/preview?limit=2");
    EXPECT_EQ(preview["columns"]["Date"], "DATE");
    EXPECT_EQ(preview["data"], nlohmann::json::parse(R"([["A-1001","2025-01-01",120,14,2],)"
                                                     R"(["A-1001","2025-02-01",134,15,1]])"));
    const auto exported = call("GET", "foundry/" + id + "/export/");
    ASSERT_EQ(exported.status, 200);
    // The export starts with a UTF-8 byte order mark and ends each line with CRLF; the file name
    // is the object name with .csv.
    EXPECT_EQ(exported.body, "\xEF\xBB\xBF"
                             "Account ID,Date,Logins,Active Users,Support Tickets\r\n"
                             "A-1001,2025-01-01,120,14,2\r\n"
                             "A-1001,2025-02-01,134,15,1\r\n"
                             "A-1002,2025-01-01,48,6,4\r\n");
    EXPECT_NE(exported.header("Content-Disposition").value_or("").find("\"pager_b.csv\""), std::string::npos);

    // Distinct values come back in ascending order, numerically for a number column: 48, 120, 134.
    // The trailing slash is optional, the column name is URL-encoded, and an unknown column
    // answers 400.
    EXPECT_EQ(get("foundry/" + id + "/unique-values-in-column?column=Logins"), nlohmann::json({48, 120, 134}));
    EXPECT_EQ(get("foundry/" + id + "/unique-values-in-column/?column=Account%20ID"),
              nlohmann::json({"A-1001", "A-1002"}));
    EXPECT_EQ(call("GET", "foundry/" + id + "/unique-values-in-column?column=Nope").status, 400);

    // With no connector behind the series, a sync is refused with code no_connector, and the CRM
    // endpoint answers not_connected.
    const auto synced = call("POST", "foundry/" + id + "/sync/", nlohmann::json::object());
    EXPECT_EQ(synced.status, 400);
    EXPECT_EQ(synced.json()["code"], "no_connector");
    const auto crm = call(
        "POST", "thirdparty/hub-spot/timeseries-configuration",
        {{"object_id", "deals"}, {"object_fields", nlohmann::json::array()}, {"filters", nlohmann::json::array()}});
    EXPECT_EQ(crm.status, 400);
    EXPECT_EQ(crm.json()["code"], "not_connected");
    EXPECT_EQ(call("GET", "foundry/filestore").status, 404); // a path of the file store is no series id
}

TEST_F(SeriesTest, TheRolesSuggestedForAFileFollowItsNamesTypesAndValues) {
    // Three rows, so the suggestions can look at repeated values: Plan repeats Gold, while the
    // Deal values carry a dollar sign.
    const auto file = upload("acct,User Email,Month,Renewal Date,Logins,ARR,Plan,Deal,Notes,Company Size\n"
                             "A-1001,a@x.example,2025-01-01,2026-01-01,3,1200.5,Gold,$1200,first,10\n"
                             "A-1003,b@x.example,2025-02-01,2026-02-01,4,800,Gold,$80,second,20\n"
                             "A-1001,c@x.example,2025-03-01,2026-03-01,5,700,Silver,$7,third,30\n");
    const auto suggested = get("foundry/" + file + "/auto-suggested/");
    // One column may be suggested for several roles: Renewal Date is both a primary and an other
    // date, and ARR is both a measure and a currency. Deal is a currency only, and Notes gets no
    // role.
    EXPECT_EQ(suggested, (nlohmann::json{{"id_column", {"acct", "User Email"}},
                                         {"primary_date_column", {"Month", "Renewal Date"}},
                                         {"grouping_column", {"Plan"}},
                                         {"measure_column", {"Logins", "ARR", "Company Size"}},
                                         {"other_date_column", {"Renewal Date"}},
                                         {"currency_column", {"ARR", "Deal"}}}));
    EXPECT_EQ(call("GET", "foundry/00000000-0000-0000-0000-000000000000/auto-suggested").status, 404);
}

TEST_F(SeriesTest, ASeriesTakesPartInThePipelinePathsAndAWatchedFolderAppendsToIt) {
    const auto id = created(body("watched", kMetricSample));
    // The pipeline addresses a series under foundry/pipeline/foundry/<id>.
    const auto pipeline = "foundry/pipeline/foundry/" + id;
    // Only rows whose Account ID equals A-1003 are let in from later loads; the rows already
    // loaded stay as they are.
    const auto filtered = call(
        "PUT", pipeline + "/ingest-filter",
        {{"filters", {{{"column", "Account ID"}, {"operator", "equals"}, {"value", "A-1003"}}}}, {"logic", "AND"}});
    ASSERT_EQ(filtered.status, 200) << filtered.body;
    EXPECT_EQ(get(pipeline + "/ingest-filter")["filters"].size(), 1U);
    // The sync frequency is stored and answered in upper case.
    EXPECT_EQ(call("PATCH", pipeline + "/sync-settings", {{"sync_frequency", "daily"}}).json()["sync_frequency"],
              "DAILY");
    EXPECT_FALSE(call("POST", pipeline + "/refresh", nlohmann::json::object()).json().value("task_id", "").empty());
    // The entity path does not reach a series, nor the series path an entity.
    EXPECT_EQ(call("GET", "foundry/pipeline/entity/" + id + "/watch").status, 404);
    EXPECT_EQ(call("GET", "foundry/pipeline/foundry/" + accounts->id + "/watch").status, 404);

    // Every permission is given on the folder so the engine process can read it whatever account
    // it runs as.
    TempDir folder("vantlock-series-watch");
    fs::permissions(folder.path(), fs::perms::all);
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the watch is set.
    std::ofstream(folder.path() / "march.csv") << "Account ID,Date,Logins,Active Users,Support Tickets\n"
                                                  "A-1003,2025-03-01,7,2,0\n"
                                                  "A-1001,2025-03-01,9,2,0\n";
    // load_existing makes the watch load march.csv, which is already in the folder.
    const auto watched = call("PUT", pipeline + "/watch",
                              {{"type", "folder"}, {"path", folder.path().string()}, {"load_existing", true}});
    ASSERT_EQ(watched.status, 200) << watched.body;
    idle();
    EXPECT_EQ(get(pipeline + "/watch")["error"], nullptr);
    // Of the two March rows, only A-1003's passes the ingest filter; it matches Initech under the
    // id mapping and is appended after the three sample rows.
    EXPECT_EQ(rows_of("watched"), "A-1001@2025-01-01 A-1001@2025-02-01 -@2025-01-01 A-1003@2025-03-01");
    EXPECT_EQ(get("foundry/pipeline/status")["objects"][id]["sync"]["status"], "SUCCESS");

    // Changed since its last refresh: the quick run refreshes it as a series.
    run("UPDATE series SET modified_on = now() + interval '1 minute' WHERE id = '" + id + "'");
    const auto plan = get("foundry/pipeline/training/quick")["objects"];
    EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [&](const auto &o) { return o["id"] == id; })) << plan;
    ASSERT_EQ(call("POST", "foundry/pipeline/training/quick", nlohmann::json::object()).status, 200);
    idle();
    EXPECT_EQ(get("foundry/pipeline/status")["objects"][id]["refresh"]["action"], "quick run");
}

TEST_F(SeriesTest, ASeriesHangsBelowItsEntityAndItsRowsRollUpToTheEntitysRecords) {
    const auto id = created(body("rolled", kMetricSample));
    // The hierarchy map lists the series as a node with its kind, its category and its row count
    // of 3.
    const auto map = get("hierarchy/map");
    const auto node =
        std::find_if(map["nodes"].begin(), map["nodes"].end(), [&](const auto &n) { return n["id"] == id; });
    ASSERT_NE(node, map["nodes"].end());
    EXPECT_EQ((*node)["kind"], "foundry");
    EXPECT_EQ((*node)["category"], "METRIC");
    EXPECT_EQ((*node)["rows"], 3);
    // The edge joins the series to accounts by column names, not ids: the entity's id and the
    // file's Account ID.
    const auto edge =
        std::find_if(map["edges"].begin(), map["edges"].end(), [&](const auto &e) { return e["child"] == id; });
    ASSERT_NE(edge, map["edges"].end());
    EXPECT_EQ((*edge)["parent"], accounts->id);
    EXPECT_EQ((*edge)["kind"], "foundry");
    EXPECT_EQ((*edge)["parent_key"], "id");
    EXPECT_EQ((*edge)["child_key"], "Account ID");

    // A series mapped straight to the entity is a rollup source whose path is just the series,
    // with Date (column 1) as its date column.
    const auto sources = get("hierarchy/entity/" + accounts->id + "/rollup-sources")["sources"];
    const auto source =
        std::find_if(sources.begin(), sources.end(), [&](const auto &s) { return s["object"]["id"] == id; });
    ASSERT_NE(source, sources.end()) << sources;
    EXPECT_EQ((*source)["object"]["kind"], "foundry");
    EXPECT_EQ((*source)["path"], nlohmann::json({id}));
    const auto series = get("foundry/" + id);
    EXPECT_EQ((*source)["date_column"], series["columns"][1]["column_id"]);
    // The column id of Logins, which the previews below aggregate.
    const auto logins = series["columns"][2]["column_id"];

    // Acme (A-1001) has 120 and 134 in January and February; Initech no row; A-1002's row belongs to no one.
    const std::pair<const char *, int> cases[] = {{"SUM", 254}, {"COUNT", 2}, {"LATEST", 134}, {"MIN", 120}};
    for (const auto &[agg, value] : cases) {
        const auto preview = call("POST", "hierarchy/entity/" + accounts->id + "/rollup-preview",
                                  {{"agg", agg}, {"column", logins}, {"path", nlohmann::json::array({id})}});
        ASSERT_EQ(preview.status, 200) << preview.body;
        EXPECT_EQ(preview.json()["parents"], 1) << agg;
        EXPECT_EQ(preview.json()["rows"],
                  (nlohmann::json::array({{{"record", "A-1001"}, {"name", "Acme"}, {"value", value}}})))
            << agg;
    }
}

} // namespace
} // namespace vantlock::api::testing::series
