// Lookups between entities and the hierarchy they form, on real tables: which links are refused, rollups of
// child records checked against values worked out by hand (through the preview and through the SQL a formula
// gets), record owners flowing down two levels, the relationship map, and lookups that form a cycle.
#include "http/api_error.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/formula_links.hpp"
#include "support/pg_cluster.hpp"
#include "support/test_workspace.hpp"

#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>
#include <thread>

// Named apart: unity builds put several test files into one translation unit.
namespace vantlock::api::testing::hierarchy {
namespace {

// Builds the column spec the entity endpoints take, filled with defaults: not calculated, not
// business relevant, no expression blocks, no link and no ordering. Only the name, type, tags,
// date format and primary-key flag vary. The name doubles as the display name, so lookup and map
// replies show the CSV header.
nlohmann::json column(const std::string &name, const std::string &type, std::vector<std::string> tags = {},
                      nlohmann::json format = nullptr, bool key = false) {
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

// A primary-key column: text, tagged "id". Lookups and the map treat the key side of a link as the
// parent.
nlohmann::json key(const std::string &name) {
    return column(name, "STRING", {"id"}, nullptr, true);
}

// A numeric calculated column whose expression is the single input block 1. The tests later use
// its presence to check that lookups refuse calculated targets. Some tests also replace its
// expression blocks directly in object_columns.
nlohmann::json calculated(const std::string &name) {
    auto spec = column(name, "NUMBER");
    spec["is_calculated_field"] = true;
    spec["expression_blocks"] = {{{"type", "INPUT"}, {"value", 1}}};
    return spec;
}

// Three levels: accounts ← contacts ← activities. Amounts and dates are picked so every aggregate is exact.
const std::string kAccounts = "id,name,owner,share,renewal\n"
                              "A1,Acme,ann@example.com,12%,2025-01-31\n"
                              "A2,Globex,  Bob   STONE ,5%,2025-02-28\n"
                              "A3,Initech,Sam Hill,1%,2025-03-31\n";
// C4 has an empty account_id, so it links to no account, inherits no owner and adds nothing to any
// rollup. Contacts therefore have four rows but only three owned records.
const std::string kContacts = "contact_id,account_id,full_name\n"
                              "C1,A1,Carla\n"
                              "C2,A1,Dan\n"
                              "C3,A2,Eve\n"
                              "C4,,Orphan\n";
// X4 has no date and X5 has no amount. These two gaps set A2's rollups: SUM, AVG, MIN and MAX see
// only X4's 7, and COUNT gives 1. LATEST picks X5, the newest dated activity, whose amount is
// null.
const std::string kActivities = "activity_id,contact_id,amount,kind,happened_on\n"
                                "X1,C1,10.5,call,2024-01-05\n"
                                "X2,C1,20,mail,2024-03-01\n"
                                "X3,C2,5.5,call,2024-02-10\n"
                                "X4,C3,7,call,\n"
                                "X5,C3,,demo,2024-04-01\n";

// Ids returned by chain(): three entities and the two lookups that join them. The lookups are made
// from opposite sides, so the map's parent/child choice can be checked against who made the link.
struct Chain {
    std::string accounts;
    std::string contacts;
    std::string activities;
    std::string account_contacts;   // accounts.id → contacts.account_id, made from the accounts side
    std::string contact_activities; // activities.contact_id → contacts.contact_id, made from the activities side
};

// Shares one engine process, workspace and admin token across the whole suite through static
// pointers. Each test builds its own entities under a distinct prefix, because all tests share the
// same workspace database.
class HierarchyTest : public ::testing::Test {
protected:
    // Runs once before any test, in dependency order: the engine, then a workspace on it, then an
    // admin token from that workspace. It then adds four users whose names the owner column can
    // match. The pointers stay alive until TearDownTestSuite.
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_hierarchy"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Hierarchy Works");
        token = new std::string(ws->sign_in_admin().access);
        // Owner values name these people by e-mail or by name; two share a name, which then names neither.
        const std::vector<std::vector<std::string>> people = {{"ann@example.com", "Ann", "Lee"},
                                                              {"bob@example.com", "Bob", "Stone"},
                                                              {"sam1@example.com", "Sam", "Hill"},
                                                              {"sam2@example.com", "Sam", "Hill"}};
        auto connection = ws->connect();
        // Each user's first and last names are written straight into the users table, one
        // committed transaction per user. add_user is only given the e-mail.
        for (const auto &person : people) {
            const auto id = ws->add_user({.email = person[0]});
            pqxx::work work(*connection);
            work.exec_params0("UPDATE users SET first_name = $2, last_name = $3 WHERE id = $1", id, person[1],
                              person[2]);
            work.commit();
        }
    }
    // Frees in reverse order of creation: the token and workspace depend on the engine.
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // Every request goes out as the admin, with the token signed in once for the suite.
    static HttpReply call(const std::string &method, const std::string &relative,
                          const nlohmann::json &body = nullptr) {
        return ws->call(method, relative, *token, body);
    }

    // A GET that records a test failure on any status but 200 and still returns the parsed body.
    // Callers may see an error object instead of the data they expect.
    static nlohmann::json get(const std::string &relative) {
        const auto reply = call("GET", relative);
        EXPECT_EQ(reply.status, 200) << relative << ": " << reply.body;
        return reply.json();
    }

    // Uploads the CSV to the file store, then creates a custom entity from that upload with the
    // given columns. Snapshots are off and failed rows are kept.
    static std::string entity(const std::string &object_name, const std::string &display_name, const std::string &csv,
                              const nlohmann::json &columns) {
        const auto uploaded = ws->upload("foundry/filestore/", *token, object_name + ".csv", csv);
        EXPECT_EQ(uploaded.status, 201) << uploaded.body;
        const auto reply = call("POST", "entity/",
                                {{"object_name", object_name},
                                 {"display_name", display_name},
                                 {"description", ""},
                                 {"entity_type", "custom"},
                                 {"source", {{"type", "USER"}, {"object_id", uploaded.json()["id"]}}},
                                 {"columns", columns},
                                 {"is_snapshot_enabled", false},
                                 {"snapshot_frequency", nullptr},
                                 {"discard_failed_rows", false}});
        EXPECT_EQ(reply.status, 201) << reply.body;
        // Yields an empty id if creation failed, so later calls on it fail loudly instead of
        // crashing here.
        return reply.json().value("id", "");
    }

    // Reads the entity back and finds a column's generated id by its name. Lookups and rollups
    // refer to columns only by these ids.
    static std::string column_id(const std::string &entity_id, const std::string &name) {
        const auto entity = get("entity/" + entity_id + "/");
        for (const auto &c : entity["columns"]) {
            if (c["name"] == name) {
                return c["column_id"];
            }
        }
        // An unknown name records a failure and returns an empty id. The request that uses it then
        // fails with the reason in its body.
        ADD_FAILURE() << "no column " << name;
        return "";
    }

