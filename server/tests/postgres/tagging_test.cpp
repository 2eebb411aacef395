// What the entity wizard asks while mapping an uploaded file: tags from the column names and the staged values,
// key suggestions, mapping through a job, the tag catalogue and the custom links.
#include "support/test_workspace.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace vantlock::api::testing {
namespace {

// Names the rule tags, values the data tags, a second name for the primary name, and columns of every type.
const std::string kAccountsCsv = "Account Name,customer_id,ARR,Notes,Region,Email Address,contact,Renewal Date,"
                                 "Health,Seats,User Name\n"
                                 "Acme,C-001,12000.50,Called about renewal,EU,ann@acme.com,ann@acme.com,"
                                 "2025-01-31,80%,10,ann\n"
                                 "Globex,C-002,8000.25,,US,bob@globex.com,bob@globex.com,2025-02-28,75%,12,bob\n"
                                 "Initech,C-003,5000,Needs training,EU,cy@initech.com,cy@initech.com,2025-03-31,"
                                 "60%,12,cy\n"
                                 "Umbrella,C-004,22000.75,,APAC,dee@umbrella.com,dee@umbrella.com,2025-04-30,"
                                 "90%,40,dee\n"
                                 "Hooli,C-005,1500,,US,eve@hooli.com,eve@hooli.com,2025-05-31,55%,3,eve\n";

// Names that say nothing, so the values decide: a code, company names, near-unique people, a plan, bare
// domains, web addresses and a few repeated e-mail addresses.
std::string contacts_csv() {
    std::string csv = "Ref,Company,Contact person,Plan,Web,Profile,CSM\n";
    const char *plans[] = {"Basic", "Pro", "Enterprise"};
    for (int i = 1; i <= 61; ++i) {
        const auto n = std::to_string(i);
        // The pad is "00" below 10 and "0" otherwise, so i = 7 gives R-007, i = 42 gives R-042 and
        // i = 61 gives R-061: every code has five characters and none repeats.
        csv += "R-" + std::string(i < 10 ? "00" : "0") + n + ",Company " + n + ",Person " +
               std::to_string(i == 61 ? 1 : i) + "," + plans[i % 3] + ",company" + n + ".example.com," +
               "https://example.com/u/" + n + ",csm" + std::to_string(i % 3) + "@example.com\n";
    }
    return csv;
}

// One engine, one workspace and one admin token serve every test in the suite. Uploads therefore
// pile up in one workspace across tests, and each test reads it as the earlier ones left it.
class TaggingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_tagging"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Tag Works");
        token = new std::string(ws->sign_in_admin().access);
    }
    // Frees the objects in reverse order of creation, so the workspace goes before the engine it
    // was built on.
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // Answers the new file's id, or "" when the reply has none. The 201 check only records a
    // failure, so the test goes on and later paths are built from the empty id.
    static std::string upload(const std::string &file_name, const std::string &csv) {
        const auto reply = ws->upload("foundry/filestore/", *token, file_name, csv);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("id", "");
    }

    // Sends the admin token on a path relative to the API. A non-200 reply is recorded, but its
    // body is still parsed and returned.
    static nlohmann::json get(const std::string &relative) {
        const auto reply = ws->call("GET", relative, *token);
        EXPECT_EQ(reply.status, 200) << relative << ": " << reply.body;
        return reply.json();
    }

    // Polls a mapping task the way the wizard does, until it has ended.
    static nlohmann::json wait_for_mapping(const std::string &task) {
        // One minute at 100 ms per poll allows about 600 polls. Any status other than the four
        // known ones is flagged, but polling continues until SUCCESS, FAILURE or the deadline,
        // which answers an empty JSON value.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            auto state = get("foundry/import/map-ai/" + task);
            if (state["status"] == "SUCCESS" || state["status"] == "FAILURE") {
                return state;
            }
            EXPECT_TRUE(state["status"] == "PENDING" || state["status"] == "STARTED") << state.dump();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the mapping task " << task << " never ended";
        return {};
    }

    // Static so that SetUpTestSuite and TearDownTestSuite can reach them; they are raw pointers
    // owned by those two functions.
    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *TaggingTest::engine = nullptr;
