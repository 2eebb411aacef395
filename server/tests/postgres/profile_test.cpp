// The own-profile screen's calls: the profile record, role names, the e-mail style and learning it from
// the caller's sent mail.
#include "support/test_workspace.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

// One engine and one workspace serve every test in the suite. Users added by one test remain for
// later ones, which is why each test signs up its own addresses.
class ProfileTest : public ::testing::Test {
protected:
    // The engine must be ready before a workspace can be made on it; raw pointers are used because
    // gtest's suite hooks are static.
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_profile"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Profile Works");
    }
    // The workspace is deleted before the engine, the reverse of creation, because it was built on
    // *engine.
    static void TearDownTestSuite() {
        delete ws;
        delete engine;
    }

    // One outbox row. By default it has no HTML, source "send", and was sent just now.
    struct Sent {
        std::string body;
        std::optional<std::string> html{};
        std::string source = "send";
        int minutes_ago = 0;
    };

    // Mail as the outbox holds it once `user` sent it.
    static void add_sent(long long user, const std::vector<Sent> &mails) {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // Each mail is a separate insert; sent_at is moved back by minutes_ago, so the test sets
        // the newest-first order (a mail at 2 sorts before one at 7).
        for (const auto &mail : mails) {
            work.exec_params0("INSERT INTO outbox_messages (subject, sender, recipients, body, html, source, user_id, "
                              "sent_at) VALUES ('Hello', 'me@example.com', '{client@example.com}', $1, $2, $3, $4, "
                              "now() - make_interval(mins => $5))",
                              mail.body, mail.html, mail.source, user, mail.minutes_ago);
        }
        // Nothing is visible to the server until this commit; if an insert throws first, the
        // transaction is abandoned and no row is kept.
        work.commit();
    }

    // words("Lead", 3) gives "Lead word0 word1 word2". The learn test uses 20 added words to make
    // bodies long enough to count, unlike a one-line reply.
    static std::string words(const std::string &lead, int count) {
        std::string text = lead;
        for (int i = 0; i < count; ++i) {
            text += " word" + std::to_string(i);
        }
        return text;
    }

    // Static pointers set in SetUpTestSuite, because gtest's suite hooks are static.
    static EngineProcess *engine;
    static TestWorkspace *ws;
};

EngineProcess *ProfileTest::engine = nullptr;
TestWorkspace *ProfileTest::ws = nullptr;

