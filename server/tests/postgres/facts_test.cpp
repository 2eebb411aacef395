// Facts of time series: the refresh builds day, week and month facts per record and for all records together,
// adds to them after appends exactly as a rebuild would, keeps outcome events and text sentiment, and keeps an
// entity's snapshots as a hidden series with facts of its own that goes when the entity does.
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/facts.hpp"
#include "modules/foundry/facts_build.hpp"
#include "modules/foundry/object_columns.hpp"
#include "modules/foundry/sentiment.hpp"
#include "modules/foundry/snapshot_series.hpp"
#include "modules/foundry/timeseries_refresh.hpp"
#include "support/formula_blocks.hpp"
#include "support/test_workspace.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {
namespace {

// One column of a series as make_series lays it out: its place in the vector gives its physical
// name, so the first becomes f1, the second f2, and so on.
struct Column {
    std::string name;
    std::string type;                 // STRING, NUMBER or DATE
    nlohmann::json formula = nullptr; // the blocks of a calculated column
};

// Builds the JSON of one column for the entity create request; date_format is always null and only
// the column passed with key set becomes the primary key, which make_series later looks up.
nlohmann::json entity_column(const std::string &name, const std::string &type, std::vector<std::string> tags,
                             bool key = false) {
    return {{"name", name},           {"display_name", name},    {"data_type", type},
            {"date_format", nullptr}, {"tags", std::move(tags)}, {"is_primary_key", key}};
}

// The engine, workspace, admin token and accounts entity are created once for the whole suite and
// shared by every test, so each test must use object names of its own to keep its tables apart.
class FactsTest : public ::testing::Test {
protected:
    // The order matters: the workspace needs a ready engine, and create_entity needs the token.
    // The accounts entity holds only A-1 and A-2, so series rows for any other record are left
    // unmatched.
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_facts"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Facts Works");
        token = new std::string(ws->sign_in_admin().access);
        accounts = new std::string(create_entity("fa_accounts", "id,name,arr\nA-1,Acme,100\nA-2,Globex,50\n"));
    }
    // Frees in the reverse order of creation, so the workspace goes before the engine it was built
    // on.
    static void TearDownTestSuite() {
        delete accounts;
        delete token;
        delete ws;
        delete engine;
    }

    // Uploads the CSV, then creates an entity over it with three columns: id as primary key, name
    // tagged primary_name, and arr tagged kpi. It waits for the workspace to go idle so the
    // entity's load has finished before callers query it. EXPECT rather than ASSERT lets a static
    // helper report failures; a reply without an id yields an empty string.
    static std::string create_entity(const std::string &object_name, const std::string &csv) {
        const auto file = ws->upload("foundry/filestore/", *token, object_name + ".csv", csv);
        EXPECT_EQ(file.status, 201) << file.body;
        const auto reply =
            ws->call("POST", "entity/", *token,
                     {{"object_name", object_name},
                      {"display_name", object_name},
                      {"source", {{"type", "USER"}, {"object_id", file.json()["id"]}}},
                      {"columns",
                       {entity_column("id", "STRING", {"id"}, true), entity_column("name", "STRING", {"primary_name"}),
                        entity_column("arr", "NUMBER", {"kpi"})}}});
        EXPECT_EQ(reply.status, 201) << reply.body;
        EXPECT_TRUE(ws->wait_for_idle(*token));
        return reply.json().value("id", "");
    }

    // A series made straight in the catalog, as the series API makes one: columns f1, f2, ... in order, the
    // first mapped to the accounts' key. Rows are written as they are meant (nulls, a row of no account).
    static std::string make_series(const std::string &object_name, const std::string &file_type,
                                   const std::string &aggregation, const std::vector<Column> &columns,
                                   const nlohmann::json &metadata, const std::string &entity = *accounts) {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // next_field is one past the last physical column, so three columns give 4 and a later
        // added column would be f4.
        const auto id = work.exec_params1("INSERT INTO data_objects (kind, object_name, next_field) VALUES ('series', "
                                          "$1, $2) RETURNING id::text",
                                          object_name, static_cast<int>(columns.size()) + 1)[0]
                            .as<std::string>();
        // exec_params1 throws unless exactly one row comes back, so the target entity must have
        // exactly one primary-key column.
        const auto key = work.exec_params1("SELECT id::text FROM object_columns WHERE object_id = $1::uuid AND "
                                           "is_primary_key",
                                           entity)[0]
                             .as<std::string>();
        // The mapping pairs the entity's key column id with the series' first column name; this is
        // why every caller puts the record column first.
        const nlohmann::json mapping = {{{"entity_column", key}, {"source_column", columns[0].name}}};
        work.exec_params0("INSERT INTO series (id, display_name, source_file_type, aggregation_type, metadata, "
                          "entity_id, entity_mapping) VALUES ($1::uuid, $2, $3, $4, $5::jsonb, $6::uuid, $7::jsonb)",
                          id, object_name, file_type, aggregation, metadata.dump(), entity, mapping.dump());
        std::vector<foundry::ColumnSpec> specs;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            foundry::ColumnSpec spec;
            spec.physical = "f" + std::to_string(i + 1);
            spec.name = spec.display_name = columns[i].name;
            spec.data_type = columns[i].type;
            // Only DATE columns get a format; the load helper writes real date literals, so this
            // format only describes the column.
            if (spec.data_type == "DATE") {
                spec.date_format = "YYYY-MM-DD";
            }
            // A non-null formula is what marks a column as calculated; its blocks are stored as
            // given and evaluated later by the refresh.
            spec.is_calculated_field = !columns[i].formula.is_null();
            if (spec.is_calculated_field) {
                spec.expression_blocks = columns[i].formula;
            }
            foundry::insert_column(work, id, spec, static_cast<int>(i));
            specs.push_back(std::move(spec));
        }
        // The table is created only after every column spec exists, from the same specs, so
        // catalog and table agree on f1..fN.
        foundry::create_series_table(work, object_name, specs);
        // One transaction covers the catalog rows, the columns and the table, so a failure leaves
        // none of them behind.
        work.commit();
        return id;
    }

    // Appends rows as one load, unmatched as a load leaves rows it cannot match: `values` is a VALUES list of
    // the columns in order, the second being the primary date.
    static void load(const std::string &id, const std::string &object_name, int columns, const std::string &values) {
        // For 3 columns this builds "f1, f2, f3", used both as the insert list and as the alias
        // list of the VALUES.
        std::string names;
        for (int i = 1; i <= columns; ++i) {
            names += (i == 1 ? "f" : ", f") + std::to_string(i);
        }
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // Each call opens a new append load and stamps its id on every row written, which is how a
        // refresh can tell these rows from ones it already folded into the facts.
        const auto load = work.exec_params1("INSERT INTO object_loads (object_id, kind) VALUES ($1::uuid, 'append') "
                                            "RETURNING id",
                                            id)[0]
                              .as<long long>();
        // _date is copied from f2, so the second value of each tuple must be the primary date. The
        // `values` text goes into the SQL as is, and _record is not written, so the rows start
        // unmatched.
        work.exec("INSERT INTO data." + object_name + " (" + names + ", _load_id, _date) SELECT v.*, " +
                  std::to_string(load) + ", v.f2 FROM (VALUES " + values + ") AS v (" + names + ")");
        // Marks the facts stale. The first test sees the flag back at false once a refresh has
        // run.
        work.exec_params0("UPDATE series SET facts_stale = true WHERE id = $1::uuid", id);
        work.commit();
    }

    // Runs the refresh of a series ("Refresh insights"); its result.
    static nlohmann::json refresh(const std::string &id) {
        // Queues the refresh, then polls the job row in the control database every 50 ms, up to
        // 600 times (about 30 seconds), until it is done or in error.
        const auto queued = ws->call("POST", "foundry/pipeline/foundry/" + id + "/refresh", *token);
        EXPECT_EQ(queued.status, 200) << queued.body;
        const auto job = queued.json().value("task_id", "");
        auto control = TestCluster::shared().connect(engine->control_database());
        for (int i = 0; i < 600; ++i) {
            pqxx::nontransaction read(*control);
            const auto row = read.exec_params1(
                "SELECT status, coalesce(result::text, 'null'), coalesce(error, '') FROM jobs WHERE id = $1::uuid",
                job);
            const auto status = row[0].as<std::string>();
            if (status == "done" || status == "error") {
                // An error status still returns its result after failing the expectation with the
                // job's error text, so callers can go on inspecting it.
                EXPECT_EQ(status, "done") << row[2].as<std::string>();
                return nlohmann::json::parse(row[1].as<std::string>());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Only reached after the polls run out; callers then get JSON null.
        ADD_FAILURE() << "the refresh did not end";
        return nullptr;
    }

    // Runs a query that must give exactly one row (exec1 throws otherwise) and returns its first
    // field as text, with SQL NULL shown as "NULL". Statements run through it end with RETURNING 1
    // so they give that one row; the nontransaction commits each statement on its own.
    static std::string cell(const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction read(*connection);
        const auto value = read.exec1(sql)[0];
        return value.is_null() ? "NULL" : value.as<std::string>();
    }

    // The facts of one measure as lines "<grain> <period> <record>: n sum count min max last" ('-' for none).
    static std::string facts_lines(const std::string &object_name, const std::string &where, int measure = 1) {
        // The measure number picks the column set, so measure 2 reads sum_2, count_2 and so on.
        const auto k = std::to_string(measure);
        // nullif makes the all-records rows, whose record is '', print an empty record, and
        // format's %s prints any NULL as empty text: "M 2025-01-01 A-2: 1  0   " is one row with a
        // null value, so its sum, min, max and last are empty and its count is 0. Rows are ordered
        // by grain, period, then record, so '' comes before A-1 and no newline follows the last
        // row.
        return cell("SELECT string_agg(format('%s %s %s: %s %s %s %s %s %s', grain, period, nullif(record, ''), n, "
                    "sum_" +
                    k + ", count_" + k + ", min_" + k + ", max_" + k + ", last_" + k +
                    "), E'\\n' ORDER BY grain, period, record) FROM facts." + object_name + " WHERE " + where);
    }

    static HttpReply get(const std::string &relative) { return ws->call("GET", relative, *token); }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
    static std::string *accounts;
};

EngineProcess *FactsTest::engine = nullptr;
TestWorkspace *FactsTest::ws = nullptr;
std::string *FactsTest::token = nullptr;
std::string *FactsTest::accounts = nullptr;

// The date is the second column so that load's copy of f2 into _date is the primary date; the
// account is first so make_series maps it to the key.
const std::vector<Column> kUsageColumns = {{"account", "STRING"}, {"day", "DATE"}, {"minutes", "NUMBER"}};
const nlohmann::json kUsageRoles = {
    {"id_column", "account"}, {"primary_date_column", "day"}, {"measure_column", {"minutes"}}};

// Two weeks across a month end, two records, a missing value, two events on one day, one row of no record.
const std::string kEvents = "('A-1', DATE '2025-01-27', 10), ('A-1', DATE '2025-01-27', 20), "
                            "('A-1', DATE '2025-01-31', 5), ('A-1', DATE '2025-02-03', 7), "
                            "('A-2', DATE '2025-01-30', NULL), ('A-2', DATE '2025-02-02', 4), "
                            "('A-9', DATE '2025-01-28', 100)";

// An event series holds one row per event, and the refresh folds them into day (D), week (W) and
// month (M) facts.
TEST_F(FactsTest, TheRefreshBuildsTheDayWeekAndMonthFactsOfEventAndAggregatedSeries) {
    const auto logins = make_series("fa_logins", "METRIC", "event", kUsageColumns, kUsageRoles);
    load(logins, "fa_logins", 3, kEvents);
    const auto result = refresh(logins);
    // A first refresh runs all six steps in this order and builds the facts in full.
    EXPECT_EQ(result["steps"], nlohmann::json({"count", "calculated", "mapping", "sentiment", "facts", "version"}));
    EXPECT_EQ(result["facts"]["mode"], "full");
    // All 7 rows are counted and the A-9 row is the 1 unmatched; the refresh clears the stale flag
    // and stamps the build time.
    EXPECT_EQ(cell("SELECT row_count || ' ' || unmatched_count || ' ' || facts_stale || ' ' || (facts_built_at IS NOT "
                   "NULL) FROM series WHERE id = '" +
                   logins + "'"),
              "7 1 false true");

    // The last value of a period is its latest row's: the second event of the 27th, the 31st in that week, and
    // on the all-records rows the records' last values added up. A-9 matches no account and is left out.
    EXPECT_EQ(facts_lines("fa_logins", "grain <> 'D' OR period = '2025-01-27'"), "D 2025-01-27 : 2 30 2 10 20 20\n"
                                                                                 "D 2025-01-27 A-1: 2 30 2 10 20 20\n"
                                                                                 "M 2025-01-01 : 4 35 3 5 20 5\n"
                                                                                 "M 2025-01-01 A-1: 3 35 3 5 20 5\n"
                                                                                 "M 2025-01-01 A-2: 1  0   \n"
                                                                                 "M 2025-02-01 : 2 11 2 4 7 11\n"
                                                                                 "M 2025-02-01 A-1: 1 7 1 7 7 7\n"
                                                                                 "M 2025-02-01 A-2: 1 4 1 4 4 4\n"
                                                                                 "W 2025-01-27 : 5 39 4 4 20 9\n"
                                                                                 "W 2025-01-27 A-1: 3 35 3 5 20 5\n"
                                                                                 "W 2025-01-27 A-2: 2 4 1 4 4 4\n"
                                                                                 "W 2025-02-03 : 1 7 1 7 7 7\n"
                                                                                 "W 2025-02-03 A-1: 1 7 1 7 7 7");
    // 10 day rows: A-1 on 3 days and A-2 on 2 give 5 per-record rows, and the 5 distinct days
    // together give 5 all-records rows. A-2's day holding only a NULL still counts.
    EXPECT_EQ(cell("SELECT count(*) FROM facts.fa_logins WHERE grain = 'D'"), "10");

    // An aggregated series' values are taken as given: a monthly row is that month's value.
    const auto usage = make_series(
        "fa_usage", "METRIC", "aggregated",
        {{"account", "STRING"}, {"month", "DATE"}, {"logins", "NUMBER"}, {"seats", "NUMBER"}},
        {{"id_column", "account"}, {"primary_date_column", "month"}, {"measure_column", {"logins", "seats"}}});
    load(usage, "fa_usage", 4,
         "('A-1', DATE '2025-01-01', 120, 14), ('A-1', DATE '2025-02-01', 134, 15), ('A-2', DATE '2025-01-01', 48, 6)");
    refresh(usage);
    const auto seats = cell("SELECT id FROM object_columns WHERE object_id = '" + usage + "' AND name = 'seats'");
    // A measure is chosen by its column id, not its name; the same id comes back as the key in
    // measures and values.
    const auto monthly = get("foundry/" + usage + "/facts?grain=M&measure=" + seats + "&from=2025-01-01&to=2026-12-01");
    ASSERT_EQ(monthly.status, 200) << monthly.body;
    EXPECT_EQ(monthly.json()["measures"], nlohmann::json::parse(R"([{"key": ")" + seats + R"(", "name": "seats"}])"));
    // January seats: 14 + 6 = 20 over 2 rows, mean 10. Last is again the sum of each record's last
    // (14 + 6). The response has only all-records rows, with record "".
    EXPECT_EQ(monthly.json()["rows"], nlohmann::json::parse(R"([
        {"period": "2025-01-01", "record": "", "n": 2,
         "values": {")" + seats + R"(": {"sum": 20, "count": 2, "min": 6, "max": 14, "last": 20, "mean": 10}}},
        {"period": "2025-02-01", "record": "", "n": 1,
         "values": {")" + seats + R"(": {"sum": 15, "count": 1, "min": 15, "max": 15, "last": 15, "mean": 15}}}])"));
    // A refresh has just run, so the facts read as current.
    EXPECT_EQ(monthly.json()["stale"], false);

    // The readers the cards will call: one record, every measure, weekly (the 1st of January is a Wednesday).
    auto connection = ws->connect();
    pqxx::read_transaction read(*connection);
    const auto facts = foundry::facts_of(read, usage);
    // Each reader returns the facts of one record: 2025-01-01 falls in the week of 2024-12-30, and
    // 2025-02-01, a Saturday, in the week of 2025-01-27. That week's logins sum is 134 and its
    // seats mean is 15.
    const auto weeks = foundry::record_facts(read, facts, "A-1", foundry::Grain::Week, {"2024-12-30", "2025-12-31"});
    ASSERT_EQ(weeks.size(), 2U);
    EXPECT_EQ(weeks[0].period, "2024-12-30");
    EXPECT_EQ(weeks[1].period, "2025-01-27");
    EXPECT_EQ(weeks[1].values[0].sum, 134);
    EXPECT_EQ(weeks[1].values[1].mean(), 15);
    // With an empty start and an end of 2025-01-31 only January comes back, and the logins add up
    // over the records: 120 + 48 = 168.
    const auto logins_total =
        foundry::measure_over_records(read, facts, facts.measures[0].key, foundry::Grain::Month, {"", "2025-01-31"});
    ASSERT_EQ(logins_total.size(), 1U);
    EXPECT_EQ(logins_total[0].values[0].sum, 168);

    // Refusals say what to send.
    EXPECT_EQ(get("foundry/" + usage + "/facts?grain=Y").status, 400);
    EXPECT_EQ(get("foundry/" + usage + "/facts?from=2025-02-30").status, 400);
    EXPECT_EQ(get("foundry/" + usage + "/facts?measure=nope").status, 400);
    EXPECT_EQ(get("foundry/00000000-0000-0000-0000-000000000000/facts").status, 404);
}

// Checks that growing the facts in place, after appends, a formula change and a rematch, gives
// exactly the table a full rebuild gives.
TEST_F(FactsTest, FactsAddedToAfterAppendsAndChangesEqualARebuild) {
    auto columns = kUsageColumns;
    // A calculated measure whose values the refresh computes; a later formula change must reach
    // the facts of old rows too.
    columns.push_back({"weighted", "NUMBER", formula_blocks("[minutes] * 2")});
    auto roles = kUsageRoles;
    roles["measure_column"] = {"minutes", "weighted"};
    const auto id = make_series("fa_growing", "METRIC", "event", columns, roles);
    // A-3 is not an account yet, so its row stays unmatched and out of the facts until the
    // accounts gain it.
    load(id, "fa_growing", 3, kEvents + ", ('A-3', DATE '2025-01-29', 8)");
    refresh(id);
    // More events on a day the facts hold, a new month, and a formula whose values change on every row.
    load(id, "fa_growing", 3,
         "('A-1', DATE '2025-01-31', 6), ('A-2', DATE '2025-03-02', 1), ('A-3', DATE '2025-03-03', 2)");
    // The new formula's blocks are written straight into the catalog; the next refresh recomputes
    // the column on every row.
    cell("UPDATE object_columns SET expression_blocks = '" + formula_blocks("[minutes] * 3").dump() +
         "'::jsonb WHERE object_id = '" + id + "' AND name = 'weighted' RETURNING 1");
    const auto appended = refresh(id);
    // Appended rows and a changed formula still give an incremental build, and the one calculated
    // column is computed again.
    EXPECT_EQ(appended["facts"]["mode"], "incremental") << appended;
    EXPECT_EQ(appended["calculated"]["computed"], 1);

    // A new account: its refresh matches the series' older rows to it again, and their facts follow.
    cell("INSERT INTO data.fa_accounts (f1, f2, f3, _load_id) VALUES ('A-3', 'Initech', 10, 1) RETURNING 1");
    const auto queued = ws->call("POST", "foundry/pipeline/entity/" + *accounts + "/refresh", *token);
    ASSERT_EQ(queued.status, 200) << queued.body;
    ASSERT_TRUE(ws->wait_for_idle(*token));
    auto control = TestCluster::shared().connect(engine->control_database());
    // The entity job's result lists the series jobs it started; the join picks out the one for
    // this series to read its result.
    const auto matched = nlohmann::json::parse(
        pqxx::nontransaction(*control)
            .exec_params1("SELECT s.result::text FROM jobs e JOIN jobs s ON s.id::text = ANY (SELECT "
                          "jsonb_array_elements_text(e.result -> 'series')) WHERE e.id = $1::uuid AND s.object_id = $2",
                          queued.json()["task_id"].get<std::string>(), id)[0]
            .as<std::string>());
    // The entity's refresh runs no count or calculated step on the series, only the remapping and
    // what follows from it.
    EXPECT_EQ(matched["steps"], nlohmann::json({"mapping", "sentiment", "facts", "version"}));
    // The two A-3 rows, January 29 and March 3, are the ones that gain a record.
    EXPECT_EQ(matched["mapping"], nlohmann::json({{"rows", "unmatched"}, {"changed", 2}}));
    EXPECT_EQ(matched["facts"]["mode"], "incremental");

    auto connection = ws->connect();
    {
        pqxx::work work(*connection);
        // Keeps a copy of the facts grown incrementally, then forces a full rebuild (the true
        // argument) so the two can be compared.
        work.exec0("CREATE TABLE fa_growing_added AS SELECT * FROM facts.fa_growing");
        EXPECT_EQ(foundry::build_facts(work, id, true)["mode"], "full");
        work.commit();
    }
    // The symmetric difference of the two tables is empty, so the incrementally grown facts equal
    // the rebuilt ones row for row.
    EXPECT_EQ(cell("SELECT count(*) FROM ((TABLE fa_growing_added EXCEPT TABLE facts.fa_growing) UNION ALL (TABLE "
                   "facts.fa_growing EXCEPT TABLE fa_growing_added)) d"),
              "0");
    EXPECT_EQ(facts_lines("fa_growing", "record = 'A-3' AND grain = 'M'"),
              "M 2025-01-01 A-3: 1 8 1 8 8 8\nM 2025-03-01 A-3: 1 2 1 2 2 2");
    // The week grows to 7 rows: the 5 before, plus A-1's appended 6 on the 31st, plus A-3's 8, so
    // sum = 39 + 6 + 8 = 53. A-1's last is now the later 6, so last = 6 + 4 + 8 = 18.
    EXPECT_EQ(facts_lines("fa_growing", "record = '' AND grain = 'W' AND period = '2025-01-27'"),
              "W 2025-01-27 : 7 53 6 4 20 18");
    // The weighted measure is three times each figure (159, 12, 60, 54), so the new formula
    // reached the rows built before it changed.
    EXPECT_EQ(facts_lines("fa_growing", "record = '' AND grain = 'W' AND period = '2025-01-27'", 2),
              "W 2025-01-27 : 7 159 6 12 60 54");
    // Nothing new: the facts are current.
    pqxx::work work(*connection);
    // With no new load and no change, a build without force does nothing and reports current.
    EXPECT_EQ(foundry::build_facts(work, id)["mode"], "current");
}

TEST_F(FactsTest, ARollupOverASeriesIsComputedAgainAfterTheSeriesRefresh) {
    // A separate entity keeps the rollup column off the accounts shared by the other tests.
    const auto parents = create_entity("fa_parents", "id,name,arr\nA-1,Acme,100\nA-2,Globex,50\n");
    const auto id = make_series("fa_rolled", "METRIC", "event", kUsageColumns, kUsageRoles, parents);
    load(id, "fa_rolled", 3, "('A-1', DATE '2025-01-27', 10)");
    refresh(id);
    auto entity = get("entity/" + parents + "/").json();
    auto columns = entity["columns"];
    // A ROLLUP column sums the series' minutes column along a path of that one series; it is added
    // through a PUT of the entity's own columns plus the new one.
    columns.push_back(
        {{"name", "minutes_total"},
         {"display_name", "minutes_total"},
         {"data_type", "NUMBER"},
         {"is_calculated_field", true},
         {"expression_blocks",
          {{{"type", "ROLLUP"},
            {"value",
             {{"agg", "SUM"},
              {"column", cell("SELECT id FROM object_columns WHERE object_id = '" + id + "' AND name = 'minutes'")},
              {"path", {id}},
              {"label", "SUM(minutes)"}}}}}}});
    entity["columns"] = columns;
    ASSERT_EQ(ws->call("PUT", "entity/" + parents + "/", *token, entity).status, 200);
    ASSERT_TRUE(ws->wait_for_idle(*token));
    // The new column becomes f4, after the entity's three, and holds A-1's 10.
    EXPECT_EQ(cell("SELECT f4::text FROM data.fa_parents WHERE f1 = 'A-1'"), "10");

    // New rows: the series' refresh has the entity's rollup computed again, and stops there.
    load(id, "fa_rolled", 3, "('A-1', DATE '2025-01-28', 5)");
    // A refresh of a series an entity rolls up starts one linked job that computes the rollup
    // again, so A-1 goes from 10 to 15.
    const auto result = refresh(id);
    ASSERT_EQ(result["linked"].size(), 1U) << result;
    ASSERT_TRUE(ws->wait_for_idle(*token));
    EXPECT_EQ(cell("SELECT f4::text FROM data.fa_parents WHERE f1 = 'A-1'"), "15");
    auto control = TestCluster::shared().connect(engine->control_database());
    const auto linked = nlohmann::json::parse(pqxx::nontransaction(*control)
                                                  .exec_params1("SELECT result::text FROM jobs WHERE id = $1::uuid",
                                                                result["linked"][0].get<std::string>())[0]
                                                  .as<std::string>());
    EXPECT_EQ(linked["series"], nlohmann::json::array()); // the series that led here is not refreshed again
}

// Outcome series keep each matched row as an event as well as in facts; textual series get a
// sentiment score per row.
TEST_F(FactsTest, OutcomeSeriesKeepTheirEventsAndTextSeriesTheirSentiment) {
    const auto renewals = make_series(
        "fa_renewals", "OUTCOME", "event",
        {{"account", "STRING"}, {"closed", "DATE"}, {"status", "STRING"}, {"kind", "STRING"}, {"amount", "NUMBER"}},
        {{"id_column", "account"},
         {"primary_date_column", "closed"},
         {"status_column", "status"},
         {"type_column", "kind"},
         {"currency_column", {"amount"}}});
    // A-9 matches no account, so its row leaves no event.
    load(renewals, "fa_renewals", 5,
         "('A-1', DATE '2025-03-31', 'Renewed', 'Renewal', 24000), ('A-2', DATE '2025-03-31', 'Churned', 'Renewal', "
         "8000), ('A-9', DATE '2025-03-31', 'Renewed', 'Upsell', 1)");
    refresh(renewals);
    // Only matched rows become events. With no stage column, stage is null and shows as '-'.
    EXPECT_EQ(cell("SELECT string_agg(concat_ws(' ', record, date, status, coalesce(stage, '-'), type, amount), '; ' "
                   "ORDER BY record) FROM events.fa_renewals"),
              "A-1 2025-03-31 Renewed - Renewal 24000; A-2 2025-03-31 Churned - Renewal 8000");
    // The currency column is the measure: 24000 + 8000 = 32000 over 2 events, and the last is the
    // sum of both records' lasts.
    EXPECT_EQ(facts_lines("fa_renewals", "record = '' AND grain = 'M'"), "M 2025-03-01 : 2 32000 2 8000 24000 32000");

    const auto tickets =
        make_series("fa_tickets", "TEXTUAL", "event",
                    {{"account", "STRING"}, {"opened", "DATE"}, {"subject", "STRING"}, {"body", "STRING"}},
                    {{"id_column", "account"},
                     {"primary_date_column", "opened"},
                     {"subject_column", "subject"},
                     {"text_column", "body"}});
    load(tickets, "fa_tickets", 4,
         "('A-1', DATE '2025-02-03', 'Export failing', 'The CSV export times out'), ('A-2', DATE '2025-02-05', "
         "'Thanks', 'Great support, very helpful'), ('A-1', DATE '2025-02-06', '', NULL)");
    {
        // A refresh scores so many rows at most and leaves the rest to the next.
        auto connection = ws->connect();
        pqxx::work work(*connection);
        const auto scorer = foundry::sentiment_scorer();
        // With a limit of 2, two of the three rows are scored and one is left for the next run.
        const auto first = foundry::score_series_sentiment(work, tickets, *scorer, 2);
        EXPECT_EQ(first["scored"], 2);
        EXPECT_EQ(first["left"], 1);
        work.commit();
    }
    // The refresh scores what the limited run left, so nothing is left after it.
    const auto result = refresh(tickets);
    EXPECT_EQ(result["sentiment"]["left"], 0);
    // In row order: the failing export reads negative, the thanks positive, and the row with an
    // empty subject and null body gets no score.
    EXPECT_EQ(cell("SELECT string_agg(coalesce(sign(_sentiment)::text, 'none'), ' ' ORDER BY _row) FROM "
                   "data.fa_tickets"),
              "-1 1 none");
    // On a textual series the sentiment column becomes the first fact measure.
    EXPECT_EQ(cell("SELECT fact_measures -> 0 ->> 'key' FROM series WHERE id = '" + tickets + "'"), "_sentiment");
    // n counts all 3 rows but count_1 only the 2 scored ones; the positive score outweighs the
    // negative, so the sum is above 0.
    EXPECT_EQ(cell("SELECT n || ' ' || count_1 || ' ' || (sum_1 > 0) FROM facts.fa_tickets WHERE record = '' AND "
                   "grain = 'M'"),
              "3 2 true");
}

TEST_F(FactsTest, SnapshotsBecomeAHiddenSeriesWithFactsThatGoesWithItsEntity) {
    const auto entity = create_entity("fa_snapped", "id,name,arr\nA-1,Acme,100\nA-2,Globex,50\n");
    // Snapshots written before they were kept as a series, with a column the entity has since lost.
    cell("CREATE TABLE history.fa_snapped (_snapshot_on date NOT NULL, f1 text, f2 text, f3 numeric, f9 text); "
         "INSERT INTO history.fa_snapped VALUES ('2024-12-01', 'A-1', 'Acme', 90, 'old') RETURNING 1");
    cell("UPDATE entities SET is_snapshot_enabled = true, snapshot_frequency = 'MONTHLY' WHERE id = '" + entity +
         "' RETURNING 1");
    // The current month's start, which monthly snapshots use as their period.
    const auto period = cell("SELECT date_trunc('month', current_date)::date::text");
    std::string series;
    {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // One entity has snapshots due; the second write for the same period must replace its
        // rows, not add to them.
        EXPECT_EQ(foundry::write_due_snapshots(work), 1);
        // A second copy of the same period replaces the first.
        series = foundry::write_snapshot(work, foundry::load_entity(work, entity), period);
        work.commit();
    }
    // Snapshots live in a hidden series named after the entity, with a SNAPSHOT source, whose
    // monthly rows are taken as aggregated values.
    EXPECT_EQ(cell("SELECT o.object_name || ' ' || s.is_hidden || ' ' || (s.source ->> 'type') || ' ' || "
                   "s.source_file_type || ' ' || s.aggregation_type FROM series s JOIN data_objects o ON o.id = s.id "
                   "WHERE s.id = '" +
                   series + "'"),
              "fa_snapped_snapshots true SNAPSHOT METRIC aggregated");
    // The old history table is gone once its rows have moved into the series.
    EXPECT_EQ(cell("SELECT to_regclass('history.fa_snapped')"), "NULL");
    // The snapshot date column comes first, then the entity's columns, and the lost f9 keeps its
    // data under a name that says so.
    EXPECT_EQ(cell("SELECT string_agg(display_name, ', ' ORDER BY position) FROM object_columns WHERE object_id = '" +
                   series + "'"),
              "Snapshot date, id, name, arr, Removed column f9");
    // arr, the kpi-tagged column, is the only measure.
    EXPECT_EQ(cell("SELECT metadata ->> 'measure_column' FROM series WHERE id = '" + series + "'"), "[\"arr\"]");
    // The December row from the old table is kept, and the current period holds one row per record
    // even though it was written twice.
    EXPECT_EQ(cell("SELECT string_agg(_date || ' ' || _record, ', ' ORDER BY _date, _record) FROM "
                   "data.fa_snapped_snapshots"),
              "2024-12-01 A-1, " + period + " A-1, " + period + " A-2");

    refresh(series);
    // December holds the 90 carried over; the current month adds 100 + 50 = 150.
    EXPECT_EQ(facts_lines("fa_snapped_snapshots", "record = '' AND grain = 'M'"),
              "M 2024-12-01 : 1 90 1 90 90 90\nM " + period + " : 2 150 2 50 100 150");

    // The snapshot series never blocks its entity's delete, and goes with it.
    const auto deleted = ws->call("DELETE", "entity/" + entity + "/", *token);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(cell("SELECT count(*) FROM data_objects WHERE id = '" + series + "'"), "0");
    EXPECT_EQ(
        cell("SELECT concat(to_regclass('data.fa_snapped_snapshots'), to_regclass('facts.fa_snapped_snapshots'))"), "");
}

} // namespace
} // namespace vantlock::api::testing
