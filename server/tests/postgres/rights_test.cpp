// The right half of the gate for each seat and role, and the workspace settings it guards.
#include "app/config.hpp"
#include "app/modules.hpp"
#include "app/router.hpp"
#include "app/services.hpp"
#include "auth/access_gate.hpp"
#include "auth/caller_cache.hpp"
#include "auth/login_throttle.hpp"
#include "auth/token_signer.hpp"
#include "db/health_probe.hpp"
#include "db/pool.hpp"
#include "jobs/job_queue.hpp"
#include "jobs/scheduler.hpp"
#include "support/pg_cluster.hpp"
#include "support/test_workspace.hpp"
#include "tenancy/workspace_directory.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

// The engine's route table, registered exactly as the engine registers it; nothing here connects anywhere.
struct RouteTable {
    // Default configuration. The collaborators below only need to exist for register_routes and
    // receive "unused" in place of names they would use when running.
    EngineConfig config;
    // A pool of size 1 is enough, since nothing here opens a connection.
    PoolSet pools{config.database, 1};
    WorkspaceDirectory directory{pools, "unused"};
    JobQueue jobs{pools, "unused", 1};
    Scheduler scheduler{pools, "unused"};
    HealthProbe health{config.database, "unused"};
    // A random signing secret built from two random tokens; tokens signed here are never sent to
    // the engine.
    TokenSigner tokens{random_token() + random_token()};
    LoginThrottle throttle;
    // A zero lifetime for the caller cache.
    CallerCache callers{std::chrono::milliseconds(0)};
    AccessGate gate{pools, tokens, callers};
    Services services{config, pools, directory, jobs, scheduler, health, tokens, throttle, gate, callers, ""};
    Router router;
    // Filling the router the way the engine does gives each route's pattern, method and declared
    // right to walk in the first test.
    RouteTable() { register_routes(router, services); }
};

// Strips everything up to and including "/{ws}/" (6 characters) and fills the other placeholders.
// For example, a route ending in /{ws}/users/{id}/ whose owner parameter is id becomes users/42/
// for owner 42. Any other placeholder becomes 999999. Every parameter other than ws must appear
// after /{ws}/, otherwise replace throws std::out_of_range.
std::string relative_path(const Route &route, const std::string &owner_id) {
    std::string relative = route.pattern.substr(route.pattern.find("/{ws}/") + 6);
    for (const auto &name : route.param_names) {
        if (name == "ws") {
            continue;
        }
        const auto placeholder = "{" + name + "}";
        const auto at = relative.find(placeholder);
        relative.replace(at, placeholder.size(), name == route.right.owner_param ? owner_id : "999999");
    }
    return relative;
}

// All tests share one engine and one workspace with six signed-in callers, keyed by the names used
// in the cases below.
class RightsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_rights"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Rights Works");
        // The administrator token comes from the workspace's own admin sign-in; the five users
        // below are added and signed in with their default password.
        tokens["admin"] = ws->sign_in_admin().access;
        const std::vector<std::pair<std::string, NewUser>> people = {
            {"admin, view-only", {.email = "adminvo@example.com", .roles = {"ADMIN"}, .license = "VIEW_ONLY"}},
            {"settings", {.email = "settings@example.com", .roles = {"SETTINGS"}}},
            {"settings, view-only", {.email = "settingsvo@example.com", .roles = {"SETTINGS"}, .license = "VIEW_ONLY"}},
            {"home", {.email = "home@example.com", .roles = {"HOME"}}},
            {"no role, no seat", {.email = "bare@example.com", .license = std::nullopt}},
        };
        // The admin id is recorded so that the other callers have someone else's record to target.
        ids["admin"] = ws->sign_in_admin().id;
        for (const auto &[name, user] : people) {
            ids[name] = ws->add_user(user);
            tokens[name] = ws->sign_in(user.email, user.password).access;
        }
    }
    static void TearDownTestSuite() {
        delete ws;
        delete engine;
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::map<std::string, std::string> tokens;
    static std::map<std::string, long long> ids;
};

EngineProcess *RightsTest::engine = nullptr;
TestWorkspace *RightsTest::ws = nullptr;
std::map<std::string, std::string> RightsTest::tokens;
std::map<std::string, long long> RightsTest::ids;