TEST_F(ProfileTest, TheProfileRecordHoldsEveryFieldTheScreenShows) {
    const auto id =
        ws->add_user({.email = "record@example.com", .roles = {"INSIGHTS", "HOME"}, .license = "VIEW_ONLY"});
    const auto lead = ws->add_user({.email = "lead@example.com"});
    // As the expected groups below show, the second argument is the manager: this user manages
    // Enterprise and is only a member of Alpha team.
    ws->add_group("Enterprise", id, {id, lead});
    ws->add_group("Alpha team", lead, {id});
    const auto session = ws->sign_in("record@example.com", "Passw0rd-long");
    const auto path = "users/" + std::to_string(id) + "/";

    const auto profile = ws->call("GET", path, session.access).json();
    // Only presence is checked; a field whose value is null still counts.
    for (const auto *field : {"first_name", "last_name", "title", "department", "mobile", "timezone", "email",
                              "email_signature", "roles", "groups", "license", "last_login"}) {
        EXPECT_TRUE(profile.contains(field)) << field;
    }
    // The user was given INSIGHTS then HOME, yet the reply lists HOME first, matching the order of
    // the role list in the next test.
    EXPECT_EQ(profile["roles"], nlohmann::json::array({"HOME", "INSIGHTS"})) << "in the workspace's role order";
    // The groups come back sorted by name. Their ids are copied from the reply itself because the
    // database assigns them, so only name and manager are really compared.
    EXPECT_EQ(profile["groups"], nlohmann::json::parse(R"([
        {"id": )" + profile["groups"][0]["id"].dump() + R"(, "name": "Alpha team", "manager": false},
        {"id": )" + profile["groups"][1]["id"].dump() + R"(, "name": "Enterprise", "manager": true}])"));
    EXPECT_EQ(profile["license"], "VIEW_ONLY");
    EXPECT_TRUE(profile["last_login"].is_string()) << "signing in just now set it";
    EXPECT_TRUE(profile["timezone"].is_null()) << "workspace default until chosen";

    // The screen sends the changed fields and the id. Plain text is kept exactly; markup only as far as it
    // is safe to show and to mail.
    const std::vector<std::pair<std::string, std::string>> signatures = {
        {"Ana Kos\nCustomer Success <EMEA> & Partners", "Ana Kos\nCustomer Success <EMEA> & Partners"},
        {"<p><strong>Ana</strong><br>CSM</p>", "<p><strong>Ana</strong><br>CSM</p>"},
        {"<p onclick=\"x()\">Ana<script>alert(1)</script><a href=\"jav&#x61;script:x\">y</a>"
         "<img src=x onerror=alert(1)></p>",
         "<p>Ana<a>y</a></p>"},
    };
    // Each PATCH replaces the previous signature, and a fresh GET reads it back. In the third case
    // the event attribute, the script, the image and the link's href are all gone, while the link
    // text stays.
    for (const auto &[sent, stored] : signatures) {
        const auto saved = ws->call("PATCH", path, session.access, {{"id", id}, {"email_signature", sent}});
        ASSERT_EQ(saved.status, 200) << saved.body;
        EXPECT_EQ(ws->call("GET", path, session.access).json()["email_signature"], stored) << sent;
    }
    struct Case {
        std::string name;
        nlohmann::json change;
        int status;
        nlohmann::json stored; // mobile afterwards
    };
    // The cases share state and run in order: the refused five-digit number must leave the value
    // saved by the first case.
    const std::vector<Case> mobiles = {
        {"ten digits with a leading zero", {{"mobile", "0123456789"}}, 200, "0123456789"},
        {"five digits", {{"mobile", "12345"}}, 400, "0123456789"},
        {"empty clears it", {{"mobile", ""}}, 200, ""},
    };
    for (const auto &c : mobiles) {
        // The screen sends only the changed field plus the id, so the id is added to a copy of
        // each case's change.
        auto body = c.change;
        body["id"] = id;
        const auto reply = ws->call("PATCH", path, session.access, body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        if (c.status == 400) {
            EXPECT_TRUE(reply.json()["errors"].contains("mobile")) << c.name;
        }
        // The stored value is checked after refusals too, to show a 400 changes nothing.
        EXPECT_EQ(ws->call("GET", path, session.access).json()["mobile"], c.stored) << c.name;
    }
    // A JSON null, not an empty string, returns the timezone to the workspace default.
    ASSERT_EQ(ws->call("PATCH", path, session.access, {{"id", id}, {"timezone", "Asia/Tokyo"}}).status, 200);
    EXPECT_EQ(ws->call("GET", path, session.access).json()["timezone"], "Asia/Tokyo");
    ASSERT_EQ(ws->call("PATCH", path, session.access, {{"id", id}, {"timezone", nullptr}}).status, 200);
    EXPECT_TRUE(ws->call("GET", path, session.access).json()["timezone"].is_null());
}

// A view-only user holding only HOME may still list every role.
TEST_F(ProfileTest, RolesAreListedWithTheirNamesForAnySignedInUser) {
    ws->add_user({.email = "roles@example.com", .roles = {"HOME"}, .license = "VIEW_ONLY"});
    const auto session = ws->sign_in("roles@example.com", "Passw0rd-long");
    const auto reply = ws->call("GET", "users/roles/", session.access);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto roles = reply.json();
    ASSERT_TRUE(roles.is_array());
    std::vector<std::string> ids;
    for (const auto &role : roles) {
        ASSERT_TRUE(role["id"].is_string() && role["text"].is_string()) << role.dump();
        ids.push_back(role["id"].get<std::string>());
    }
    // The exact list and order are checked, not just membership.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"ADMIN", "DEFAULT", "HOME", "INSIGHTS", "MODELLER", "FOUNDRY", "SETTINGS"}));
    // An empty token is refused with 401, here on the path without the trailing slash.
    EXPECT_EQ(ws->call("GET", "users/roles", "").status, 401);
}

TEST_F(ProfileTest, TheEmailStyleIsEachUsersOwnAndCapped) {
    ws->add_user({.email = "style@example.com", .license = "VIEW_ONLY"});
    ws->add_user({.email = "other-style@example.com"});
    const auto mine = ws->sign_in("style@example.com", "Passw0rd-long");
    const auto theirs = ws->sign_in("other-style@example.com", "Passw0rd-long");

    // A user who never saved a style reads an empty string, not a missing or null field.
    EXPECT_EQ(ws->call("GET", "profile/email-style", mine.access).json(), nlohmann::json({{"emails", ""}}));
    const std::string style = "Hi Sam,\n\nQuick one: can we move Thursday?\n---\nThanks all,\nAna";
    // A view-only seat keeps its own writing settings.
    const auto saved = ws->call("PATCH", "profile/email-style/", mine.access, {{"emails", style}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(ws->call("GET", "profile/email-style", mine.access).json()["emails"], style);
    EXPECT_EQ(ws->call("GET", "profile/email-style", theirs.access).json()["emails"], "")
        << "nobody reads another user's examples";

    struct Case {
        std::string name;
        nlohmann::json body;
    };
    // The cap is 20,000 characters: 20,001 is refused here, while exactly 20,000 is accepted
    // further down.
    const std::vector<Case> refused = {
        {"over the cap", {{"emails", std::string(20001, 'x')}}},
        {"not text", {{"emails", 42}}},
        {"missing", nlohmann::json::object()},
    };
    for (const auto &c : refused) {
        const auto reply = ws->call("PATCH", "profile/email-style", mine.access, c.body);
        EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.body;
        EXPECT_TRUE(reply.json()["errors"].contains("emails")) << c.name;
        // Each refusal carries both a per-field error and a non-empty overall message.
        EXPECT_FALSE(reply.json()["message"].get<std::string>().empty()) << c.name;
    }
    // The message for the oversized body names the cap, written with a thousands separator.
    EXPECT_NE(ws->call("PATCH", "profile/email-style", mine.access, refused[0].body)
                  .json()["message"]
                  .get<std::string>()
                  .find("20,000"),
              std::string::npos);
    EXPECT_EQ(ws->call("GET", "profile/email-style", mine.access).json()["emails"], style)
        << "a refused save loses nothing";
    // Exactly at the cap the save succeeds.
    EXPECT_EQ(ws->call("PATCH", "profile/email-style", mine.access, {{"emails", std::string(20000, 'y')}}).status, 200);
    EXPECT_EQ(ws->call("GET", "profile/email-style", "").status, 401);
}

TEST_F(ProfileTest, LearningPicksTheCallersOwnRecentWrittenMail) {
    const auto writer = ws->add_user({.email = "writer@example.com", .license = "VIEW_ONLY"});
    const auto neighbour = ws->add_user({.email = "neighbour@example.com"});
    const auto session = ws->sign_in("writer@example.com", "Passw0rd-long");
    // Every call is made as the writer; the neighbour's mail exists only to show it is never
    // picked.
    const auto learn = [&](const nlohmann::json &body) {
        return ws->call("POST", "vlmail/email-style/learn", session.access, body);
    };

    // With no sent mail at all, scanned is false. This tells "nothing to read" apart from "read,
    // but nothing usable".
    const auto nothing = learn({{"limit", 5}});
    ASSERT_EQ(nothing.status, 200) << nothing.body;
    EXPECT_EQ(nothing.json(),
              nlohmann::json({{"examples", nlohmann::json::array()}, {"text", ""}, {"scanned", false}}));

    // A one-line reply is too short to show a style; it is read but yields no example.
    add_sent(writer, {{.body = "Thanks, works for me!", .minutes_ago = 1}});
    const auto short_only = learn({{"limit", 5}}).json();
    EXPECT_TRUE(short_only["examples"].empty());
    EXPECT_EQ(short_only["scanned"], true) << "mail was read, none of it showed a style";

    const auto newest = words("Newest note", 20);
    const auto reply_own = words("Reply above the quote", 20);
    const auto from_html = words("Formatted & friendly", 20);
    const auto oldest = words("Oldest note", 20);
    // Of the writer's six mails only four qualify. The reply keeps just the text above its quote
    // header. The HTML version replaces the plain body, loses its blockquote, and &amp; becomes &.
    // The draft is skipped by its source, and the all-quoted mail has nothing of the writer's own.
    add_sent(writer, {
                         {.body = newest, .minutes_ago = 2},
                         {.body = reply_own + "\n\nOn Mon, 4 May 2026, Sam <sam@example.com> wrote:\n> " +
                                  words("their text", 30),
                          .minutes_ago = 3},
                         {.body = "(plain copy, not used)",
                          .html = "<div>" + words("Formatted &amp; friendly", 20) + "</div><blockquote>" +
                                  words("quoted", 30) + "</blockquote>",
                          .minutes_ago = 4},
                         {.body = words("Draft never sent", 20), .source = "draft", .minutes_ago = 5},
                         {.body = "> " + words("only quoted", 30) + "\n> more", .minutes_ago = 6},
                         {.body = oldest, .minutes_ago = 7},
                     });
    // At 0 minutes this is the newest mail of all, yet it must not appear, because it belongs to
    // someone else.
    add_sent(neighbour, {{.body = words("Someone else's mail", 30), .minutes_ago = 0}});

    const auto all = learn({{"limit", 10}});
    ASSERT_EQ(all.status, 200) << all.body;
    const auto learned = all.json();
    // Examples come newest first, ordered by sent_at.
    EXPECT_EQ(learned["examples"], nlohmann::json::array({newest, reply_own, from_html, oldest}));
    // Examples are joined with the same "\n---\n" separator the saved style uses.
    EXPECT_EQ(learned["text"], newest + "\n---\n" + reply_own + "\n---\n" + from_html + "\n---\n" + oldest);
    EXPECT_EQ(learned["scanned"], true);

    const auto two = learn({{"limit", 2}}).json();
    EXPECT_EQ(two["examples"], nlohmann::json::array({newest, reply_own}));
    // A null body falls back to the default limit; only four mails qualify, so four come back.
    EXPECT_EQ(learn(nullptr).json()["examples"].size(), 4U) << "five by default";
    EXPECT_EQ(ws->call("GET", "profile/email-style", session.access).json()["emails"], "") << "learning saves nothing";

    // The limit must be a number from 1 to 10: 0 and 11 are out of range, and the string "5" is
    // not coerced.
    for (const auto &bad :
         {nlohmann::json{{"limit", 0}}, nlohmann::json{{"limit", 11}}, nlohmann::json{{"limit", "5"}}}) {
        const auto reply = learn(bad);
        EXPECT_EQ(reply.status, 400) << bad.dump();
        EXPECT_TRUE(reply.json()["errors"].contains("limit")) << bad.dump();
    }
    EXPECT_EQ(ws->call("POST", "vlmail/email-style/learn", "", {{"limit", 5}}).status, 401);
}

// Home offers the Team tab to managers only: the flag says whether the caller manages a group.
TEST_F(ProfileTest, TheTeamFlagSaysWhetherTheCallerManagesAGroup) {
    const auto lead = ws->add_user({.email = "grouplead@example.com"});
    const auto member = ws->add_user({.email = "groupmember@example.com"});
    // The lead manages a group whose only member is the other user.
    ws->add_group("Team Lead", lead, {member});
    const std::vector<std::pair<std::string, bool>> cases = {{"grouplead@example.com", true},
                                                             {"groupmember@example.com", false}};
    for (const auto &[email, manager] : cases) {
        // Each case signs in afresh and calls with that session's access token.
        const auto reply = ws->call("GET", "home/team?flag=1", ws->sign_in(email, "Passw0rd-long").access);
        ASSERT_EQ(reply.status, 200) << email << ": " << reply.body;
        EXPECT_EQ(reply.json()["is_manager"], manager) << email;
    }
    EXPECT_EQ(ws->call("GET", "home/team?flag=1", "").status, 401);
}

} // namespace
} // namespace vantlock::api::testing
