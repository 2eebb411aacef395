// Calculated columns on real tables: the refresh computes every formula after a create and again after an
// append, a formula that does not compile is refused with nothing saved, and one that stops working (a rollup
// whose lookup went away) is emptied with its reason while the others are computed.
#include "modules/foundry/text_summary.hpp"
#include "support/formula_blocks.hpp"
#include "support/test_workspace.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {
namespace {

// Builds one column in the shape the entity create and edit endpoints take. The name doubles as
// display_name, and only DATE columns get a YYYY-MM-DD date_format while the others send null.
nlohmann::json field_column(const std::string &name, const std::string &type, std::vector<std::string> tags = {},
                            bool key = false) {
    return {{"name", name},
            {"display_name", name},
            {"data_type", type},
            {"date_format", type == "DATE" ? nlohmann::json("YYYY-MM-DD") : nlohmann::json()},
            {"tags", std::move(tags)},
            {"is_primary_key", key},
            {"is_calculated_field", false},
            {"is_business_relevant", false},
            {"expression_blocks", nlohmann::json::array()},
            {"hyper_link", ""},
            {"order", "NONE"}};
}

// The same column, marked calculated and given the expression blocks; its values come from the
// refresh rather than the file.
nlohmann::json calculated_column(const std::string &name, const std::string &type, nlohmann::json blocks) {
    auto c = field_column(name, type);
    c["is_calculated_field"] = true;
    c["expression_blocks"] = std::move(blocks);
    return c;
}

// These are A-1's notes. The summary case compares against foundry::summarize_text of this same
// text, so the expected summary is not written out here.
const std::string kFormulaNotes =
    "Renewal call went well. The weather was nice today and we talked about holidays for a "
    "while. Budget for the renewal is approved by finance. Someone mentioned a new coffee "
    "machine in the office kitchen that nobody knows how to use. The renewal needs legal review "
    "of the budget terms before signing.";

// Three accounts. A-2 has zero seats, and A-3 has neither arr nor notes, so these rows give the
// zero-division and empty cases below.
const std::string kFormulaAccounts = "id,name,arr,seats,tier,renewal,notes\n"
                                     "A-1,Acme,1200.50,10,Enterprise,2024-12-25,\"" +
                                     kFormulaNotes +
                                     "\"\n"
                                     "A-2,Globex,800,0,SMB,2025-01-03,Short note.\n"
                                     "A-3,Initech,,5,Enterprise,2024-02-13,\n";

// Seven source columns. Calculated columns appended after them take positions 7 onward, which are
// physical f8 onward.
nlohmann::json fixture_columns() {
    return nlohmann::json::array({field_column("id", "STRING", {"id"}, true),
                                  field_column("name", "STRING", {"primary_name"}), field_column("arr", "NUMBER"),
                                  field_column("seats", "NUMBER"), field_column("tier", "STRING"),
                                  field_column("renewal", "DATE"), field_column("notes", "STRING")});
}

class FormulaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_formula"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Formula Works");
        token = new std::string(ws->sign_in_admin().access);
    }
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // Stages content as accounts.csv and returns its file id. It returns an empty string when the
    // upload fails, and the failed EXPECT reports why.
    static std::string upload(const std::string &content) {
        const auto reply = ws->upload("foundry/filestore/", *token, "accounts.csv", content);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("id", "");
    }

    // The create and edit body. Edits pass an empty file_id.
    static nlohmann::json body(const std::string &object_name, const std::string &file_id,
                               const nlohmann::json &columns) {
        return {{"object_name", object_name},
                {"display_name", object_name + " list"},
                {"entity_type", "account"},
                {"source", {{"type", "USER"}, {"object_id", file_id}}},
                {"columns", columns}};
    }

    static nlohmann::json get(const std::string &relative) {
        const auto reply = ws->call("GET", relative, *token);
        EXPECT_EQ(reply.status, 200) << relative << ": " << reply.body;
        return reply.json();
    }

    // Waits until no job of the workspace is queued or running.
    static void idle() { ASSERT_TRUE(ws->wait_for_idle(*token)); }

    // Reads one value as text. SQL NULL becomes the string NULL, which the to_regclass checks
    // compare against.
    static std::string cell(const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction read(*connection);
        const auto value = read.exec1(sql)[0];
        return value.is_null() ? "NULL" : value.as<std::string>();
    }

    // The values of a column of `table` record by record, "∅" for none.
    static std::string values(const std::string &table, int physical) {
        const auto column = "f" + std::to_string(physical);
        return cell("SELECT string_agg(coalesce(" + column + "::text, '∅'), '|' ORDER BY f1) FROM data." + table);
    }

    // Maps each entity field to the column of the same name in the CSV header, or to an empty name
    // when the file lacks it. The header is searched wrapped in commas so that id cannot match
    // inside a longer name.
    static HttpReply append(const std::string &id, const std::string &csv) {
        const auto header_line = csv.substr(0, csv.find('\n'));
        auto data = nlohmann::json::array();
        for (const auto &field : get("entity/" + id + "/load-data/")) {
            const auto name = field["selected"].get<std::string>();
            const bool in_file = ("," + header_line + ",").find("," + name + ",") != std::string::npos;
            data.push_back({{"id", field["id"]}, {"selected", in_file ? name : std::string()}});
        }
        return ws->call("POST", "entity/" + id + "/load-data/", *token,
                        {{"file_id", upload(csv)}, {"data", data}, {"discardFailedRows", false}});
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *FormulaTest::engine = nullptr;
TestWorkspace *FormulaTest::ws = nullptr;
std::string *FormulaTest::token = nullptr;

TEST_F(FormulaTest, TheRefreshComputesEveryFormulaAfterACreateAndAgainAfterAnAppend) {
    struct Case {
        std::string name;
        std::string type;
        nlohmann::json blocks;
        std::string expected; // A-1|A-2|A-3
    };
    // A literal built from SQL syntax. Stored as an INPUT block, it must come back verbatim in
    // every row, and the data table must keep its three rows.
    const std::string hostile = "'); DROP TABLE x; --";
    // Worked values: per_seat for A-1 is 1200.50 / 10 = 120.05, while A-2 divides by zero seats
    // and A-3 has no arr, so both are ∅. share divides 1200.50 and 800 by 2000.50 for 60.0 and
    // 40.0. COUNT in spread skips A-3's empty arr, giving 2. size reaches small for A-3 because
    // its arr comparisons are not true. uplift_gain reads the calculated uplift: 1320.55 − 1200.50
    // = 120.05.
    const std::vector<Case> cases = {
        {"per_seat", "NUMBER", formula_blocks("ROUND ( [arr] / [seats] , 2 )"), "120.05|∅|∅"},
        {"uplift", "NUMBER", formula_blocks("IF [tier] = 'Enterprise' THEN [arr] * 1.1 ELSE [arr]"), "1320.550|800|∅"},
        {"size", "STRING",
         formula_blocks("IF [arr] > 1000 AND [seats] > 5 THEN 'large' ELSE IF [arr] > 500 OR [seats] = 0 THEN "
                        "'medium' ELSE 'small'"),
         "large|medium|small"},
        {"share", "NUMBER", formula_blocks("ROUND ( [arr] * 100 / SUM ( [arr] ) , 1 )"), "60.0|40.0|∅"},
        {"spread", "STRING",
         formula_blocks("CONCAT ( COUNT ( [arr] ) , '/' , MIN ( [seats] ) , '-' , MAX ( [seats] ) , ' avg ' , ROUND "
                        "( AVG ( [seats] ) , 1 ) )"),
         "2/0-10 avg 5.0|2/0-10 avg 5.0|2/0-10 avg 5.0"},
        {"code", "STRING",
         formula_blocks("CONCAT ( UPPER ( LEFT ( [name] , 3 ) ) , '-' , RIGHT ( [id] , 3 ) , '-' , SUBSTR ( [tier] , 2 "
                        ", 4 ) , '-' , LOWER ( [tier] ) )"),
         "ACM-1-nte-enterprise|GLO-2-MB-smb|INI-3-nte-enterprise"},
        {"trimmed", "STRING", formula_blocks("TRIM ( CONCAT ( '  ' , [tier] , ' ' ) )"), "Enterprise|SMB|Enterprise"},
        {"labelled", "STRING", formula_blocks("DATA-LABEL ( [arr] , 'USD' )"), "1200.50 USD|800 USD|∅"},
        {"is_big", "STRING", formula_blocks("[arr] >= 1000"), "true|false|∅"},
        {"next_renewal", "DATE", formula_blocks("[renewal] + 365"), "2025-12-25|2026-01-03|2025-02-12"},
        {"days_left", "NUMBER", formula_blocks("[renewal] - SYSTEM_DATE"),
         cell("SELECT ('2024-12-25'::date - current_date) || '|' || ('2025-01-03'::date - current_date) || '|' || "
              "('2024-02-13'::date - current_date)")},
        {"uplift_gain", "NUMBER", formula_blocks("ROUND ( [uplift] - [arr] , 2 )"), "120.05|0.00|∅"},
        {"quoted", "STRING", nlohmann::json::array({{{"type", "INPUT"}, {"value", hostile}}}),
         hostile + "|" + hostile + "|" + hostile},
        {"summary", "STRING", formula_blocks("SUMMARIZE ( [notes] )"),
         foundry::summarize_text(kFormulaNotes) + "|Short note.|∅"},
    };
    auto columns = fixture_columns();
    for (const auto &c : cases) {
        columns.push_back(calculated_column(c.name, c.type, c.blocks));
    }
    const auto created = ws->call("POST", "entity/", *token, body("formulas", upload(kFormulaAccounts), columns));
    ASSERT_EQ(created.status, 201) << created.body;
    const auto id = created.json()["id"].get<std::string>();
    idle();

    // With seven fixture columns, the first formula is physical f8.
    const int first_formula = static_cast<int>(fixture_columns().size()) + 1; // physical f<n> follows the position
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(values("formulas", first_formula + static_cast<int>(i)), cases[i].expected) << cases[i].name;
    }
    EXPECT_EQ(cell("SELECT count(*) FROM data.formulas"), "3"); // the input stayed a value
    // A clean refresh leaves formula_error null on every column.
    for (const auto &c : get("entity/" + id + "/")["columns"]) {
        EXPECT_TRUE(c["formula_error"].is_null()) << c;
    }

    // An append recomputes what changed, the aggregates over the whole table included.
    ASSERT_EQ(append(id, "id,arr,seats\nA-2,2000,4\nA-4,100,1\n").status, 200);
    idle();
    // per_seat gives 2000 / 4 = 500.00 for A-2 and 100 / 1 = 100.00 for A-4.
    EXPECT_EQ(values("formulas", first_formula), "120.05|500.00|∅|100.00");
    // share is taken over the new total of 3300.50, so A-1 moves to 36.4 even though its own row
    // did not change.
    EXPECT_EQ(values("formulas", first_formula + 3), "36.4|60.6|∅|3.0");
    // A-4 has no tier, so uplift takes its ELSE branch and the gain is 0.00.
    EXPECT_EQ(values("formulas", first_formula + 11), "120.05|0.00|∅|0.00");

    // A summary is made again only when its text changes: a value put in its place stays until then.
    const auto summary = "f" + std::to_string(first_formula + static_cast<int>(cases.size()) - 1);
    // RETURNING 1 gives cell a row to read. The value is written straight to the data table,
    // outside any refresh.
    cell("UPDATE data.formulas SET " + summary + " = 'kept' WHERE f1 = 'A-1' RETURNING 1");
    // The notes are unchanged here, so this refresh must leave kept in place.
    ASSERT_EQ(ws->call("POST", "foundry/pipeline/entity/" + id + "/refresh", *token, nlohmann::json::object()).status,
              200);
    idle();
    EXPECT_EQ(cell("SELECT " + summary + " FROM data.formulas WHERE f1 = 'A-1'"), "kept");
    // Changing A-1's notes makes the summary be computed again, and the short new text comes back
    // unchanged.
    ASSERT_EQ(append(id, "id,notes\nA-1,Notes rewritten.\n").status, 200);
    idle();
    EXPECT_EQ(cell("SELECT " + summary + " FROM data.formulas WHERE f1 = 'A-1'"), "Notes rewritten.");
}