// Every signed-in route of the table, called by each seat and role (on someone else's record and, where the
// route has an owner, on the caller's own), must get what its declared right says: a refusal of the gate
// exactly when the right refuses, and never a refusal of the gate otherwise.
TEST_F(RightsTest, EveryRouteOfTheTableAnswersEachSeatAndRoleAsItsRightDeclares) {
    // The table only supplies route metadata; every request goes to the running engine through ws.
    const RouteTable table;
    struct Person {
        bool view_only;
        std::vector<std::string> permissions; // what the role holds; every code for an administrator
        bool admin;
    };
    const auto settings_rights = std::vector<std::string>{
        "USERS_EDIT",           "INVITES_CREATE",      "INVITES_DELETE",        "AUDIT_VIEW",
        "INTEGRATIONS_EDIT",    "INTEGRATIONS_DELETE", "CONFIGURATIONS_CREATE", "CONFIGURATIONS_EDIT",
        "CONFIGURATIONS_DELETE"};
    // The administrators list no codes, because admin alone makes holds true in the check below.
    const std::map<std::string, Person> people = {
        {"admin", {false, {}, true}},
        {"admin, view-only", {true, {}, true}},
        {"settings", {false, settings_rights, false}},
        {"settings, view-only", {true, settings_rights, false}},
        {"home", {false, {"TASKS_CREATE", "EMAIL_SEND", "BOARD_CREATE", "BOARD_EDIT", "BOARD_DELETE"}, false}},
        {"no role, no seat", {false, {}, false}},
    };
    std::size_t checked = 0;
    // Routes outside a workspace and public routes are skipped, since neither passes the signed-in
    // gate.
    for (const auto &route : table.router.routes()) {
        if (!route->workspace || route->right.audience == Audience::Public) {
            continue;
        }
        const auto method = std::string(method_name(route->method));
        // Methods that take a body send an empty object; others send a JSON null.
        const nlohmann::json body = method_has_body(route->method) ? nlohmann::json::object() : nlohmann::json();
        // The owner slot is filled with a real user id, so a 401 here comes from the missing token
        // and not from a bad path.
        const auto no_token = ws->call(method, relative_path(*route, std::to_string(ids.at("home"))), "", body);
        EXPECT_EQ(no_token.status, 401) << method << " " << route->pattern << " without a token";
        for (const auto &[who, person] : people) {
            // The admin targets the home user's record; everyone else targets the admin's. The
            // target is therefore never the caller's own record.
            const auto someone_else = ids.at(who == "admin" ? "home" : "admin");
            std::vector<std::pair<long long, bool>> targets = {{someone_else, false}};
            // Routes with an owner parameter are also called on the caller's own record, which
            // must pass regardless of seat or role.
            if (!route->right.owner_param.empty()) {
                targets.emplace_back(ids.at(who), true);
            }
            for (const auto &[target, own] : targets) {
                const auto relative = relative_path(*route, std::to_string(target));
                const auto reply = ws->call(method, relative, tokens.at(who), body);
                const auto label = who + ": " + method + " " + relative + " -> " + reply.body;
                // A ByMethod route counts as a write for every method except GET and HEAD.
                const bool write = route->right.effect == Effect::Write ||
                                   (route->right.effect == Effect::ByMethod && route->method != Method::Get &&
                                    route->method != Method::Head);
                const auto permission = std::string(route->right.permission);
                // An empty permission means any signed-in caller holds the right.
                const bool holds = person.admin || permission.empty() ||
                                   std::ranges::find(person.permissions, permission) != person.permissions.end();
                // The view-only check comes first, so a view-only caller lacking the permission is
                // refused as view_only, not forbidden. For example, "settings, view-only" on a
                // CONFIGURATIONS_EDIT write gets view_only, and "home" on the same route gets
                // forbidden.
                std::string expected;
                if (!own && write && person.view_only) {
                    expected = "view_only";
                } else if (!own && !holds) {
                    expected = "forbidden";
                }
                // With no refusal expected, any status other than 401 or 403 passes, such as 400
                // for the empty body or 404 for record 999999.
                if (expected.empty()) {
                    EXPECT_NE(reply.status, 401) << label;
                    EXPECT_NE(reply.status, 403) << label;
                } else {
                    EXPECT_EQ(reply.status, 403) << label;
                    EXPECT_EQ(reply.json().value("code", ""), expected) << label;
                    // Refusals also name the permission, when the route declares one.
                    if (!permission.empty()) {
                        EXPECT_EQ(reply.json().value("permission", ""), permission) << label;
                    }
                }
                ++checked;
            }
        }
    }
    // The lower bound proves routes were actually exercised and that skipped routes did not empty
    // the loop.
    EXPECT_GT(checked, 60U); // the table was really walked
}