TestWorkspace *TaggingTest::ws = nullptr;
std::string *TaggingTest::token = nullptr;

TEST_F(TaggingTest, ColumnTagsComeFromTheNamesAndWhatTheValuesShow) {
    const auto accounts = upload("accounts.csv", kAccountsCsv);
    // JSON objects compare without regard to key order, but each tag list is an array compared in
    // order, so ARR must list kpi before currency.
    EXPECT_EQ(get("blobstore/" + accounts + "/column-tags"),
              (nlohmann::json{{"columns",
                               {{"Account Name", {"primary_name"}},
                                {"customer_id", {"id"}},
                                {"ARR", {"kpi", "currency"}},
                                {"Notes", {"textual"}},
                                {"Region", {"grouping"}},
                                {"Email Address", {"email"}},
                                {"contact", {"email"}},
                                {"Renewal Date", {"date"}},
                                {"Health", {"kpi"}},
                                {"Seats", {"kpi"}},
                                // Also a name by its name, but there is one primary name and it came first.
                                {"User Name", nlohmann::json::array()}}}}));

    // Same request with a trailing slash: the path is expected to answer both with and without it.
    const auto contacts = upload("contacts.csv", contacts_csv());
    EXPECT_EQ(get("blobstore/" + contacts + "/column-tags/"),
              (nlohmann::json{{"columns",
                               {{"Ref", nlohmann::json::array()},            // distinct codes: a key candidate
                                {"Company", {"primary_name"}},               // no name says so: the first unique words
                                {"Contact person", nlohmann::json::array()}, // one repeat among 60 names
                                {"Plan", {"grouping"}},
                                {"Web", {"domain"}},
                                {"Profile", {"url"}},
                                {"CSM", {"email"}}}}})); // repeated, but what it holds says more

    // A well-formed id unknown to the workspace and a text that is no id at all must both give 404
    // file_missing, not a 400.
    for (const auto *id : {"00000000-0000-0000-0000-000000000000", "not-a-file"}) {
        const auto reply = ws->call("GET", "blobstore/" + std::string(id) + "/column-tags", *token);
        EXPECT_EQ(reply.status, 404) << reply.body;
        EXPECT_EQ(reply.json()["code"], "file_missing");
    }
}

TEST_F(TaggingTest, KeySuggestionsAreUniqueColumnsWithKeyLikeNamesFirst) {
    // Never the unique ARR (decimals), Renewal Date or Health (percent); never Seats or Notes (repeats, blanks).
    EXPECT_EQ(get("blobstore/" + upload("accounts.csv", kAccountsCsv) + "/suggested-primary-keys"),
              (nlohmann::json{{"suggested_primary_keys",
                               {"customer_id", "Account Name", "Email Address", "contact", "User Name"}}}));
    // Contact person drops out for its single repeat (Person 1 twice); Plan and CSM drop out
    // because they repeat.
    EXPECT_EQ(get("blobstore/" + upload("contacts.csv", contacts_csv()) + "/suggested-primary-keys/"),
              (nlohmann::json{{"suggested_primary_keys", {"Ref", "Company", "Web", "Profile"}}}));
    // With no unique column, the field is still present and holds an empty array.
    EXPECT_EQ(get("blobstore/" + upload("notes.csv", "Region\nEU\nEU\n") + "/suggested-primary-keys"),
              (nlohmann::json{{"suggested_primary_keys", nlohmann::json::array()}}));
    // An unknown file gets a plain 404 here as well.
    EXPECT_EQ(ws->call("GET", "blobstore/00000000-0000-0000-0000-000000000000/suggested-primary-keys", *token).status,
              404);
}