TEST_F(FormulaTest, AFormulaThatDoesNotCompileIsRefusedAndNothingIsSaved) {
    const auto file = upload(kFormulaAccounts);
    struct Case {
        std::string formula;
        std::string message;
    };
    // Each message names the 1-based block index and the block's text. In "( [arr] + 1 ) )", the
    // sixth block is the extra ")".
    const std::vector<Case> cases = {
        {"( [arr] + 1 ) )", "Block 6 \")\": no parenthesis is open here."},
        {"[name] * 2", "Block 2 \"*\": \"name\" is text, and arithmetic needs numbers (CONCAT joins text)."},
        {"ROUND ( [arr] )", "Block 1 \"ROUND\": takes 2 arguments, not 1."},
        {"[revenue] * 2", "Block 1 \"revenue\": there is no column \"revenue\" in this entity."},
    };
    // Errors are keyed by the column's index in the request. The calculated column follows the
    // seven fixture columns, so the key is columns.7.expression_blocks.
    const auto at = "columns." + std::to_string(fixture_columns().size()) + ".expression_blocks";
    for (const auto &c : cases) {
        auto columns = fixture_columns();
        columns.push_back(calculated_column("calc", "NUMBER", formula_blocks(c.formula)));
        const auto reply = ws->call("POST", "entity/", *token, body("refused", file, columns));
        ASSERT_EQ(reply.status, 400) << c.formula << ": " << reply.body;
        EXPECT_EQ(reply.json()["errors"].value(at, ""), c.message) << reply.body;
        // A refusal creates neither the data table nor the catalog row.
        EXPECT_EQ(cell("SELECT to_regclass('data.refused')"), "NULL");
        EXPECT_EQ(cell("SELECT count(*) FROM data_objects WHERE object_name = 'refused'"), "0");
    }

    // Two columns reading each other are refused together.
    auto columns = fixture_columns();
    columns.push_back(calculated_column("one", "NUMBER", formula_blocks("[two] + 1")));
    columns.push_back(calculated_column("two", "NUMBER", formula_blocks("[one] * 2")));
    const auto circle = ws->call("POST", "entity/", *token, body("refused", file, columns));
    ASSERT_EQ(circle.status, 400) << circle.body;
    // The cycle is reported once, on one at index 7, and the message traces the path around the
    // loop.
    EXPECT_EQ(circle.json()["errors"][at],
              "Block 1 \"two\": this column reads itself back (\"one\" → \"two\" → \"one\").");

    // An edit with a bad formula leaves the entity as it was.
    columns = fixture_columns();
    columns.push_back(calculated_column("calc", "NUMBER", formula_blocks("[arr] * 2")));
    const auto created = ws->call("POST", "entity/", *token, body("edited", file, columns));
    ASSERT_EQ(created.status, 201) << created.body;
    const auto id = created.json()["id"].get<std::string>();
    idle();
    auto stored = get("entity/" + id + "/")["columns"];
    // Index 7 is calc. Both its formula and its display name change, so the checks below show that
    // neither was kept.
    stored[7]["expression_blocks"] = formula_blocks("[arr] * ( 2");
    stored[7]["display_name"] = "Renamed";
    // A PUT with an empty file id edits the definition only.
    const auto edited = ws->call("PUT", "entity/" + id + "/", *token, body("edited", "", stored));
    ASSERT_EQ(edited.status, 400) << edited.body;
    EXPECT_EQ(edited.json()["errors"][at], "Block 3 \"(\": this parenthesis is never closed.");
    const auto after = get("entity/" + id + "/")["columns"][7];
    EXPECT_EQ(after["display_name"], "calc");
    EXPECT_EQ(after["expression_blocks"], formula_blocks("[arr] * 2"));
}