TEST_F(RightsTest, EachSeatAndRoleGetsWhatItsRightsAllow) {
    struct Op {
        std::string method;
        std::string path;
        nlohmann::json body;
        std::string permission;
    };
    // Invite 999999 does not exist, so a caller who passes the gate gets 404, as the admin case
    // expects.
    const std::map<std::string, Op> ops = {
        {"read settings", {"GET", "configuration/workspace", nullptr, ""}},
        {"edit settings", {"PATCH", "configuration/workspace", {{"website", "example.com"}}, "CONFIGURATIONS_EDIT"}},
        {"edit monitoring",
         {"PUT",
          "configuration/inactive-email",
          {{"scan_frequency_hours", 12}, {"scan_history_weeks", 2}, {"domains", ""}},
          "CONFIGURATIONS_EDIT"}},
        {"list invites", {"GET", "users/invite/", nullptr, "INVITES_CREATE"}},
        {"withdraw invite", {"DELETE", "users/invite/999999", nullptr, "INVITES_DELETE"}},
    };
    struct Case {
        std::string who;
        std::string op;
        int status;
        std::string code; // of a refusal
    };
    // Reads of the settings need no permission, so even the caller with no role and no seat gets
    // 200, while any write by a view-only seat is refused as view_only.
    const std::vector<Case> cases = {
        {"admin", "read settings", 200, ""},
        {"admin", "edit settings", 200, ""},
        {"admin", "edit monitoring", 200, ""},
        {"admin", "withdraw invite", 404, ""},
        {"admin, view-only", "read settings", 200, ""},
        {"admin, view-only", "list invites", 200, ""},
        {"admin, view-only", "edit settings", 403, "view_only"},
        {"admin, view-only", "edit monitoring", 403, "view_only"},
        {"admin, view-only", "withdraw invite", 403, "view_only"},
        {"settings", "edit settings", 200, ""},
        {"settings", "list invites", 200, ""},
        {"settings, view-only", "edit monitoring", 403, "view_only"},
        {"settings, view-only", "list invites", 200, ""},
        {"home", "read settings", 200, ""},
        {"home", "edit settings", 403, "forbidden"},
        {"home", "list invites", 403, "forbidden"},
        {"home", "withdraw invite", 403, "forbidden"},
        {"no role, no seat", "read settings", 200, ""},
        {"no role, no seat", "edit monitoring", 403, "forbidden"},
        {"no role, no seat", "list invites", 403, "forbidden"},
    };
    for (const auto &c : cases) {
        const auto &op = ops.at(c.op);
        const auto reply = ws->call(op.method, op.path, tokens.at(c.who), op.body);
        EXPECT_EQ(reply.status, c.status) << c.who << " / " << c.op << ": " << reply.body;
        if (!c.code.empty()) {
            const auto body = reply.json();
            EXPECT_EQ(body["code"], c.code) << c.who << " / " << c.op;
            EXPECT_FALSE(body["message"].get<std::string>().empty());
            // A view_only refusal still names the permission the operation needs.
            EXPECT_EQ(body["permission"], op.permission) << c.who << " / " << c.op;
        }
    }
}

TEST_F(RightsTest, CanEditSaysWhatTheServerWouldAllow) {
    // can_edit is true only for callers the gate would let write the settings: a full seat holding
    // CONFIGURATIONS_EDIT, or an admin.
    const std::map<std::string, bool> expected = {{"admin", true},    {"admin, view-only", false},
                                                  {"settings", true}, {"settings, view-only", false},
                                                  {"home", false},    {"no role, no seat", false}};
    for (const auto &[who, can_edit] : expected) {
        for (const auto *path : {"configuration/workspace", "configuration/inactive-email"}) {
            const auto reply = ws->call("GET", path, tokens.at(who));
            ASSERT_EQ(reply.status, 200) << who << " " << path;
            EXPECT_EQ(reply.json()["can_edit"], can_edit) << who << " " << path;
        }
    }
}