TEST_F(TaggingTest, MappingWithoutAnAiProviderAnswersWithTheTagRules) {
    const auto file = upload("accounts.csv", kAccountsCsv);
    // The POST only starts the task and answers 202 with its id; the result is read later by
    // polling.
    const auto started = ws->call("POST", "foundry/import/map-ai", *token, {{"file_id", file}});
    ASSERT_EQ(started.status, 202) << started.body;
    const auto task = started.json()["task_id"].get<std::string>();
    const auto state = wait_for_mapping(task);
    ASSERT_EQ(state["status"], "SUCCESS") << state.dump();
    // With no AI provider, the task's columns must match the column-tags endpoint for the same
    // file exactly.
    EXPECT_EQ(state["columns"], get("blobstore/" + file + "/column-tags")["columns"]);
    // customer_id is also the first entry of this file's key suggestions.
    EXPECT_EQ(state["primary_key"], "customer_id");
    EXPECT_EQ(state["source"], "rules");
    EXPECT_EQ(state["note"], "No AI provider is configured; tags came from the Smart Tag rules.");
    EXPECT_TRUE(state["error"].is_null());

    struct Refusal {
        nlohmann::json body;
        int status;
        std::string code;
    };
    // A missing file_id and a non-string file_id are both 400 invalid; only a well-formed but
    // unknown id reaches the 404 file_missing check.
    const std::vector<Refusal> refusals = {
        {nlohmann::json::object(), 400, "invalid"},
        {{{"file_id", 42}}, 400, "invalid"},
        {{{"file_id", "00000000-0000-0000-0000-000000000000"}}, 404, "file_missing"},
    };
    for (const auto &refusal : refusals) {
        const auto reply = ws->call("POST", "foundry/import/map-ai/", *token, refusal.body);
        EXPECT_EQ(reply.status, refusal.status) << refusal.body.dump() << ": " << reply.body;
        EXPECT_EQ(reply.json()["code"], refusal.code) << refusal.body.dump();
    }

    // A task is seen only from its own workspace; a view-only seat cannot start one.
    TestWorkspace other(*engine, "Other Tag Works");
    // Another workspace's admin gets 404, the same answer as for an unknown task, rather than 403.
    EXPECT_EQ(other.call("GET", "foundry/import/map-ai/" + task, other.sign_in_admin().access).status, 404);
    EXPECT_EQ(ws->call("GET", "foundry/import/map-ai/not-a-task", *token).status, 404);
    // The viewer holds the FOUNDRY role, so the 403 view_only comes from the VIEW_ONLY licence,
    // not the role, even for a file that exists.
    ws->add_user({.email = "viewer@example.com", .roles = {"FOUNDRY"}, .license = "VIEW_ONLY"});
    const auto viewer = ws->sign_in("viewer@example.com", "Passw0rd-long");
    const auto refused = ws->call("POST", "foundry/import/map-ai", viewer.access, {{"file_id", file}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json()["code"], "view_only");
}

TEST_F(TaggingTest, TheTagCatalogueHoldsThePlatformsTagsAndThereAreNoCustomLinksYet) {
    const auto catalogue = get("entity/tag/");
    ASSERT_TRUE(catalogue.is_array());
    // A repeated tag name would overwrite its earlier entry and leave the map smaller than the
    // catalogue, which the size check below catches.
    std::map<std::string, nlohmann::json> by_name;
    for (const auto &tag : catalogue) {
        by_name[tag["name"].get<std::string>()] = tag["datatype"];
    }
    // These twelve must be present; further tags are allowed.
    for (const auto *name : {"primary_key", "primary_name", "id", "date", "email", "url", "domain", "owner", "kpi",
                             "currency", "textual", "grouping"}) {
        EXPECT_TRUE(by_name.contains(name)) << name;
    }
    EXPECT_EQ(by_name["kpi"], nlohmann::json::array({"NUMERIC"}));
    EXPECT_EQ(by_name["date"], nlohmann::json::array({"DATE"}));
    EXPECT_EQ(by_name.size(), catalogue.size()) << "each tag once";
    // Expects an empty list, which holds only as long as no test in this suite creates a link.
    EXPECT_EQ(get("object-hyperlink/"), nlohmann::json::array());
}

} // namespace
} // namespace vantlock::api::testing
