// Invitations: sending with the outbox mail and its link, listing, reading, accepting (by the invitee and on
// the invitee's behalf), withdrawing.
#include "support/test_workspace.hpp"

#include <future>
#include <gtest/gtest.h>
#include <regex>

namespace vantlock::api::testing {
namespace {

class InvitationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_invite"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Invite Works");
        ws->add_user({.email = "home@example.com", .roles = {"HOME"}});
        ws->add_user({.email = "settings@example.com", .roles = {"SETTINGS"}});
    }
    static void TearDownTestSuite() {
        delete ws;
        delete engine;
    }

    // A fresh admin sign-in is made on each call, so each test holds its own token.
    static std::string admin_token() { return ws->sign_in_admin().access; }

    // Extra headers are passed through; the resend test uses them to set Origin.
    static HttpReply invite(const std::string &token, const nlohmann::json &body, Headers headers = {}) {
        return ws->call("POST", "users/invite/", token, body, std::move(headers));
    }

    // The accept key of the newest invitation mail to `email`, read from its link.
    static std::string key_from_mail(const std::string &email, std::string *link = nullptr) {
        // The front of the list is taken as the newest mail, which is the one the helper reads.
        const auto mail = ws->mail_to(email);
        if (mail.empty()) {
            ADD_FAILURE() << "no mail to " << email;
            return {};
        }
        const auto body = mail.front()["body"].get<std::string>();
        std::smatch found;
        // Group 1 is the whole link, group 2 the workspace id and group 3 the code, limited to
        // letters, digits, '_' and '-'. A code containing other characters would not match and
        // would be reported as no link.
        if (!std::regex_search(body, found, std::regex(R"((\S+/#/invite\?ws=([^&\s]+)&code=([A-Za-z0-9_-]+)))"))) {
            ADD_FAILURE() << "no link in " << body;
            return {};
        }
        EXPECT_EQ(found[2].str(), ws->id());
        if (link != nullptr) {
            *link = found[1].str();
        }
        // On either failure the helper returns an empty string after ADD_FAILURE, so callers
        // assert the key is non-empty or see later checks fail.
        return found[3].str();
    }

    static HttpReply read(const std::string &code) {
        // The request goes through the engine's client directly and sends no token, as the invitee
        // reading the link would. format=json asks for the JSON form.
        return engine->http().get(ws->path("users/accept-invite/?format=json&code=" + code));
    }

    // An empty token makes the caller the anonymous invitee. With a token, the caller accepts on
    // the invitee's behalf.
    static HttpReply accept(const nlohmann::json &body, const std::string &token = "") {
        return ws->call("POST", "users/accept-invite/", token, body);
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
};

EngineProcess *InvitationTest::engine = nullptr;
TestWorkspace *InvitationTest::ws = nullptr;