TEST_F(RightsTest, WorkspaceProfileValidationAndSave) {
    const auto &token = tokens.at("admin");
    const auto profile = ws->call("GET", "configuration/workspace", token).json();
    EXPECT_EQ(profile["workspace"], ws->id());
    EXPECT_EQ(profile["sizes"], nlohmann::json::array({"1-10", "11-50", "51-200", "201-500", "501-1000", "1000+"}));
    struct Case {
        std::string name;
        nlohmann::json body;
        std::string field;
    };
    // Each refusal must name its own field. A 65-character name is refused and a blank name counts
    // as missing; the value 5 is refused as not text.
    const std::vector<Case> refusals = {
        {"blank name", {{"name", "   "}}, "name"},
        {"name of 65 characters", {{"name", std::string(65, 'n')}}, "name"},
        {"unknown size", {{"company_size", "2-3"}}, "company_size"},
        {"unknown zone", {{"timezone", "Atlantis/Central"}}, "timezone"},
        {"name not text", {{"name", 5}}, "name"},
    };
    for (const auto &c : refusals) {
        const auto reply = ws->call("PATCH", "configuration/workspace", token, c.body);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_TRUE(reply.json()["errors"].contains(c.field)) << c.name << ": " << reply.body;
    }
    EXPECT_EQ(ws->call("PATCH", "configuration/workspace", token, {{"name", "   "}}).json()["errors"]["name"],
              "Required");

    // The name comes back trimmed. An empty company_size is accepted and clears the size.
    const auto saved = ws->call("PATCH", "configuration/workspace", token,
                                {{"name", " Rights Renamed "},
                                 {"company_size", ""},
                                 {"timezone", "Asia/Tokyo"},
                                 {"website", "rights.example"}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json()["name"], "Rights Renamed");
    EXPECT_EQ(saved.json()["company_size"], "");
    EXPECT_EQ(saved.json()["timezone"], "Asia/Tokyo");
    EXPECT_EQ(saved.json()["can_edit"], true);
    // The sign-in list shows the new name, and a partial save keeps the rest.
    const auto listed = engine->http().get("/api/v1/local/workspaces/").json()["workspaces"];
    std::string company;
    for (const auto &entry : listed) {
        if (entry["workspace"] == ws->id()) {
            company = entry["company"].get<std::string>();
        }
    }
    EXPECT_EQ(company, "Rights Renamed");
    // A partial save changes only the fields sent: clearing the timezone keeps the name and
    // website.
    const auto again = ws->call("PATCH", "configuration/workspace", token, {{"timezone", ""}}).json();
    EXPECT_EQ(again["timezone"], "");
    EXPECT_EQ(again["name"], "Rights Renamed");
    EXPECT_EQ(again["website"], "rights.example");
}

// The profile lives in the workspace's database, its name also in the registry of the control database: a
// failure on either side leaves both as they were.
TEST_F(RightsTest, ARenameThatFailsOnEitherSideSavesNothing) {
    const auto &token = tokens.at("admin");
    const auto before = ws->call("GET", "configuration/workspace", token).json()["name"].get<std::string>();
    // Reads the company name the public workspace list shows for this workspace, or "not listed"
    // if it is absent.
    const auto registry_name = [&] {
        const auto listed = engine->http().get("/api/v1/local/workspaces/").json();
        for (const auto &entry : listed["workspaces"]) {
            if (entry["workspace"] == ws->id()) {
                return entry["company"].get<std::string>();
            }
        }
        return std::string("not listed");
    };
    {
        // Two triggers make each side fail on one name. The control database refuses the registry
        // update for "Registry Refuses". The workspace database fails "Commit Refuses" only at
        // commit, through a deferred constraint trigger.
        auto control = TestCluster::shared().connect(engine->control_database());
        pqxx::nontransaction(*control).exec0("CREATE FUNCTION refuse_name() RETURNS trigger LANGUAGE plpgsql AS "
                                             "$$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$; "
                                             "CREATE TRIGGER refuse_name BEFORE UPDATE ON workspaces FOR EACH ROW "
                                             "WHEN (NEW.company = 'Registry Refuses') EXECUTE FUNCTION refuse_name()");
        auto workspace = ws->connect();
        pqxx::nontransaction(*workspace)
            .exec0(
                "CREATE FUNCTION refuse_late() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'refused at commit by the test'; END $$; "
                "CREATE CONSTRAINT TRIGGER refuse_late AFTER UPDATE ON workspace_profile DEFERRABLE INITIALLY DEFERRED "
                "FOR EACH ROW WHEN (NEW.name = 'Commit Refuses') EXECUTE FUNCTION refuse_late()");
    }
    for (const auto *name : {"Registry Refuses", "Commit Refuses"}) {
        const auto reply = ws->call("PATCH", "configuration/workspace", token, {{"name", name}, {"website", "x.test"}});
        // Both failures must surface as server errors and leave both the profile and the registry
        // name unchanged.
        EXPECT_GE(reply.status, 500) << name << ": " << reply.body;
        EXPECT_EQ(ws->call("GET", "configuration/workspace", token).json()["name"], before) << name;
        EXPECT_EQ(registry_name(), before) << name;
    }
    // The triggers stay in place but fire only on their two names, so an ordinary save still
    // succeeds.
    EXPECT_EQ(ws->call("PATCH", "configuration/workspace", token, {{"name", before}}).status, 200);
}

TEST_F(RightsTest, MailMonitoringValidationAndDomains) {
    const auto &token = tokens.at("admin");
    struct Case {
        std::string name;
        nlohmann::json body;
        std::string field;
        std::string message;
    };
    const nlohmann::json ok_hours = 24;
    // Hours must be a whole number from 1 to 168 and weeks from 1 to 52. A missing weeks field is
    // refused like an out-of-range one. Domains must be text; each entry that is not a domain is
    // listed word by word in the message.
    const std::vector<Case> refusals = {
        {"0 hours", {{"scan_frequency_hours", 0}, {"scan_history_weeks", 1}}, "scan_frequency_hours", "1–168 hours"},
        {"169 hours",
         {{"scan_frequency_hours", 169}, {"scan_history_weeks", 1}},
         "scan_frequency_hours",
         "1–168 hours"},
        {"hours as words",
         {{"scan_frequency_hours", "six"}, {"scan_history_weeks", 1}},
         "scan_frequency_hours",
         "1–168 hours"},
        {"fractional hours",
         {{"scan_frequency_hours", 1.5}, {"scan_history_weeks", 1}},
         "scan_frequency_hours",
         "1–168 hours"},
        {"53 weeks",
         {{"scan_frequency_hours", ok_hours}, {"scan_history_weeks", 53}},
         "scan_history_weeks",
         "1–52 weeks"},
        {"no weeks", {{"scan_frequency_hours", ok_hours}}, "scan_history_weeks", "1–52 weeks"},
        {"not a domain",
         {{"scan_frequency_hours", ok_hours}, {"scan_history_weeks", 1}, {"domains", "acme.com\nnot a domain"}},
         "domains",
         "Not a domain: not, a, domain"},
        {"domains as a number",
         {{"scan_frequency_hours", ok_hours}, {"scan_history_weeks", 1}, {"domains", 7}},
         "domains",
         "Domains must be text, one per line."},
    };
    // The raw body is compared before and after, so any change from a refused save would show.
    const auto before = ws->call("GET", "configuration/inactive-email", token).body;
    for (const auto &c : refusals) {
        const auto reply = ws->call("PUT", "configuration/inactive-email", token, c.body);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(reply.json()["errors"][c.field], c.message) << c.name << ": " << reply.body;
    }
    EXPECT_EQ(ws->call("GET", "configuration/inactive-email", token).body, before) << "refusals save nothing";
    // A workspace that never saved them shows the defaults.
    const TestWorkspace fresh(*engine, "Never Configured");
    const auto defaults = fresh.call("GET", "configuration/inactive-email", fresh.sign_in_admin().access).json();
    EXPECT_EQ(defaults, (nlohmann::json{{"scan_frequency_hours", 24},
                                        {"scan_history_weeks", 1},
                                        {"domains", nlohmann::json::array()},
                                        {"configured", false},
                                        {"can_edit", true}}));
    const auto saved = ws->call("PUT", "configuration/inactive-email", token,
                                {{"scan_frequency_hours", "6"},
                                 {"scan_history_weeks", 4},
                                 {"domains", "Acme.com\r\nhttps://www.Beta.io/contact\n\n@gamma.org, acme.com\n"}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    const auto read = ws->call("GET", "configuration/inactive-email", token).json();
    // The PUT reply matches the next GET exactly.
    EXPECT_EQ(read, saved.json());
    EXPECT_EQ(read["scan_frequency_hours"], 6);
    EXPECT_EQ(read["scan_history_weeks"], 4);
    EXPECT_EQ(read["domains"], nlohmann::json::array({"acme.com", "beta.io", "gamma.org"}));
    EXPECT_EQ(read["configured"], true);
}

} // namespace
} // namespace vantlock::api::testing
