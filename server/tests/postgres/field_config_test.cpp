// A field's settings (direction, importance, driver) read and changed one at a time, and the directions the
// server infers from the fields' names and data. The entity's catalog rows and data table are written here
// directly, as an entity load leaves them.
#include "modules/relevancy/field_directions.hpp"
#include "support/test_workspace.hpp"

#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

struct TestField {
    std::string name;
    std::string data_type;
    std::string sql_type;
    bool key = false;
};

class FieldConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_fields"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Field Works");
        token = new std::string(ws->sign_in_admin().access);
    }
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // An entity named `object_name` with `fields` (f1, f2, ... in order) and a data table holding `rows`
    // (SQL value lists); answers the object id and the column ids by field name.
    static std::pair<std::string, std::map<std::string, std::string>>
    make_entity(const std::string &object_name, const std::vector<TestField> &fields,
                const std::vector<std::string> &rows) {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        const auto object = work.exec_params1("INSERT INTO data_objects (kind, object_name, next_field) "
                                              "VALUES ('entity', $1, $2) RETURNING id::text",
                                              object_name, static_cast<int>(fields.size()) + 1)[0]
                                .as<std::string>();
        work.exec_params0("INSERT INTO entities (id, display_name) VALUES ($1::uuid, $2)", object, object_name);
        std::map<std::string, std::string> ids;
        std::string columns;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto physical = "f" + std::to_string(i + 1);
            ids[fields[i].name] =
                work.exec_params1(
                        "INSERT INTO object_columns (object_id, position, physical, name, display_name, "
                        "data_type, is_primary_key, tags) VALUES ($1::uuid, $2, $3, $4, $4, $5, $6, $7::jsonb) "
                        "RETURNING id::text",
                        object, static_cast<int>(i), physical, fields[i].name, fields[i].data_type, fields[i].key,
                        fields[i].key ? R"(["primary_key"])" : "[]")[0]
                    .as<std::string>();
            columns += physical + " " + fields[i].sql_type + ", ";
        }
        const auto table = "data." + work.quote_name(object_name);
        work.exec0("CREATE TABLE " + table + " (" + columns + "_load_id bigint, _loaded_at timestamptz)");
        for (const auto &row : rows) {
            work.exec0("INSERT INTO " + table + " VALUES (" + row + ", 1, now())");
        }
        work.commit();
        return {object, ids};
    }

    static HttpReply patch(const std::string &field, const nlohmann::json &body, const std::string &as = *token) {
        return ws->call("PATCH", "relevancy/fields/" + field + "/config", as, body);
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *FieldConfigTest::engine = nullptr;
TestWorkspace *FieldConfigTest::ws = nullptr;
std::string *FieldConfigTest::token = nullptr;

// Each PATCH must change just the setting it names, and each bad body must be refused with nothing
// changed.
TEST_F(FieldConfigTest, EachSettingChangesAloneAndBadBodiesChangeNothing) {
    // Fields are numbered in the order given, so account_id is f1 and Logins is f2.
    const auto [object, ids] =
        make_entity("config_accounts", {{"account_id", "STRING", "text", true}, {"Logins", "NUMBER", "numeric"}},
                    {"'a1', 10", "'a2', 20"});
    const auto field = ids.at("Logins");
    const auto path = "relevancy/fields/" + field + "/config";
    // A fresh numeric field has no score, importance or direction and is not a driver, so
    // direction_source starts as none.
    auto expected =
        nlohmann::json{{"field_name", "Logins"},     {"relevancy_score", nullptr},    {"order", "NONE"},
                       {"direction_source", "none"}, {"inferred_direction", nullptr}, {"importance_score", nullptr},
                       {"is_driver", false}};
    EXPECT_EQ(ws->call("GET", path, *token).json(), expected);

    struct Change {
        nlohmann::json body;
        nlohmann::json changes;
    };
    // Each body sets one setting, and changes holds only the reply fields that setting should
    // move. BELL is accepted and answered as BELL_CURVE, and going back to NONE also resets
    // direction_source to none.
    const std::vector<Change> changes = {
        {{{"order", "HIGHER"}}, {{"order", "HIGHER"}, {"direction_source", "user"}}},
        {{{"order", "BELL"}}, {{"order", "BELL_CURVE"}, {"direction_source", "user"}}},
        {{{"order", "NONE"}}, {{"order", "NONE"}, {"direction_source", "none"}}},
        {{{"importance_score", 10}}, {{"importance_score", 10}}},
        {{{"importance_score", nullptr}}, {{"importance_score", nullptr}}},
        {{{"importance_score", 1}}, {{"importance_score", 1}}},
        {{{"is_driver", true}}, {{"is_driver", true}}},
    };
    // expected accumulates, so each reply must still carry every earlier change. After the last
    // step, order is back to NONE, importance is 1 and is_driver is true.
    for (const auto &change : changes) {
        expected.update(change.changes);
        const auto reply = patch(field, change.body);
        ASSERT_EQ(reply.status, 200) << change.body.dump() << ": " << reply.body;
        EXPECT_EQ(reply.json(), expected) << change.body.dump();
    }

    // The server must answer 400 with a message for an empty object, two settings at once, an
    // unknown key, an unknown direction, wrong value types, an importance of 0, 11 or 2.5, and an
    // array instead of an object.
    const std::vector<nlohmann::json> bad_bodies = {
        nlohmann::json::object(),
        {{"order", "HIGHER"}, {"is_driver", false}},
        {{"colour", "red"}},
        {{"order", "UP"}},
        {{"order", 1}},
        {{"importance_score", 0}},
        {{"importance_score", 11}},
        {{"importance_score", 2.5}},
        {{"importance_score", "5"}},
        {{"is_driver", "yes"}},
        nlohmann::json::array({{{"order", "LOWER"}}}),
    };
    for (const auto &body : bad_bodies) {
        const auto reply = patch(field, body);
        EXPECT_EQ(reply.status, 400) << body.dump() << ": " << reply.body;
        EXPECT_FALSE(reply.json().value("message", "").empty()) << body.dump();
    }
    // None of the refused bodies moved the field from the state the last successful change left.
    EXPECT_EQ(ws->call("GET", path, *token).json(), expected);

    // A well-formed id and a malformed one are answered alike, with 404 on GET and with code
    // field_missing on PATCH.
    for (const auto *unknown : {"00000000-0000-0000-0000-000000000000", "not-a-field"}) {
        const auto relative = "relevancy/fields/" + std::string(unknown) + "/config";
        EXPECT_EQ(ws->call("GET", relative, *token).status, 404) << unknown;
        const auto reply = patch(unknown, {{"is_driver", true}});
        EXPECT_EQ(reply.status, 404) << unknown;
        EXPECT_EQ(reply.json()["code"], "field_missing");
    }
}

// The FOUNDRY role with a view-only license is refused with code view_only, and the HOME role
// alone lacks ENTITY_EDIT. The full FOUNDRY seat succeeds, and the viewer may still read.
TEST_F(FieldConfigTest, OnlyAFullSeatAllowedToEditEntitiesChangesASetting) {
    const auto [object, ids] = make_entity("seat_accounts", {{"Seats", "NUMBER", "numeric"}}, {"1"});
    const auto field = ids.at("Seats");
    ws->add_user({.email = "foundry-viewer@example.com", .roles = {"FOUNDRY"}, .license = "VIEW_ONLY"});
    ws->add_user({.email = "home@example.com", .roles = {"HOME"}});
    ws->add_user({.email = "foundry@example.com", .roles = {"FOUNDRY"}});
    const auto viewer = ws->sign_in("foundry-viewer@example.com", "Passw0rd-long").access;
    const auto home = ws->sign_in("home@example.com", "Passw0rd-long").access;
    const auto editor = ws->sign_in("foundry@example.com", "Passw0rd-long").access;

    EXPECT_EQ(ws->call("GET", "relevancy/fields/" + field + "/config", viewer).status, 200);
    const auto as_viewer = patch(field, {{"is_driver", true}}, viewer);
    EXPECT_EQ(as_viewer.status, 403);
    EXPECT_EQ(as_viewer.json()["code"], "view_only");
    const auto as_home = patch(field, {{"is_driver", true}}, home);
    EXPECT_EQ(as_home.status, 403);
    EXPECT_EQ(as_home.json()["permission"], "ENTITY_EDIT");
    // Checked before the editor's PATCH, so the later true cannot have come from the two refused
    // attempts.
    EXPECT_EQ(ws->call("GET", "relevancy/fields/" + field + "/config", editor).json()["is_driver"], false);
    const auto as_editor = patch(field, {{"is_driver", true}}, editor);
    EXPECT_EQ(as_editor.status, 200) << as_editor.body;
    EXPECT_EQ(as_editor.json()["is_driver"], true);
}

// Inference runs directly on the catalog and data rows, and the results are read back through the
// config endpoint.
TEST_F(FieldConfigTest, DirectionsAreInferredFromTheNamesAndTheData) {
    const auto [object, ids] =
        make_entity("usage_accounts",
                    {{"account_id", "STRING", "text", true},
                     {"Churn risk", "NUMBER", "numeric"},
                     {"Monthly logins", "NUMBER", "numeric"},
                     {"Carrier count", "NUMBER", "numeric"},
                     {"Tier", "NUMBER", "numeric"},
                     {"Employees", "NUMBER", "numeric"},
                     {"Renewal", "DATE", "date"},
                     {"Region", "STRING", "text"}},
                    {"'a1', 0.2, 10, 3, 1, NULL, '2025-01-01', 'EU'", "'a2', 0.7, 40, 5, 1, 250, '2025-02-01', 'US'"});
    {
        // A stale inference is replaced, including by "nothing".
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // A direction is stored before inference runs. Tier holds 1 in both rows, so the run must
        // clear this to null rather than keep it.
        work.exec_params0("UPDATE object_columns SET inferred_direction = 'HIGHER' WHERE id = $1::uuid",
                          ids.at("Tier"));
        // infer_directions writes through the caller's transaction, so its results are visible to
        // the server only after the commit below.
        relevancy::infer_directions(work, object);
        work.commit();
    }
    // Churn risk, Monthly logins and Carrier count get LOWER, HIGHER and CONTEXT_DEPENDENT. The
    // key, the date and the text field get nothing, and neither does a numeric field without two
    // different values.
    const std::map<std::string, nlohmann::json> expected = {
        {"account_id", nullptr},
        {"Churn risk", "LOWER"},
        {"Monthly logins", "HIGHER"},
        {"Carrier count", "CONTEXT_DEPENDENT"},
        {"Tier", nullptr},      // the same value in every record
        {"Employees", nullptr}, // one value, and a blank
        {"Renewal", nullptr},
        {"Region", nullptr},
    };
    for (const auto &[name, direction] : expected) {
        const auto config = ws->call("GET", "relevancy/fields/" + ids.at(name) + "/config", *token).json();
        EXPECT_EQ(config["inferred_direction"], direction) << name;
        // direction_source is inferred exactly when an inference exists, and none otherwise.
        EXPECT_EQ(config["direction_source"], direction.is_null() ? "none" : "inferred") << name;
    }
    // A user's choice is shown as the user's, with the inference still beside it.
    const auto chosen = patch(ids.at("Churn risk"), {{"order", "HIGHER"}}).json();
    EXPECT_EQ(chosen["direction_source"], "user");
    EXPECT_EQ(chosen["inferred_direction"], "LOWER");
}

} // namespace
} // namespace vantlock::api::testing