TEST_F(InvitationTest, AnInviteeReadsTheInviteAndCreatesTheAccount) {
    const auto token = admin_token();
    // The padded " Ivy " is stored trimmed, as the listing and the read below both show "Ivy".
    ASSERT_EQ(invite(token, {{"first_name", " Ivy "},
                             {"last_name", "Invitee"},
                             {"email", "ivy@example.com"},
                             {"roles", {"HOME", "INSIGHTS"}}})
                  .status,
              201);
    std::string link;
    const auto key = key_from_mail("ivy@example.com", &link);
    ASSERT_FALSE(key.empty());
    // With no Origin header, the link is built from the engine's own address and port.
    EXPECT_EQ(link, "http://127.0.0.1:" + std::to_string(engine->port()) + "/#/invite?ws=" + ws->id() + "&code=" + key);

    const auto listed = ws->call("GET", "users/invite/?limit=10&offset=0", token).json();
    EXPECT_GE(listed["count"].get<int>(), 1);
    bool found = false;
    for (const auto &row : listed["results"]) {
        if (row["email"] == "ivy@example.com") {
            found = true;
            // An administrator listing the invitations sees the same accept key that the mail
            // carries.
            EXPECT_EQ(row["invite_key"], key);
            EXPECT_EQ(row["roles"], nlohmann::json::array({"HOME", "INSIGHTS"}));
            EXPECT_EQ(row["first_name"], "Ivy");
            EXPECT_TRUE(row.contains("created_on"));
        }
    }
    EXPECT_TRUE(found);

    const auto shown = read(key);
    ASSERT_EQ(shown.status, 200) << shown.body;
    EXPECT_EQ(shown.json(), (nlohmann::json{{"email", "ivy@example.com"},
                                            {"first_name", "Ivy"},
                                            {"last_name", "Invitee"},
                                            {"company", "Invite Works"},
                                            {"workspace", ws->id()}}));

    struct Case {
        std::string name;
        nlohmann::json body;
        std::string message;
    };
    // Each refusal must leave the invitation usable, since the good accept below uses the same
    // key.
    const std::vector<Case> refusals = {
        {"letters only",
         {{"code", key}, {"password", "abcdefgh"}, {"confirm_password", "abcdefgh"}, {"first_name", "Ivy"}},
         "Mix letters and numbers."},
        {"mismatch",
         {{"code", key}, {"password", "Ivy-pass-11"}, {"confirm_password", "Ivy-pass-12"}, {"first_name", "Ivy"}},
         "The passwords don't match."},
        {"no first name",
         {{"code", key}, {"password", "Ivy-pass-11"}, {"confirm_password", "Ivy-pass-11"}},
         "First name is required."},
        {"unknown code",
         {{"code", "nope"}, {"password", "Ivy-pass-11"}, {"confirm_password", "Ivy-pass-11"}, {"first_name", "Ivy"}},
         "This invite is not valid: it was already used or withdrawn."},
    };
    for (const auto &c : refusals) {
        const auto reply = accept(c.body);
        EXPECT_GE(reply.status, 400) << c.name;
        EXPECT_EQ(reply.json()["message"], c.message) << c.name;
    }

    const nlohmann::json good = {{"code", key},
                                 {"password", "Ivy-pass-11"},
                                 {"confirm_password", "Ivy-pass-11"},
                                 {"first_name", "Ivy"},
                                 {"last_name", "Green"}};
    // The invited roles carry over, and the last name given at acceptance replaces "Invitee".
    // must_change_password stays false because the invitee chose the password.
    ASSERT_EQ(accept(good).status, 200);
    const auto session = ws->sign_in("ivy@example.com", "Ivy-pass-11");
    EXPECT_EQ(session.user["role_names"], nlohmann::json::array({"HOME", "INSIGHTS"}));
    EXPECT_EQ(session.user["last_name"], "Green");
    EXPECT_FALSE(session.user["must_change_password"].get<bool>());
    // Used: neither readable nor acceptable again, and gone from the pending list.
    EXPECT_EQ(read(key).status, 404);
    EXPECT_EQ(accept(good).status, 404);
    const auto listing = ws->call("GET", "users/invite/", token).json()["results"];
    for (const auto &row : listing) {
        EXPECT_NE(row["email"], "ivy@example.com");
    }
}