TEST_F(FormulaTest, AFormulaThatStopsWorkingIsEmptiedWithItsReasonWhileTheOthersAreComputed) {
    auto columns = fixture_columns();
    columns.push_back(calculated_column("doubled", "NUMBER", formula_blocks("[arr] * 2")));
    columns.push_back(calculated_column("linked_total", "NUMBER", formula_blocks("[seats] + 1")));
    columns.push_back(calculated_column("from_total", "NUMBER", formula_blocks("[linked_total] * 10")));
    // A product past the largest number the database holds: refused when the statement runs, not before.
    std::string huge = "[arr]";
    for (int i = 0; i < 14; ++i) {
        huge += " * '1e9999'";
    }
    columns.push_back(calculated_column("huge", "NUMBER", formula_blocks(huge)));
    const auto created = ws->call("POST", "entity/", *token, body("broken", upload(kFormulaAccounts), columns));
    ASSERT_EQ(created.status, 201) << created.body;
    const auto id = created.json()["id"].get<std::string>();
    idle();
    // f10 is from_total, (seats + 1) × 10, which gives 110, 10 and 60 for 10, 0 and 5 seats.
    ASSERT_EQ(values("broken", 10), "110|10|60");
    auto stored = get("entity/" + id + "/")["columns"];
    // stored is zero-based, so index 10 is huge, which is physical f11. The database's overflow
    // message is passed on after a fixed prefix.
    EXPECT_EQ(stored[10]["formula_error"], "The values could not be computed: value overflows numeric format.");
    EXPECT_EQ(values("broken", 11), "∅|∅|∅");
    EXPECT_EQ(values("broken", 8), "2401.00|1600|∅"); // computed alone once the statement of all was refused

    // The column's rollup went through a lookup that has since been removed.
    const nlohmann::json rollup = {
        {{"type", "ROLLUP"},
         {"value", {{"agg", "SUM"}, {"column", "amount"}, {"path", {"1"}}, {"label", "SUM(Deals › amount)"}}}}};
    auto connection = ws->connect();
    // The blocks are written straight to the catalog, past the create and edit checks that refuse
    // such a rollup further down.
    pqxx::nontransaction(*connection)
        .exec_params0("UPDATE object_columns SET expression_blocks = $2::jsonb WHERE object_id = $1::uuid AND name = "
                      "'linked_total'",
                      id, rollup.dump());
    ASSERT_EQ(ws->call("POST", "foundry/pipeline/entity/" + id + "/refresh", *token, nlohmann::json::object()).status,
              200);
    idle();
    stored = get("entity/" + id + "/")["columns"];
    // Index 8 is linked_total, whose rollup can no longer be followed.
    EXPECT_EQ(
        stored[8]["formula_error"],
        "Block 1 \"SUM(Deals › amount)\": This rollup follows a lookup that was removed; add the rollup again from the "
        "rollup picker.");
    // from_total reads linked_total, so it is emptied too, with a reason that names the
    // dependency. doubled, at index 7, keeps computing.
    EXPECT_EQ(stored[9]["formula_error"], "It reads \"linked_total\", which can't be computed.");
    EXPECT_TRUE(stored[7]["formula_error"].is_null());
    EXPECT_EQ(values("broken", 9), "∅|∅|∅");
    EXPECT_EQ(values("broken", 10), "∅|∅|∅");
    EXPECT_EQ(values("broken", 8), "2401.00|1600|∅");

    // Saved again unchanged, the entity is accepted (the refresh keeps telling why); a new such rollup is not.
    const auto kept = ws->call("PUT", "entity/" + id + "/", *token, body("broken", "", stored));
    EXPECT_EQ(kept.status, 200) << kept.body;
    // Putting the same rollup on doubled changes that column's saved blocks, so it counts as new
    // and is refused at columns.7.
    auto moved = stored;
    moved[7]["expression_blocks"] = rollup;
    const auto refused = ws->call("PUT", "entity/" + id + "/", *token, body("broken", "", moved));
    ASSERT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(
        refused.json()["errors"]["columns.7.expression_blocks"],
        "Block 1 \"SUM(Deals › amount)\": This rollup follows a lookup that was removed; add the rollup again from the "
        "rollup picker.");
}

} // namespace
} // namespace vantlock::api::testing