    // Sends one lookup in the mapping array, from the source entity's field to the target's field.
    // It returns the raw reply so tests can check refused links too. The type string is passed
    // through untouched, so tests can also send spellings the server has to normalise or refuse.
    static HttpReply link(const std::string &source, const std::string &source_field, const std::string &target,
                          const std::string &target_field, const std::string &type = "ONE_TO_MANY") {
        return call("POST", "entity/" + source + "/lookup/",
                    {{"mapping",
                      {{{"source_field", column_id(source, source_field)},
                        {"target_field", column_id(target, target_field)},
                        {"relationship_type", type}}}}});
    }

    // A link that must succeed (201); returns the first id in the reply's "ids".
    static std::string linked(const std::string &source, const std::string &source_field, const std::string &target,
                              const std::string &target_field) {
        const auto reply = link(source, source_field, target, target_field);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json()["ids"][0];
    }

    // Creates the three-level accounts ← contacts ← activities chain with the given prefix. Object
    // names, and so table names such as data.<prefix>_accounts, stay apart per test. Accounts
    // carry the owner, percent and date columns. Contacts carry the calculated score. Activities
    // carry the amount and the only date column below accounts, which LATEST needs.
    static Chain chain(const std::string &prefix) {
        Chain made;
        made.accounts =
            entity(prefix + "_accounts", prefix + " Accounts", kAccounts,
                   {key("id"), column("name", "STRING", {"primary_name"}), column("owner", "STRING", {"owner"}),
                    column("share", "NUMBER", {}, "percent"), column("renewal", "DATE", {"date"}, "YYYY-MM-DD")});
        // full_name is contacts' primary name and score is the calculated column that lookups must
        // refuse as a target.
        made.contacts = entity(prefix + "_contacts", prefix + " Contacts", kContacts,
                               {key("contact_id"), column("account_id", "STRING"),
                                column("full_name", "STRING", {"primary_name"}), calculated("score")});
        made.activities =
            entity(prefix + "_activities", prefix + " Activities", kActivities,
                   {key("activity_id"), column("contact_id", "STRING", {"primary_name"}), column("amount", "NUMBER"),
                    column("kind", "STRING"), column("happened_on", "DATE", {"date"}, "YYYY-MM-DD")});
        // Made from the accounts side: accounts.id is the source and contacts.account_id the
        // target.
        made.account_contacts = linked(made.accounts, "id", made.contacts, "account_id");
        // Made from the child side, unlike the link above. The map still makes contacts the parent
        // because contact_id is its key.
        made.contact_activities = linked(made.activities, "contact_id", made.contacts, "contact_id");
        return made;
    }

    // Waits until no job of the workspace is queued or running.
    static void idle() { ws->wait_for_idle(*token); }