TEST_F(InvitationTest, InvitationsAreValidatedAndGuarded) {
    const auto token = admin_token();
    ASSERT_EQ(invite(token, {{"first_name", "Dup"}, {"email", "dup@example.com"}, {"roles", {"HOME"}}}).status, 201);
    const auto settings = ws->sign_in("settings@example.com", "Passw0rd-long").access;
    const auto home = ws->sign_in("home@example.com", "Passw0rd-long").access;
    struct Case {
        std::string name;
        std::string token;
        nlohmann::json body;
        int status;
        std::string field;
        std::string message;
    };
    // Field errors map one field name to one message string. The 403 and 401 cases name no field,
    // so their bodies are not examined.
    const std::vector<Case> cases = {
        {"bad e-mail",
         token,
         {{"first_name", "A"}, {"email", "a@b"}, {"roles", {"HOME"}}},
         400,
         "email",
         "Enter a valid email address"},
        {"two at signs",
         token,
         {{"first_name", "A"}, {"email", "a@b@c.com"}, {"roles", {"HOME"}}},
         400,
         "email",
         "Enter a valid email address"},
        {"no e-mail", token, {{"first_name", "A"}, {"roles", {"HOME"}}}, 400, "email", "Email is required"},
        {"no roles",
         token,
         {{"first_name", "A"}, {"email", "a@example.com"}, {"roles", nlohmann::json::array()}},
         400,
         "roles",
         "Pick at least one role"},
        {"unknown role",
         token,
         {{"first_name", "A"}, {"email", "a@example.com"}, {"roles", {"KING"}}},
         400,
         "roles",
         "Unknown role."},
        {"already invited",
         token,
         {{"first_name", "A"}, {"email", "DUP@example.com"}, {"roles", {"HOME"}}},
         400,
         "email",
         "Already invited."},
        {"already a user",
         token,
         {{"first_name", "A"}, {"email", "home@example.com"}, {"roles", {"HOME"}}},
         400,
         "email",
         "Already a user of this workspace."},
        {"ADMIN by a non-administrator",
         settings,
         {{"first_name", "A"}, {"email", "boss@example.com"}, {"roles", {"ADMIN"}}},
         403,
         "",
         ""},
        {"without INVITES_CREATE",
         home,
         {{"first_name", "A"}, {"email", "x@example.com"}, {"roles", {"HOME"}}},
         403,
         "",
         ""},
        {"signed out", "", {{"first_name", "A"}, {"email", "x@example.com"}, {"roles", {"HOME"}}}, 401, "", ""},
    };
    for (const auto &c : cases) {
        const auto reply = invite(c.token, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        if (!c.field.empty()) {
            EXPECT_EQ(reply.json()["errors"][c.field], c.message) << c.name;
        }
    }
    EXPECT_EQ(ws->call("GET", "users/invite/", home).status, 403) << "the list holds the accept keys";
    EXPECT_EQ(ws->call("GET", "users/invite/", settings).status, 200);
    // A user manager invites to the roles whose rights they hold, and to no other.
    EXPECT_EQ(invite(settings, {{"first_name", "B"}, {"email", "b@example.com"}, {"roles", {"SETTINGS"}}}).status, 201);
    const auto beyond = invite(settings, {{"first_name", "C"}, {"email", "c@example.com"}, {"roles", {"DEFAULT"}}});
    EXPECT_EQ(beyond.status, 403) << beyond.body;
    EXPECT_EQ(beyond.json()["permission"], "INVITES_CREATE");
}

// The accept key is the invitation: whoever holds it becomes the user it describes. Nobody may reach the key
// of an invitation to more than they could hand out themselves.
TEST_F(InvitationTest, NobodyReachesTheKeyOfAnInvitationBeyondTheirOwnRights) {
    const auto admin = admin_token();
    ASSERT_EQ(invite(admin, {{"first_name", "Boss"}, {"email", "boss@example.com"}, {"roles", {"ADMIN"}}}).status, 201);
    ASSERT_EQ(invite(admin, {{"first_name", "Peer"}, {"email", "peer@example.com"}, {"roles", {"SETTINGS"}}}).status,
              201);
    const auto boss_key = key_from_mail("boss@example.com");
    // A second user manager with a VIEW_ONLY license is checked the same way as the full one.
    ws->add_user({.email = "settingsvo@example.com", .roles = {"SETTINGS"}, .license = "VIEW_ONLY"});
    const auto settings = ws->sign_in("settings@example.com", "Passw0rd-long").access;
    const auto settings_vo = ws->sign_in("settingsvo@example.com", "Passw0rd-long").access;

    // A missing row yields the string "not listed", so is_null below means the row was listed with
    // its key hidden, not that it was absent.
    const auto key_listed = [&](const std::string &token, const std::string &email) {
        const auto listing = ws->call("GET", "users/invite/?limit=500", token).json();
        for (const auto &row : listing["results"]) {
            if (row["email"] == email) {
                return row["invite_key"];
            }
        }
        return nlohmann::json("not listed");
    };
    EXPECT_EQ(key_listed(admin, "boss@example.com"), boss_key);
    // Both user managers see the peer's SETTINGS key but a null key for the ADMIN invitation.
    for (const auto *token : {&settings, &settings_vo}) {
        EXPECT_TRUE(key_listed(*token, "boss@example.com").is_null());
        EXPECT_TRUE(key_listed(*token, "peer@example.com").is_string());
    }
    // Resending would put the key into the sender's own outbox.
    const auto resent = ws->call("POST", "users/invite/?resend=true", settings, {{"email", "boss@example.com"}});
    EXPECT_EQ(resent.status, 403) << resent.body;
    // Only the original invitation mail exists, so the refused resend sent nothing.
    EXPECT_EQ(ws->mail_to("boss@example.com").size(), 1U);
    // Accepting on the invitee's behalf with a key from elsewhere: refused, the invitation stays pending.
    const auto on_behalf = accept({{"code", boss_key}}, settings);
    EXPECT_EQ(on_behalf.status, 403) << on_behalf.body;
    // A signed-in caller acts on someone's behalf whatever the body says: a password of their own changes
    // nothing.
    const auto with_password = accept({{"code", boss_key},
                                       {"password", "Taken-over-1"},
                                       {"confirm_password", "Taken-over-1"},
                                       {"first_name", "Mallory"}},
                                      settings);
    EXPECT_EQ(with_password.status, 403) << with_password.body;
    // The login fails with 400, so no account was created with the password the signed-in caller
    // supplied.
    EXPECT_EQ(ws->login("boss@example.com", "Taken-over-1").status, 400);
    // The invitation is still readable, so the refused attempts left it pending.
    EXPECT_EQ(read(boss_key).status, 200);
    // The invitee still accepts with the key from the mail.
    EXPECT_EQ(accept({{"code", boss_key},
                      {"password", "Boss-pass-1"},
                      {"confirm_password", "Boss-pass-1"},
                      {"first_name", "Boss"}})
                  .status,
              200);
    // The invitee gets exactly the ADMIN role the invitation named.
    EXPECT_EQ(ws->sign_in("boss@example.com", "Boss-pass-1").user["roles"], nlohmann::json::array({"ADMIN"}));
}

TEST_F(InvitationTest, ResendUsesTheSameKeyAndTheLinkFollowsTheCallersOrigin) {
    const auto token = admin_token();
    ASSERT_EQ(invite(token, {{"first_name", "Rex"}, {"email", "rex@example.com"}, {"roles", {"HOME"}}},
                     {{"Origin", "app://localhost"}})
                  .status,
              201);
    std::string link;
    const auto key = key_from_mail("rex@example.com", &link);
    // The link is built from the Origin header of the inviting request, not from the engine's
    // address.
    EXPECT_TRUE(link.starts_with("app://localhost/#/invite?ws=")) << link;
    // A resend answers 201 and mails again; the newest mail still carries the first key.
    EXPECT_EQ(ws->call("POST", "users/invite/?resend=true", token, {{"email", "rex@example.com"}}).status, 201);
    EXPECT_EQ(ws->mail_to("rex@example.com").size(), 2U);
    EXPECT_EQ(key_from_mail("rex@example.com"), key);
    // Resending to an address with no pending invitation answers 404.
    EXPECT_EQ(ws->call("POST", "users/invite/?resend=true", token, {{"email", "none@example.com"}}).status, 404);
    // The inviter finds the invitation mail among their own.
    bool seen = false;
    // The invitation mail is found by its recipient list among the admin's own outbox messages.
    const auto listing = ws->call("GET", "vlmail/outbox", token).json()["results"];
    for (const auto &message : listing) {
        seen = seen || message["to"] == nlohmann::json::array({"rex@example.com"});
    }
    EXPECT_TRUE(seen) << ws->call("GET", "vlmail/outbox", token).body;
}

TEST_F(InvitationTest, AcceptingOnBehalfIssuesATemporaryPasswordByMail) {
    const auto token = admin_token();
    ASSERT_EQ(invite(token, {{"first_name", "Tia"}, {"email", "tia@example.com"}, {"roles", {"HOME"}}}).status, 201);
    const auto key = key_from_mail("tia@example.com");
    // Without a token the caller is the invitee, who must choose a password.
    const auto no_password = accept({{"code", key}});
    EXPECT_EQ(no_password.status, 400);
    EXPECT_TRUE(no_password.json()["errors"].contains("password")) << no_password.body;
    const auto home = ws->sign_in("home@example.com", "Passw0rd-long").access;
    // A signed-in caller without INVITES_CREATE may not accept for someone else, and the refusal
    // names that permission.
    const auto refused = accept({{"code", key}}, home);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json()["permission"], "INVITES_CREATE");
    // An administrator accepting on behalf needs no password in the body.
    ASSERT_EQ(accept({{"code", key}}, token).status, 200);

    // The newest mail to the invitee is the one with the temporary password, not the invitation;
    // the regex takes every character up to the next whitespace.
    const auto body = ws->mail_to("tia@example.com").front()["body"].get<std::string>();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(body, found, std::regex("temporary password: (\\S+)"))) << body;
    const auto session = ws->sign_in("tia@example.com", found[1].str());
    // A temporary password forces a change at the next session, and the first name comes from the
    // invitation.
    EXPECT_TRUE(session.user["must_change_password"].get<bool>());
    EXPECT_EQ(session.user["first_name"], "Tia");
}

TEST_F(InvitationTest, AWithdrawnInviteStopsWorkingAndAnInviteIsAcceptedOnce) {
    const auto token = admin_token();
    ASSERT_EQ(invite(token, {{"first_name", "Wes"}, {"email", "wes@example.com"}, {"roles", {"HOME"}}}).status, 201);
    const auto withdrawn_key = key_from_mail("wes@example.com");
    std::string id;
    const auto listing = ws->call("GET", "users/invite/?limit=500", token).json()["results"];
    for (const auto &row : listing) {
        if (row["email"] == "wes@example.com") {
            // The id is numeric in JSON and turned into text for the path.
            id = std::to_string(row["id"].get<long long>());
        }
    }
    ASSERT_FALSE(id.empty()) << ws->call("GET", "users/invite/?limit=500", token).body;
    const auto home = ws->sign_in("home@example.com", "Passw0rd-long").access;
    // Withdrawing needs user-management rights. A second delete answers 404 because the invitation
    // is already gone, and its key no longer reads.
    EXPECT_EQ(ws->call("DELETE", "users/invite/" + id, home).status, 403);
    EXPECT_EQ(ws->call("DELETE", "users/invite/" + id, token).status, 204);
    EXPECT_EQ(ws->call("DELETE", "users/invite/" + id, token).status, 404);
    EXPECT_EQ(read(withdrawn_key).status, 404);

    ASSERT_EQ(invite(token, {{"first_name", "Twin"}, {"email", "twin@example.com"}, {"roles", {"HOME"}}}).status, 201);
    const auto key = key_from_mail("twin@example.com");
    const nlohmann::json body = {
        {"code", key}, {"password", "Twin-pass-1"}, {"confirm_password", "Twin-pass-1"}, {"first_name", "Twin"}};
    // Two accepts with the same key run at once, and exactly one of them must answer 200. The
    // other's status is checked only to differ from 200. The login below confirms that one account
    // exists with the chosen password.
    auto first = std::async(std::launch::async, [&] { return accept(body).status; });
    auto second = std::async(std::launch::async, [&] { return accept(body).status; });
    const std::multiset<int> statuses{first.get(), second.get()};
    EXPECT_EQ(statuses.count(200), 1U);
    EXPECT_EQ(ws->login("twin@example.com", "Twin-pass-1").status, 200);
}

} // namespace
} // namespace vantlock::api::testing