    // Polls the job row in the engine's control database every 50 ms for up to 600 rounds, about
    // 30 seconds. It returns "done", or "error" followed by the error text, or "still running". A
    // successful job therefore compares equal to "done" exactly.
    static std::string job_status(const std::string &job_id) {
        auto connection = TestCluster::shared().connect(engine->control_database());
        for (int i = 0; i < 600; ++i) {
            pqxx::nontransaction read(*connection);
            const auto row =
                read.exec_params1("SELECT status, coalesce(error, '') FROM jobs WHERE id = $1::uuid", job_id);
            const auto status = row[0].as<std::string>();
            if (status == "done" || status == "error") {
                return status + row[1].as<std::string>();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "still running";
    }

    // Runs a query that must return exactly one row and gives its first value as text, or "NULL"
    // for SQL null.
    static std::string cell(const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction read(*connection);
        const auto value = read.exec1(sql)[0];
        return value.is_null() ? "NULL" : value.as<std::string>();
    }

    // Which records of an object each user owns: "<email>:<key>" pairs in order.
    static std::string owners(const std::string &object_id) {
        // Pairs are ordered by record key, then e-mail. With no owners, string_agg yields null and
        // coalesce turns it into the empty string.
        return cell("SELECT coalesce(string_agg(u.email || ':' || o.record_key, ' ' ORDER BY o.record_key, u.email), "
                    "'') FROM record_owners o JOIN users u ON u.id = o.user_id WHERE o.object_id = '" +
                    object_id + "'");
    }

    // Finds a node of the hierarchy map by id. Returns JSON null when the object is not on the
    // map.
    static nlohmann::json node(const nlohmann::json &map, const std::string &id) {
        for (const auto &n : map["nodes"]) {
            if (n["id"] == id) {
                return n;
            }
        }
        return nullptr;
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

// Out-of-class definitions that the static pointer members need; they stay null until
// SetUpTestSuite.
EngineProcess *HierarchyTest::engine = nullptr;
TestWorkspace *HierarchyTest::ws = nullptr;
std::string *HierarchyTest::token = nullptr;

// Covers which lookups are refused and with what field error, how a second lookup to the same
// target replaces the first, and how lookups disappear with their column or entity.
TEST_F(HierarchyTest, LookupsAreRefusedByRuleReplacedInPlaceAndGoWithTheirColumnOrEntity) {
    const auto c = chain("lk");
    // A well-formed UUID that belongs to no column, for the unknown-field cases.
    const auto random = "00000000-0000-4000-8000-000000000000";
    struct Case {
        std::string label;
        std::string source;
        std::string source_field; // a column id
        std::string target_field; // a column id
        std::string type;
        std::string field;
        std::string message;
    };
    // Each case names the JSON path of the field the error is reported on. For example,
    // "mapping.0.target_field" is the first mapping's target.
    const std::vector<Case> cases = {
        {"to itself", c.accounts, column_id(c.accounts, "id"), column_id(c.accounts, "name"), "ONE_TO_MANY",
         "mapping.0.target_field", "An entity can't be linked to itself."},
        {"a number with text", c.activities, column_id(c.activities, "amount"), column_id(c.accounts, "id"),
         "MANY_TO_MANY", "mapping.0.target_field",
         "\"amount\" holds number values and \"id\" holds text values; a lookup links text with text, numbers (or "
         "percents) with numbers and dates with dates."},
        {"a date with text", c.activities, column_id(c.activities, "happened_on"), column_id(c.accounts, "name"),
         "MANY_TO_MANY", "mapping.0.target_field",
         "\"happened_on\" holds date values and \"name\" holds text values; a lookup links text with text, numbers "
         "(or percents) with numbers and dates with dates."},
        {"an unknown source field", c.accounts, random, column_id(c.activities, "kind"), "ONE_TO_ONE",
         "mapping.0.source_field", "Pick a field of lk Accounts to link from."},
        {"an unknown target field", c.accounts, column_id(c.accounts, "id"), random, "ONE_TO_ONE",
         "mapping.0.target_field", "Pick a field of the entity to link with."},
        {"a calculated field", c.activities, column_id(c.activities, "amount"), column_id(c.contacts, "score"),
         "ONE_TO_ONE", "mapping.0.target_field",
         "\"score\" is a calculated column; link loaded fields only (calculated values change with every refresh)."},
        {"an unknown display type", c.accounts, column_id(c.accounts, "id"), column_id(c.activities, "kind"),
         "SOME_TO_SOME", "mapping.0.relationship_type", "The display type is MANY_TO_MANY, ONE_TO_MANY or ONE_TO_ONE."},
    };
    // Every case must fail with 400 and put its exact message under its field in "errors".
    for (const auto &k : cases) {
        const auto reply = call(
            "POST", "entity/" + k.source + "/lookup/",
            {{"mapping",
              {{{"source_field", k.source_field}, {"target_field", k.target_field}, {"relationship_type", k.type}}}}});
        EXPECT_EQ(reply.status, 400) << k.label << ": " << reply.body;
        EXPECT_EQ(reply.json()["errors"].value(k.field, ""), k.message) << k.label << ": " << reply.body;
    }
    // An empty mapping array is refused too.
    EXPECT_EQ(call("POST", "entity/" + c.accounts + "/lookup/", {{"mapping", nlohmann::json::array()}}).status, 400);
    // Only account_contacts so far, since none of the refused cases left a lookup behind.
    EXPECT_EQ(get("entity/" + c.accounts + "/lookup/")["lookupData"].size(), 1U); // the chain's own, nothing more

    // A percent links with a number, a date with a date; the linked fields get an index.
    const auto percent = link(c.accounts, "share", c.activities, "amount", "many-to-many");
    ASSERT_EQ(percent.status, 201) << percent.body;
    EXPECT_EQ(percent.json()["message"], "lk Accounts → lk Activities linked on share → amount.");
    ASSERT_EQ(link(c.activities, "happened_on", c.accounts, "renewal").status, 201);
    // Counts indexes on the activities table whose first key column is one of the two linked
    // physical columns. One index each gives 2.
    EXPECT_EQ(cell("SELECT count(*) FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = "
                   "i.indkey[0] WHERE i.indrelid = 'data.lk_activities'::regclass AND a.attname IN "
                   "(SELECT physical FROM object_columns WHERE id IN ('" +
                   column_id(c.activities, "amount") + "', '" + column_id(c.activities, "happened_on") + "'))"),
              "2");

    // A second lookup to the same target replaces the first, keeping its id.
    const auto replaced = link(c.accounts, "id", c.activities, "kind", "ONE_TO_ONE");
    ASSERT_EQ(replaced.status, 201) << replaced.body;
    // Accounts already had a lookup to activities, the percent one. The new link takes over that
    // lookup's id instead of adding a third.
    EXPECT_EQ(replaced.json()["ids"], percent.json()["ids"]);
    EXPECT_EQ(replaced.json()["message"],
              "lk Accounts → lk Activities linked on id → kind. It replaces the lookup on share → amount.");
    // Accounts' own lookups list in creation order: the contacts link first, then the replaced
    // activities link with its new fields and type.
    const auto lookups = get("entity/" + c.accounts + "/lookup/");
    ASSERT_EQ(lookups["lookupData"].size(), 2U) << lookups;
    const auto &to_activities = lookups["lookupData"][1];
    EXPECT_EQ(to_activities["id"], percent.json()["ids"][0]);
    EXPECT_EQ(to_activities["targetEntityId"], c.activities);
    EXPECT_EQ(to_activities["targetEntityDisplayName"], "lk Activities");
    EXPECT_EQ(to_activities["sourceField"]["displayName"], "id");
    EXPECT_EQ(to_activities["sourceField"]["dataType"], "STRING");
    EXPECT_EQ(to_activities["targetField"]["displayName"], "kind");
    EXPECT_EQ(to_activities["displayType"], "ONE_TO_ONE");
    EXPECT_EQ(lookups["lookupData"][0]["targetField"]["displayName"], "account_id");
    std::vector<std::string> others;
    for (const auto &e : lookups["mapToEntities"]) {
        others.push_back(e["entityId"]);
    }
    // mapToEntities lists other entities linked to this one. Accounts never appears in its own
    // list, and contacts appears once.
    EXPECT_EQ(std::ranges::count(others, c.accounts), 0);
    EXPECT_EQ(std::ranges::count(others, c.contacts), 1);
    for (const auto &e : get("entity/")) {
        if (e["id"] == c.accounts) {
            EXPECT_EQ(e["lookup_count"], 2);
        }
    }
    // Three lookups: account_contacts and the activities link are made from accounts, and
    // activities.happened_on → accounts.renewal points at it.
    EXPECT_EQ(get("entity/" + c.accounts + "/dependencies")["lookups"].size(), 3U); // two from it, one to it

    // Removing a lookup; a column taken out of its entity takes its lookups along, and so does an entity.
    const auto removed = call("DELETE", "entity/" + c.accounts + "/lookup/" + to_activities["id"].get<std::string>());
    // Deleted through accounts, the entity the lookup was made from.
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(removed.json()["message"], "The lookup lk Accounts → lk Activities was removed.");
    // A second delete of the same lookup finds nothing.
    EXPECT_EQ(call("DELETE", "entity/" + c.accounts + "/lookup/" + to_activities["id"].get<std::string>()).status, 404);
    // account_contacts belongs to accounts, so deleting it through contacts' path is a 404 even
    // though contacts is its target.
    EXPECT_EQ(call("DELETE", "entity/" + c.contacts + "/lookup/" + c.account_contacts).status, 404); // not its own

    // Saves contacts with account_id dropped from its columns; the lookup on that column must go
    // with it.
    auto contacts = get("entity/" + c.contacts + "/");
    auto columns = nlohmann::json::array();
    for (const auto &col : contacts["columns"]) {
        if (col["name"] != "account_id") {
            columns.push_back(col);
        }
    }
    contacts["columns"] = columns;
    ASSERT_EQ(call("PUT", "entity/" + c.contacts + "/", contacts).status, 200);
    EXPECT_EQ(cell("SELECT count(*) FROM lookups WHERE id = '" + c.account_contacts + "'"), "0");

    // Deleting activities removes every lookup it is on, as source or target: contact_activities
    // and the happened_on → renewal link.
    ASSERT_EQ(call("DELETE", "entity/" + c.activities + "/").status, 200);
    EXPECT_EQ(cell("SELECT count(*) FROM lookups WHERE '" + c.activities + "' IN (source_entity, target_entity)"), "0");
    // Accounts' two lookups are now both gone: one went with contacts.account_id and one was
    // deleted directly.
    EXPECT_TRUE(get("entity/" + c.accounts + "/lookup/")["lookupData"].empty());
    idle();
}

// Checks each aggregation both through the preview endpoint and through the SQL expression a
// formula compiles to, against values worked out from the CSVs. For example, A1's activities X1,
// X2 and X3 sum to 10.5+20+5.5 = 36 and average 12. LATEST takes X2, dated 2024-03-01, giving 20
// and "mail".
TEST_F(HierarchyTest, RollupsAggregateChildRecordsAsWorkedOutByHand) {
    const auto c = chain("ru");
    const auto amount = column_id(c.activities, "amount");
    const auto kind = column_id(c.activities, "kind");
    const auto full_name = column_id(c.contacts, "full_name");
    // A path lists lookup ids from the parent downward: accounts → contacts → activities, or just
    // accounts → contacts.
    const nlohmann::json two_down = {c.account_contacts, c.contact_activities};
    const nlohmann::json one_down = {c.account_contacts};
    struct Case {
        std::string agg;
        std::string column;
        nlohmann::json path;
        nlohmann::json values; // per account A1, A2, A3
    };
    // A3 has no contacts. It gets null for value aggregates and 0 for COUNT, and it only shows up
    // in the formula query, not the preview.
    const std::vector<Case> cases = {
        {"SUM", amount, two_down, {36, 7, nullptr}},
        {"AVG", amount, two_down, {12, 7, nullptr}},
        {"COUNT", amount, two_down, {3, 1, 0}}, // X5 has no amount
        {"MIN", amount, two_down, {5.5, 7, nullptr}},
        {"MAX", amount, two_down, {20, 7, nullptr}},
        {"LATEST", amount, two_down, {20, nullptr, nullptr}}, // A2's newest dated activity has no amount
        {"LATEST", kind, two_down, {"mail", "demo", nullptr}},
        {"MIN", full_name, one_down, {"Carla", "Eve", nullptr}},
        {"MAX", full_name, one_down, {"Dan", "Eve", nullptr}},
        {"COUNT", full_name, one_down, {2, 1, 0}},
    };
    auto connection = ws->connect();
    for (const auto &k : cases) {
        const auto label = k.agg + " " + k.path.dump();
        const nlohmann::json rollup = {{"agg", k.agg}, {"column", k.column}, {"path", k.path}};

        // The preview: parents with linked records only (A1 and A2), named by their primary name.
        const auto preview = call("POST", "hierarchy/entity/" + c.accounts + "/rollup-preview", rollup);
        // The preview answers 200 with an "error" field, null here, rather than failing the
        // request.
        ASSERT_EQ(preview.status, 200) << label << ": " << preview.body;
        const auto answer = preview.json();
        EXPECT_TRUE(answer["error"].is_null()) << label << ": " << preview.body;
        // Only parents with at least one linked child record count: A1 and A2. Rows come in key
        // order, each with the parent's primary name.
        EXPECT_EQ(answer["parents"], 2) << label;
        ASSERT_EQ(answer["rows"].size(), 2U) << label << ": " << preview.body;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(answer["rows"][i]["record"], i == 0 ? "A1" : "A2") << label;
            EXPECT_EQ(answer["rows"][i]["name"], i == 0 ? "Acme" : "Globex") << label;
            EXPECT_EQ(answer["rows"][i]["value"], k.values[i]) << label;
        }

        // The expression a formula gets, run over every account.
        pqxx::read_transaction read(*connection);
        // Compiles the rollup the way a formula does. It returns a SQL expression over the
        // parent's table alias t and appends the join it needs to joins.
        const auto accounts = foundry::load_entity(read, c.accounts);
        std::vector<std::string> joins;
        const auto value =
            foundry::links_for(read, accounts)
                ->rollup({{"type", "ROLLUP"}, {"agg", k.agg}, {"column", k.column}, {"path", k.path}, {"label", "x"}},
                         joins);
        // A one- or two-step path still needs exactly one join.
        ASSERT_EQ(joins.size(), 1U) << label;
        std::string joined;
        for (const auto &join : joins) {
            joined += " " + join;
        }
        // Runs the expression over every account in key order (f1 is id). This includes A3, so the
        // result matches all three expected values.
        const auto values =
            nlohmann::json::parse(read.exec1("SELECT json_agg(to_jsonb(" + value +
                                             ") ORDER BY t.f1)::text FROM data.ru_accounts t" + joined)[0]
                                      .as<std::string>());
        EXPECT_EQ(values, k.values) << label;
    }

    // The same rollup twice in one formula joins once.
    {
        pqxx::read_transaction read(*connection);
        const auto links = foundry::links_for(read, foundry::load_entity(read, c.accounts));
        std::vector<std::string> joins;
        const nlohmann::json rollup = {{"agg", "SUM"}, {"column", amount}, {"path", two_down}};
        // The second compile returns the same expression and adds no join, so two uses of one
        // rollup in a formula share a join.
        EXPECT_EQ(links->rollup(rollup, joins), links->rollup(rollup, joins));
        EXPECT_EQ(joins.size(), 1U);
    }

    // What can be rolled up below accounts: contacts, and activities through them (with their date column).
    const auto sources = get("hierarchy/entity/" + c.accounts + "/rollup-sources");
    EXPECT_EQ(sources["aggregations"], nlohmann::json({"SUM", "AVG", "COUNT", "MIN", "MAX", "LATEST"}));
    // Contacts come first, with no date column, so LATEST cannot run there. Activities come
    // second, reached through contacts, with happened_on as the date LATEST orders by.
    ASSERT_EQ(sources["sources"].size(), 2U) << sources;
    EXPECT_EQ(sources["sources"][0]["label"], "ru Contacts");
    EXPECT_EQ(sources["sources"][0]["path"], one_down);
    EXPECT_TRUE(sources["sources"][0]["date_column"].is_null());
    EXPECT_EQ(sources["sources"][1]["label"], "ru Contacts › ru Activities");
    EXPECT_EQ(sources["sources"][1]["path"], two_down);
    EXPECT_EQ(sources["sources"][1]["object"]["kind"], "entity");
    EXPECT_EQ(sources["sources"][1]["date_column"], column_id(c.activities, "happened_on"));
    // Columns follow the entity's column order: activity_id, contact_id, then amount.
    EXPECT_EQ(sources["sources"][1]["columns"][2],
              nlohmann::json({{"name", amount}, {"label", "amount"}, {"data_type", "NUMBER"}}));
    // Nothing lies below activities.
    EXPECT_TRUE(get("hierarchy/entity/" + c.activities + "/rollup-sources")["sources"].empty());
}

// Each broken rollup gets a preview that explains why in its "error" field with no parents, rather
// than an HTTP error. A saved rollup that breaks later makes the formula compiler throw a 400
// carrying the same kind of message.
TEST_F(HierarchyTest, ARollupThatNoLongerFitsSaysWhy) {
    const auto c = chain("rx");
    const auto amount = column_id(c.activities, "amount");
    const nlohmann::json two_down = {c.account_contacts, c.contact_activities};
    const auto random = "00000000-0000-4000-8000-000000000000";
    struct Case {
        std::string label;
        std::string entity;
        nlohmann::json rollup;
        std::string error;
    };
    // Cases cover a wrong column type, LATEST where no date exists, an unknown aggregate, a path
    // longer than three lookups, an unknown lookup, a lookup followed upward, and a lookup that
    // does not start at the entity.
    const std::vector<Case> cases = {
        {"a sum of text",
         c.accounts,
         {{"agg", "SUM"}, {"column", column_id(c.activities, "kind")}, {"path", two_down}},
         "SUM needs a numeric column; kind is text."},
        {"the latest of an object without dates",
         c.accounts,
         {{"agg", "LATEST"}, {"column", column_id(c.contacts, "full_name")}, {"path", {c.account_contacts}}},
         "LATEST needs a date column on rx Contacts, and it has none."},
        {"an unknown aggregation",
         c.accounts,
         {{"agg", "MEDIAN"}, {"column", amount}, {"path", two_down}},
         "Pick an aggregation: SUM, AVG, COUNT, MIN, MAX or LATEST."},
        {"four steps",
         c.accounts,
         {{"agg", "SUM"}, {"column", amount}, {"path", {random, random, random, random}}},
         "A rollup follows one to three lookups down from its entity; pick the linked object again."},
        {"an unknown lookup",
         c.accounts,
         {{"agg", "SUM"}, {"column", amount}, {"path", {random}}},
         "This rollup follows a lookup that was removed; add the rollup again from the rollup picker."},
        {"up instead of down",
         c.contacts,
         {{"agg", "COUNT"}, {"column", column_id(c.accounts, "name")}, {"path", {c.account_contacts}}},
         "The lookup between rx Contacts and rx Accounts now makes rx Contacts the child, so rx Accounts is not "
         "below it; add the rollup again from the rollup picker."},
        {"a lookup elsewhere",
         c.accounts,
         {{"agg", "SUM"}, {"column", amount}, {"path", {c.contact_activities}}},
         "This rollup's path no longer continues from rx Accounts; add the rollup again from the rollup picker."},
    };
    // Every case still answers 200, with the expected message and zero parents.
    for (const auto &k : cases) {
        const auto reply = call("POST", "hierarchy/entity/" + k.entity + "/rollup-preview", k.rollup);
        ASSERT_EQ(reply.status, 200) << k.label << ": " << reply.body;
        EXPECT_EQ(reply.json()["error"], k.error) << k.label;
        EXPECT_EQ(reply.json()["parents"], 0) << k.label;
    }

    // A rollup saved in a formula and then broken under it: the formula's compiler gets a 400 that says why.
    const auto compile = [&](const nlohmann::json &rollup) -> std::string {
        // Compiles the rollup as a formula would on accounts. It turns a thrown ApiError into
        // "<status> <message>" and returns "compiled" when no error is thrown.
        auto connection = ws->connect();
        pqxx::read_transaction read(*connection);
        std::vector<std::string> joins;
        try {
            foundry::links_for(read, foundry::load_entity(read, c.accounts))->rollup(rollup, joins);
        } catch (const ApiError &error) {
            return std::to_string(error.status()) + " " + error.message();
        }
        return "compiled";
    };
    const nlohmann::json saved = {{"agg", "SUM"}, {"column", amount}, {"path", two_down}, {"label", "SUM(x › amount)"}};
    // The saved rollup compiles while its column and both lookups exist.
    EXPECT_EQ(compile(saved), "compiled");

    // Saves activities without amount, the column the saved rollup aggregates.
    auto activities = get("entity/" + c.activities + "/");
    auto columns = nlohmann::json::array();
    for (const auto &col : activities["columns"]) {
        if (col["name"] != "amount") {
            columns.push_back(col);
        }
    }
    activities["columns"] = columns;
    ASSERT_EQ(call("PUT", "entity/" + c.activities + "/", activities).status, 200);
    // Compiling now fails with 400 and names the missing column.
    EXPECT_EQ(compile(saved),
              "400 The column this rollup aggregates is no longer part of rx Activities; pick it again in the rollup "
              "picker.");

    // Removed through activities, the side contact_activities was made from.
    ASSERT_EQ(call("DELETE", "entity/" + c.activities + "/lookup/" + c.contact_activities).status, 200);
    // With both the column and a lookup of the path gone, the removed lookup is what gets
    // reported.
    EXPECT_EQ(compile(saved),
              "400 This rollup follows a lookup that was removed; add the rollup again from the rollup picker.");
    idle();
}

// Covers two things: what a column named "<object>.<column>" resolves to for each entity, and
// which entities must be recomputed when an object changes.
TEST_F(HierarchyTest, LinkedColumnsReadTheFirstMatchingRecordAndWhoReadsAnObjectIsKnown) {
    const auto c = chain("lc");
    auto connection = ws->connect();
    // Compiles the linked column for the entity. It returns "no link" when no SQL comes back.
    // Otherwise it lists each record as key=value in key order, with "-" for a null value.
    const auto read_linked = [&](const std::string &entity_id, const std::string &name) -> std::string {
        pqxx::read_transaction read(*connection);
        const auto entity = foundry::load_entity(read, entity_id);
        const auto sql = foundry::links_for(read, entity)
                             ->linked_column({{"name", name}, {"data_type", "STRING"}, {"display_name", name}});
        // An unresolved name yields no SQL rather than an error.
        if (!sql) {
            return "no link";
        }
        return read
            .exec1("SELECT string_agg(t." + foundry::quoted_column(entity.key().physical) + " || '=' || coalesce((" +
                   *sql + ")::text, '-'), ' ' ORDER BY t." + foundry::quoted_column(entity.key().physical) + ") FROM " +
                   entity.table() + " t")[0]
            .as<std::string>();
    };
    // A child reads its parent; a source reads its target (the first by key when several match); a parent
    // does not read its children over a lookup it is the target of (rollups do that).
    EXPECT_EQ(read_linked(c.contacts, "lc_accounts.name"), "C1=Acme C2=Acme C3=Globex C4=-");
    // Accounts is the source of account_contacts, so it reads contacts. A1 matches C1 and C2 and
    // takes C1, the first by key, so Carla. A3 has no contact and gets "-".
    EXPECT_EQ(read_linked(c.accounts, "lc_contacts.full_name"), "A1=Carla A2=Eve A3=-");
    EXPECT_EQ(read_linked(c.activities, "lc_contacts.full_name"), "X1=Carla X2=Carla X3=Dan X4=Eve X5=Eve");
    // Contacts is only the target of the activities lookup, so it cannot read activities' columns.
    EXPECT_EQ(read_linked(c.contacts, "lc_activities.kind"), "no link");
    EXPECT_EQ(read_linked(c.contacts, "lc_accounts.no_such_column"), "no link");
    EXPECT_EQ(read_linked(c.contacts, "ru_nowhere.name"), "no link");
    // The formula builder is told the same: which entities' columns each one can read.
    const auto linked_entities = [&](const std::string &id) {
        // Collects the objectName of each entry in linkedEntities, in reply order.
        std::vector<std::string> names;
        const auto lookups = get("entity/" + id + "/lookup/");
        for (const auto &linked : lookups["linkedEntities"]) {
            names.push_back(linked["objectName"]);
        }
        return names;
    };
    using Names = std::vector<std::string>;
    // Each entity's list matches what read_linked resolved: contacts reads accounts, and accounts
    // and activities read contacts.
    EXPECT_EQ(linked_entities(c.contacts), Names{"lc_accounts"});
    EXPECT_EQ(linked_entities(c.accounts), Names{"lc_contacts"});
    EXPECT_EQ(linked_entities(c.activities), Names{"lc_contacts"});

    // Contacts' calculated column reads an account's name; accounts roll up activities through contacts.
    {
        // Writes the expressions straight into object_columns without going through the entity
        // endpoints. Score reads accounts' name, and share becomes a SUM rollup of activity
        // amounts through contacts.
        pqxx::work work(*connection);
        work.exec_params0("UPDATE object_columns SET expression_blocks = $2::jsonb WHERE id = $1::uuid",
                          column_id(c.contacts, "score"),
                          nlohmann::json::array({{{"type", "COLUMN_ITEM"},
                                                  {"value", {{"name", "lc_accounts.name"}, {"data_type", "STRING"}}}}})
                              .dump());
        // Share is also marked calculated here so that it carries the rollup.
        work.exec_params0("UPDATE object_columns SET is_calculated_field = true, expression_blocks = $2::jsonb WHERE "
                          "id = $1::uuid",
                          column_id(c.accounts, "share"),
                          nlohmann::json::array({{{"type", "ROLLUP"},
                                                  {"value",
                                                   {{"agg", "SUM"},
                                                    {"column", column_id(c.activities, "amount")},
                                                    {"path", {c.account_contacts, c.contact_activities}}}}}})
                              .dump());
        work.commit();
    }
    using Ids = std::vector<std::string>;
    {
        pqxx::read_transaction read(*connection);
        // Contacts' score reads accounts, so accounts changing affects contacts. Accounts' rollup
        // passes through contacts and aggregates activities, so it depends on both.
        EXPECT_EQ(foundry::entities_reading(read, c.accounts), Ids{c.contacts});
        EXPECT_EQ(foundry::entities_reading(read, c.contacts), Ids{c.accounts});
        EXPECT_EQ(foundry::entities_reading(read, c.activities), Ids{c.accounts});
    }
    // Once a lookup of the rollup's path is gone, any change recomputes it (and its column says why it fails).
    ASSERT_EQ(call("DELETE", "entity/" + c.activities + "/lookup/" + c.contact_activities).status, 200);
    pqxx::read_transaction read(*connection);
    // The rollup still names activities after its lookup is gone. A change to activities still
    // recomputes accounts, and that column then reports why it fails.
    EXPECT_EQ(foundry::entities_reading(read, c.activities), Ids{c.accounts});
    idle();
}

// Owners come from the accounts owner column: by e-mail for A1, by name for A2. A3's "Sam Hill"
// names two users and so names neither. Owners are copied down to contacts and activities along
// lookups, and switching a link's inherit_owner off clears everything below it.
TEST_F(HierarchyTest, OwnersFlowDownTwoLevelsAndStopWhereALinkIsSwitchedOff) {
    const auto c = chain("ow");
    // Waits for jobs left by the entity creation before the rebuild is queued.
    idle();
    // Queues an owner rebuild starting at accounts; its job id comes back as task_id.
    const auto rebuilt = call("POST", "hierarchy/entity/" + c.accounts + "/owners/inherit", nlohmann::json::object());
    ASSERT_EQ(rebuilt.status, 200) << rebuilt.body;
    EXPECT_EQ(job_status(rebuilt.json()["task_id"]), "done");

    // "  Bob   STONE " still matches Bob Stone, so name matching ignores extra spaces and case.
    // Sam Hill matches two users and A3 gets no owner.
    EXPECT_EQ(owners(c.accounts), "ann@example.com:A1 bob@example.com:A2");
    // C1 and C2 take ann from A1 and C3 takes bob from A2. C4 has no account and no owner.
    EXPECT_EQ(owners(c.contacts), "ann@example.com:C1 ann@example.com:C2 bob@example.com:C3");
    const std::string activity_owners = "ann@example.com:X1 ann@example.com:X2 ann@example.com:X3 "
                                        "bob@example.com:X4 bob@example.com:X5";
    // Activities take the owner of their contact: X1–X3 through C1 and C2 get ann, and X4 and X5
    // through C3 get bob.
    EXPECT_EQ(owners(c.activities), activity_owners);
    // "Records of this object owned by this user" is one range of the map's key.
    EXPECT_EQ(cell("SELECT string_agg(record_key, ' ' ORDER BY record_key) FROM record_owners WHERE object_id = '" +
                   c.activities + "' AND user_id = (SELECT id FROM users WHERE email = 'bob@example.com')"),
              "X4 X5");

    // Accounts show the column their owners come from. Each lower level names the object it
    // inherits from and how many of its records got an owner: 3 contacts and 5 activities.
    auto map = get("hierarchy/map");
    EXPECT_EQ(node(map, c.accounts)["owner"], nlohmann::json({{"columns", {"owner"}}}));
    EXPECT_EQ(node(map, c.contacts)["owner"], nlohmann::json({{"inherited_from", c.accounts}, {"records", 3}}));
    EXPECT_EQ(node(map, c.activities)["owner"], nlohmann::json({{"inherited_from", c.contacts}, {"records", 5}}));

    // Switching off the lower link: activities keep no owners; switching it on again brings them back.
    auto patched = call("PATCH", "hierarchy/links/" + c.contact_activities, {{"inherit_owner", false}});
    // The reply holds the stored flag (inherit_owner), whether the child now inherits (inherits),
    // and the rebuild job it queued.
    ASSERT_EQ(patched.status, 200) << patched.body;
    EXPECT_EQ(patched.json()["inherit_owner"], false);
    EXPECT_EQ(patched.json()["inherits"], false);
    EXPECT_EQ(job_status(patched.json()["task_id"]), "done");
    // With the lower link off, activities have no owner and their map node loses its "owner"
    // entry.
    EXPECT_EQ(owners(c.activities), "");
    map = get("hierarchy/map");
    EXPECT_FALSE(node(map, c.activities).contains("owner"));
    for (const auto &edge : map["edges"]) {
        if (edge["id"] == c.contact_activities) {
            EXPECT_EQ(edge["inherit_owner"], false);
        }
    }
    // Turning it back on restores the same five pairs.
    patched = call("PATCH", "hierarchy/links/" + c.contact_activities, {{"inherit_owner", true}});
    EXPECT_EQ(patched.json()["inherits"], true);
    EXPECT_EQ(job_status(patched.json()["task_id"]), "done");
    EXPECT_EQ(owners(c.activities), activity_owners);

    // Switching off the upper link empties both levels below it, as the rebuild walks down.
    patched = call("PATCH", "hierarchy/links/" + c.account_contacts, {{"inherit_owner", false}});
    // The upper link off leaves contacts without owners. Activities, which inherit from contacts,
    // end up empty too.
    EXPECT_EQ(patched.json()["inherits"], false);
    EXPECT_EQ(job_status(patched.json()["task_id"]), "done");
    EXPECT_EQ(owners(c.contacts), "");
    EXPECT_EQ(owners(c.activities), "");

    // An entity id is not a link id, so 404. A non-boolean flag gives 400.
    EXPECT_EQ(call("PATCH", "hierarchy/links/" + c.accounts, {{"inherit_owner", true}}).status, 404);
    EXPECT_EQ(call("PATCH", "hierarchy/links/" + c.account_contacts, {{"inherit_owner", "yes"}}).status, 400);
    idle();
}

// Nodes show each object's kind, type, row count and owner source. Edges run from the key side to
// the referencing side whichever side the lookup was made from.
TEST_F(HierarchyTest, TheMapShowsEachLevelWithItsRowsAndEdgesPointFromParentToChild) {
    const auto c = chain("mp");
    const auto map = get("hierarchy/map");
    // Rows count CSV records: 3 accounts here, then 4 contacts and 5 activities.
    EXPECT_EQ(node(map, c.accounts), nlohmann::json({{"id", c.accounts},
                                                     {"name", "mp Accounts"},
                                                     {"kind", "entity"},
                                                     {"entity_type", "custom"},
                                                     {"category", nullptr},
                                                     {"rows", 3},
                                                     {"owner", {{"columns", {"owner"}}}}}));
    EXPECT_EQ(node(map, c.contacts)["rows"], 4);
    EXPECT_EQ(node(map, c.activities)["rows"], 5);
    std::map<std::string, nlohmann::json> edges;
    for (const auto &edge : map["edges"]) {
        edges[edge["id"]] = edge;
    }
    // The first lookup was made from accounts, the second from activities: the key side is the parent either way.
    EXPECT_EQ(edges[c.account_contacts], nlohmann::json({{"id", c.account_contacts},
                                                         {"parent", c.accounts},
                                                         {"child", c.contacts},
                                                         {"kind", "entity"},
                                                         {"parent_key", "id"},
                                                         {"child_key", "account_id"},
                                                         {"inherit_owner", true}}));
    // Parent and child come from the key side: contacts.contact_id is contacts' key. The lookup
    // was made from activities, so this does not follow who made it.
    EXPECT_EQ(edges[c.contact_activities]["parent"], c.contacts);
    EXPECT_EQ(edges[c.contact_activities]["child"], c.activities);
    EXPECT_EQ(edges[c.contact_activities]["parent_key"], "contact_id");
    EXPECT_EQ(edges[c.contact_activities]["child_key"], "contact_id");
    idle();
}

// Lookups may form a cycle (a parent points back at a child's key); every walk stops at an object it has passed.
TEST_F(HierarchyTest, LookupsThatFormACycleAreAllowedAndEveryWalkStops) {
    // Regions carry the only owner column: R1 belongs to ann.
    const auto regions =
        entity("cy_regions", "cy Regions", "rid,name,owner\nR1,North,ann@example.com\n",
               {key("rid"), column("name", "STRING", {"primary_name"}), column("owner", "STRING", {"owner"})});
    const auto teams = entity("cy_teams", "cy Teams", "tid,region,lead\nT1,R1,P1\nT2,R1,P2\n",
                              {key("tid"), column("region", "STRING", {"primary_name"}), column("lead", "STRING")});
    const auto people = entity("cy_people", "cy People", "pid,team,size\nP1,T1,3\nP2,T2,4\nP3,T1,5\n",
                               {key("pid"), column("team", "STRING", {"primary_name"}), column("size", "NUMBER")});
    // team_people and people_teams together form a cycle: teams are parent to people by
    // people.team, and people are parent to teams by teams.lead.
    const auto team_people = linked(people, "team", teams, "tid");     // teams are parents of people...
    const auto people_teams = linked(teams, "lead", people, "pid");    // ...and people parents of teams (their lead)
    const auto region_teams = linked(teams, "region", regions, "rid"); // regions are parents of teams
    idle();

    const auto map = get("hierarchy/map");
    std::map<std::string, nlohmann::json> edges;
    for (const auto &edge : map["edges"]) {
        edges[edge["id"]] = edge;
    }
    // Each edge's parent is the side whose key the lookup targets.
    EXPECT_EQ(edges[team_people]["parent"], teams);
    EXPECT_EQ(edges[people_teams]["parent"], people);
    EXPECT_EQ(edges[region_teams]["parent"], regions);
    // Teams take their owners from regions (one step from an owner column), people from teams; teams never
    // from people, though people are their parents too.
    EXPECT_EQ(node(map, teams)["owner"]["inherited_from"], regions);
    // Teams inherit from regions, which own through a column, and people inherit from teams. Teams
    // do not take owners from people even though people are also parent to them.
    EXPECT_EQ(node(map, people)["owner"]["inherited_from"], teams);
    // The rebuild from regions reaches every team and person and stops instead of looping.
    const auto rebuilt = call("POST", "hierarchy/entity/" + regions + "/owners/inherit", nlohmann::json::object());
    EXPECT_EQ(job_status(rebuilt.json()["task_id"]), "done");
    // P1 and P3 through T1, and P2 through T2, all trace back to R1's ann.
    EXPECT_EQ(owners(people), "ann@example.com:P1 ann@example.com:P2 ann@example.com:P3");

    // Below teams: people, and nothing that loops back to teams.
    const auto sources = get("hierarchy/entity/" + teams + "/rollup-sources")["sources"];
    // People is the only source below teams; the cycle back to teams is left out.
    ASSERT_EQ(sources.size(), 1U) << sources;
    EXPECT_EQ(sources[0]["label"], "cy People");
    // A path down to people and then back up to teams revisits teams and is refused with an
    // explanation.
    const auto back =
        call("POST", "hierarchy/entity/" + teams + "/rollup-preview",
             {{"agg", "COUNT"}, {"column", column_id(teams, "tid")}, {"path", {team_people, people_teams}}});
    EXPECT_EQ(back.json()["error"],
              "This rollup's path comes back to cy Teams, which it already passed; pick a path that only goes down.");
    // T1 has P1 (3) and P3 (5), so 8; T2 has P2, so 4. Both rows are named R1 because region is
    // teams' primary name.
    const auto sizes = call("POST", "hierarchy/entity/" + teams + "/rollup-preview",
                            {{"agg", "SUM"}, {"column", column_id(people, "size")}, {"path", {team_people}}});
    EXPECT_EQ(sizes.json()["rows"], nlohmann::json::parse(R"([{"record":"T1","name":"R1","value":8},)"
                                                          R"({"record":"T2","name":"R1","value":4}])"));

    // With the region link off, owners would have to go round the cycle: nobody gets any, and the walk ends.
    const auto off = call("PATCH", "hierarchy/links/" + region_teams, {{"inherit_owner", false}});
    // With the region link off, teams could only get owners through people, whose owners come from
    // teams. Nobody gets an owner and the rebuild job still finishes.
    EXPECT_EQ(off.json()["inherits"], false);
    EXPECT_EQ(job_status(off.json()["task_id"]), "done");
    const auto after = get("hierarchy/map");
    EXPECT_FALSE(node(after, teams).contains("owner"));
    EXPECT_FALSE(node(after, people).contains("owner"));
    // The records the earlier rebuild gave to teams and people are cleared too.
    EXPECT_EQ(owners(teams), "");
    EXPECT_EQ(owners(people), "");
    idle();
}

// The recompute endpoint queues an entity refresh that resumes at the "calculated" step, labelled
// and named for the user. Both endpoints answer 404 for an unknown entity id.
TEST_F(HierarchyTest, RecomputeAndRebuildQueueTheirJobs) {
    const auto c = chain("rq");
    const auto recompute =
        call("POST", "hierarchy/entity/" + c.accounts + "/rollups/recompute", nlohmann::json::object());
    ASSERT_EQ(recompute.status, 200) << recompute.body;
    const auto task = recompute.json()["task_id"].get<std::string>();
    EXPECT_EQ(job_status(task), "done");
    auto connection = TestCluster::shared().connect(engine->control_database());
    pqxx::nontransaction read(*connection);
    // The job row is read from the control database: its kind, label, object name and the step the
    // refresh resumes from.
    const auto job =
        read.exec_params1("SELECT kind, label, object, payload->>'resume_from' FROM jobs WHERE id = $1::uuid", task);
    EXPECT_EQ(job[0].as<std::string>(), "pipeline.refresh_entity");
    EXPECT_EQ(job[1].as<std::string>(), "Recompute rollups");
    EXPECT_EQ(job[2].as<std::string>(), "rq Accounts");
    EXPECT_EQ(job[3].as<std::string>(), "calculated");
    EXPECT_EQ(call("POST", "hierarchy/entity/not-an-id/rollups/recompute", nlohmann::json::object()).status, 404);
    EXPECT_EQ(call("POST", "hierarchy/entity/not-an-id/owners/inherit", nlohmann::json::object()).status, 404);
    idle();
}

// A rollup is computed by the refresh of its entity and again after the object it rolls up is re-loaded: the
// child's refresh queues the parent's from its "calculated" step.
TEST_F(HierarchyTest, ARollupFollowsItsChildObjectWhenTheChildIsReloaded) {
    // Adds a SUM rollup of activity amounts to accounts through the entity endpoint and checks it
    // against the same sums written in SQL. It then appends activity data and checks that the
    // rollup follows the reload of the child.
    const auto c = chain("rr");
    idle();
    // Sources come in the order shown by the rollup-sources test, so the second is activities
    // reached through contacts, with the two-lookup path.
    const auto sources = get("hierarchy/entity/" + c.accounts + "/rollup-sources")["sources"];
    ASSERT_EQ(sources.size(), 2U) << sources;
    const auto path = sources[1]["path"];
    const auto amount = column_id(c.activities, "amount");
    auto accounts = get("entity/" + c.accounts + "/");
    auto columns = accounts["columns"];
    // The calculated placeholder gets a ROLLUP block in place of its constant; its label is what
    // the formula shows.
    auto total = calculated("activity_total");
    total["expression_blocks"] = {
        {{"type", "ROLLUP"},
         {"value", {{"agg", "SUM"}, {"column", amount}, {"path", path}, {"label", "SUM(Activities › amount)"}}}}};
    columns.push_back(total);
    // The full column list, including the new rollup column, is saved back, with the entity type
    // changed to "account".
    const auto saved = call("PUT", "entity/" + c.accounts + "/",
                            {{"object_name", accounts["object_name"]},
                             {"display_name", accounts["display_name"]},
                             {"entity_type", "account"},
                             {"source", accounts["source"]},
                             {"columns", columns}});
    // idle lets the refresh queued by the save compute the new column before it is read.
    ASSERT_EQ(saved.status, 200) << saved.body;
    idle();
    // The same sums typed by hand over the three tables.
    const auto by_hand = [&] {
        // Physical columns are numbered by position: f1 is each table's key, contacts' f2 is
        // account_id, activities' f2 is contact_id and f3 is amount. The LEFT JOIN keeps A3 with
        // no sum, shown as ∅.
        return cell("SELECT string_agg(a.f1 || '=' || coalesce(s.total::text, '∅'), ' ' ORDER BY a.f1) FROM "
                    "data.rr_accounts a LEFT JOIN (SELECT c.f2 AS account, sum(x.f3) AS total FROM data.rr_contacts c "
                    "JOIN data.rr_activities x ON x.f2 = c.f1 GROUP BY c.f2) s ON s.account = a.f1");
    };
    const auto computed = [&] {
        // The rollup is the sixth accounts column, after id, name, owner, share and renewal. A1's
        // 36 prints as 36.0 because its amounts include decimals, while A2's 7 has none.
        return cell("SELECT string_agg(f1 || '=' || coalesce(f6::text, '∅'), ' ' ORDER BY f1) FROM data.rr_accounts");
    };
    EXPECT_EQ(computed(), "A1=36.0 A2=7 A3=∅");
    EXPECT_EQ(computed(), by_hand());

    // A new activity for Dan (of Acme) and a changed one for Eve (of Globex).
    auto data = nlohmann::json::array();
    // Maps each loaded field to the same-named CSV header, except kind and happened_on, which the
    // new file lacks and so get an empty selection.
    for (const auto &field : get("entity/" + c.activities + "/load-data/")) {
        const auto name = field["selected"].get<std::string>();
        data.push_back({{"id", field["id"]}, {"selected", name == "kind" || name == "happened_on" ? "" : name}});
    }
    // X6 is new for C2 (Dan, of Acme). X4 is an existing key for C3 (Eve, of Globex) with a new
    // amount.
    const auto file =
        ws->upload("foundry/filestore/", *token, "more.csv", "activity_id,contact_id,amount\nX6,C2,100\nX4,C3,9\n");
    ASSERT_EQ(file.status, 201) << file.body;
    const auto appended =
        call("POST", "entity/" + c.activities + "/load-data/", {{"file_id", file.json()["id"]}, {"data", data}});
    ASSERT_EQ(appended.status, 200) << appended.body;
    idle();
    // A1 becomes 36 + 100 = 136. A2 becomes 9, not 7 + 9 = 16, so the reload replaced X4 rather
    // than adding a second row. The accounts column changed with no refresh asked of accounts.
    EXPECT_EQ(computed(), "A1=136.0 A2=9 A3=∅");
    EXPECT_EQ(computed(), by_hand());
}

} // namespace
} // namespace vantlock::api::testing::hierarchy
