// Password reset through the outbox, the forced password change, the outbox list, and the own profile.
#include "support/test_workspace.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <regex>

namespace vantlock::api::testing {
namespace {

// One engine process and one workspace serve every test in the suite, so each test adds users
// under its own e-mail addresses and does not rely on being run first.
class AccountTest : public ::testing::Test {
protected:
    // The engine must be running and ready before the workspace is built on it.
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_account"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Account Works");
    }
    // The workspace is built on the engine, so it is deleted first.
    static void TearDownTestSuite() {
        delete ws;
        delete engine;
    }

    // Sends the body as JSON with no Authorization header, as a signed-out user would.
    static HttpReply post(std::string_view path, const nlohmann::json &body) {
        return engine->http().post_json(ws->path(path), body.dump());
    }

    // Asks for a code and reads it back from the newest mail to `email`.
    static std::string reset_code(const std::string &email) {
        // The count from before the request lets the check below demand exactly one new mail.
        const auto before = ws->mail_to(email).size();
        EXPECT_EQ(post("users/reset-password/", {{"email", email}}).status, 200);
        const auto mail = ws->mail_to(email);
        EXPECT_EQ(mail.size(), before + 1);
        // With no mail there is nothing to index; the empty result makes callers'
        // ASSERT_FALSE(code.empty()) stop the test.
        if (mail.empty()) {
            return {};
        }
        std::smatch found;
        const auto body = mail.front()["body"].get<std::string>();
        // A code is two groups of four characters from A-Z and 2-9 joined by a dash, for example
        // ABCD-2345.
        EXPECT_TRUE(std::regex_search(body, found, std::regex("[A-Z2-9]{4}-[A-Z2-9]{4}"))) << body;
        return found.empty() ? std::string() : found.str();
    }

    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    static std::string lower(std::string text) {
        for (auto &c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
};

// Static members of the fixture need a definition outside the class.
EngineProcess *AccountTest::engine = nullptr;
TestWorkspace *AccountTest::ws = nullptr;

// A session is opened before the reset so the end of the test can show that the reset ends it.
TEST_F(AccountTest, ResetAnswersAlikeAndDeliversAOneTimeCodeToTheOutbox) {
    ws->add_user({.email = "forgetful@example.com", .password = "Old-pass-123"});
    const auto old_session = ws->sign_in("forgetful@example.com", "Old-pass-123");
    const auto known = post("users/reset-password/", {{"email", "forgetful@example.com"}});
    const auto unknown = post("users/reset-password/", {{"email", "nobody@example.com"}});
    EXPECT_EQ(known.status, 200);
    // A known and an unknown address get the same status and body, so the reply does not tell
    // whether an account exists.
    EXPECT_EQ(unknown.status, known.status);
    EXPECT_EQ(unknown.body, known.body);
    // No mail is written for an address that has no account.
    EXPECT_TRUE(ws->mail_to("nobody@example.com").empty());

    const auto mail = ws->mail_to("forgetful@example.com");
    ASSERT_EQ(mail.size(), 1U);
    EXPECT_EQ(mail[0]["source"], "system");
    // The copy in the data folder is the user's only way to the code while signed out.
    const auto folder = engine->data_dir() / "outbox" / ws->id();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // Masking with perms::all drops the non-permission bits; the folder must be owner read, write
    // and execute with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::is_empty(folder));

    // A newer code replaces the first; typed in lower case and without its dash it still counts.
    const auto first = [&] {
        std::smatch found;
        const auto body = mail[0]["body"].get<std::string>();
        std::regex_search(body, found, std::regex("[A-Z2-9]{4}-[A-Z2-9]{4}"));
        return found.str();
    }();
    const auto code = reset_code("forgetful@example.com");
    ASSERT_FALSE(code.empty());
    auto typed = lower(code);
    // Index 4 is the dash, so a code ABCD-2345 is typed as abcd2345.
    typed.erase(4, 1);
    const nlohmann::json old_code = {{"email", "forgetful@example.com"}, {"code", first}, {"password", "New-pass-456"}};
    // Once a newer code exists the first one gets 400.
    EXPECT_EQ(post("users/reset-password/confirm/", old_code).status, 400);
    // The e-mail in mixed case and the code padded with spaces must still match, so both are
    // normalised before comparison.
    const auto confirmed =
        post("users/reset-password/confirm/",
             {{"email", "Forgetful@Example.com"}, {"code", " " + typed + " "}, {"password", "New-pass-456"}});
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;

    // The old password now fails and the new one works.
    EXPECT_EQ(ws->login("forgetful@example.com", "Old-pass-123").status, 400);
    EXPECT_EQ(ws->login("forgetful@example.com", "New-pass-456").status, 200);
    // Single use, and the sessions of the old password end.
    EXPECT_EQ(post("users/reset-password/confirm/",
                   {{"email", "forgetful@example.com"}, {"code", code}, {"password", "Other-pass-789"}})
                  .status,
              400);
    // A refresh token issued before the reset gets 401.
    EXPECT_EQ(post("users/token/refresh/", {{"refresh", old_session.refresh}}).status, 401);
}

// The fixture leaves add_user without a password, so this user can't sign in; only the reset path
// is exercised.
TEST_F(AccountTest, ResetConfirmationRefusals) {
    const auto user = ws->add_user({.email = "refusals@example.com"});
    const auto code = reset_code("refusals@example.com");
    struct Case {
        std::string name;
        nlohmann::json body;
        std::string field;   // the field error expected, when the refusal is a validation error
        std::string message; // the message expected
    };
    // Every case carries the live code or none, so the expiry check below still has an unused code
    // to expire.
    const std::vector<Case> cases = {
        {"letters only",
         {{"email", "refusals@example.com"}, {"code", code}, {"password", "abcdefgh"}},
         "password",
         "Mix letters and numbers."},
        {"too short",
         {{"email", "refusals@example.com"}, {"code", code}, {"password", "abc123"}},
         "password",
         "At least 8 characters."},
        {"digits only",
         {{"email", "refusals@example.com"}, {"code", code}, {"password", "12345678"}},
         "password",
         "Mix letters and numbers."},
        {"no code",
         {{"email", "refusals@example.com"}, {"password", "Fine-pass-1"}},
         "code",
         "The reset code is required."},
        {"another account's e-mail",
         {{"email", ws->admin_email()}, {"code", code}, {"password", "Fine-pass-1"}},
         "",
         "The reset code is wrong or has expired. Request a new one."},
        {"wrong code",
         {{"email", "refusals@example.com"}, {"code", "AAAA-2222"}, {"password", "Fine-pass-1"}},
         "",
         "The reset code is wrong or has expired. Request a new one."},
    };
    for (const auto &c : cases) {
        const auto reply = post("users/reset-password/confirm/", c.body);
        EXPECT_EQ(reply.status, 400) << c.name;
        const auto body = reply.json();
        EXPECT_EQ(body["message"], c.message) << c.name;
        // An empty field marks a refusal that is not a validation error, so there is no errors map
        // to check.
        if (!c.field.empty()) {
            EXPECT_EQ(body["errors"][c.field], c.message) << c.name;
        }
    }
    // The code survived one wrong guess; it works until it expires.
    {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // The code is expired directly in the database by moving expires_at one second into the
        // past, which avoids waiting.
        work.exec_params0("UPDATE password_reset_codes SET expires_at = now() - interval '1 second' "
                          "WHERE user_id = $1 AND used_at IS NULL",
                          user);
        work.commit();
    }
    EXPECT_EQ(post("users/reset-password/confirm/",
                   {{"email", "refusals@example.com"}, {"code", code}, {"password", "Fine-pass-1"}})
                  .status,
              400);

    // Five wrong guesses burn a code, even for the right one after them.
    const auto guessed = ws->add_user({.email = "guessed@example.com"});
    const auto target = reset_code("guessed@example.com");
    // The guesses run from ZZZZ-2222 to ZZZZ-2226 as i goes 0 to 4; each has the shape of a real
    // code, so each counts as an attempt rather than malformed input.
    for (int i = 0; i < 5; ++i) {
        // The replies are not checked; only the count of wrong attempts matters.
        post("users/reset-password/confirm/", {{"email", "guessed@example.com"},
                                               {"code", "ZZZZ-222" + std::to_string(i + 2)},
                                               {"password", "Fine-pass-1"}});
    }
    const auto late = post("users/reset-password/confirm/",
                           {{"email", "guessed@example.com"}, {"code", target}, {"password", "Fine-pass-1"}});
    EXPECT_NE(late.status, 200) << late.body;
    {
        auto connection = ws->connect();
        pqxx::nontransaction query(*connection);
        // The newest code of the user is the row with the highest id.
        const auto row = query.exec_params1("SELECT used_at IS NOT NULL, attempts FROM password_reset_codes WHERE "
                                            "user_id = $1 ORDER BY id DESC LIMIT 1",
                                            guessed);
        EXPECT_TRUE(row[0].as<bool>()) << "burnt after five wrong guesses";
        // Exactly five, so the correct try made after the code was burnt is not counted as a sixth
        // attempt.
        EXPECT_EQ(row[1].as<int>(), 5);
    }
    // The refused confirmation never set the password.
    EXPECT_NE(ws->login("guessed@example.com", "Fine-pass-1").status, 200);
}

TEST_F(AccountTest, TheOutboxShowsEachUserOnlyTheirOwnMail) {
    ws->add_user({.email = "reader@example.com"});
    // The reset puts one system mail in the reader's outbox before they sign in.
    reset_code("reader@example.com");
    // Users added without a password are signed in here with Passw0rd-long.
    const auto reader = ws->sign_in("reader@example.com", "Passw0rd-long");
    const auto admin = ws->sign_in_admin();

    const auto mine = ws->call("GET", "vlmail/outbox", reader.access);
    ASSERT_EQ(mine.status, 200) << mine.body;
    const auto results = mine.json()["results"];
    // Exactly one message: the reader sees only their own mail.
    ASSERT_EQ(results.size(), 1U);
    const auto &message = results[0];
    for (const auto *field : {"id", "subject", "from", "to", "sent_at", "body", "meta"}) {
        EXPECT_TRUE(message.contains(field)) << field;
    }
    EXPECT_EQ(message["to"], nlohmann::json::array({"reader@example.com"}));
    EXPECT_EQ(message["meta"]["source"], "system");
    EXPECT_FALSE(message["meta"].contains("user_id")) << "system mail is nobody's to remove";
    // The source filter excludes system mail when asked for campaigns and keeps it when asked for
    // system mail.
    EXPECT_TRUE(ws->call("GET", "vlmail/outbox?source=campaign", reader.access).json()["results"].empty());
    EXPECT_EQ(ws->call("GET", "vlmail/outbox?source=system", reader.access).json()["results"].size(), 1U);

    // Not even an administrator reads someone else's reset code.
    const auto listing = ws->call("GET", "vlmail/outbox", admin.access).json()["results"];
    // The recipients are searched as JSON text, so an address anywhere in the to list counts.
    for (const auto &other : listing) {
        EXPECT_EQ(other["to"].dump().find("reader@example.com"), std::string::npos);
    }
    // An empty token is refused with 401, not an empty list.
    EXPECT_EQ(ws->call("GET", "vlmail/outbox", "").status, 401);
}

TEST_F(AccountTest, AForcedPasswordChangeEndsWithTheNewPassword) {
    ws->add_user({.email = "issued@example.com",
                  .password = "Issued-pass-1",
                  .license = "VIEW_ONLY",
                  .must_change_password = true});
    const auto session = ws->sign_in("issued@example.com", "Issued-pass-1");
    // The flag is reported at sign-in, which lets the client ask for a new password straight away.
    EXPECT_TRUE(session.user["must_change_password"].get<bool>());
    struct Case {
        std::string name;
        nlohmann::json body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"wrong temporary password",
         {{"old_password", "nope-123x"}, {"password", "Mine-pass-22"}, {"confirmPassword", "Mine-pass-22"}},
         "The current password is wrong."},
        {"confirmation differs",
         {{"old_password", "Issued-pass-1"}, {"password", "Mine-pass-22"}, {"confirmPassword", "Mine-pass-23"}},
         "The passwords don't match."},
        {"letters only",
         {{"old_password", "Issued-pass-1"}, {"password", "abcdefghij"}, {"confirmPassword", "abcdefghij"}},
         "Mix letters and numbers."},
        {"same as before",
         {{"old_password", "Issued-pass-1"}, {"password", "Issued-pass-1"}, {"confirmPassword", "Issued-pass-1"}},
         "Choose a password different from the current one."},
    };
    // Every case fails, so the temporary password still works for the change at the end.
    for (const auto &c : cases) {
        const auto reply = ws->call("POST", "users/set-password", session.access, c.body);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(reply.json()["message"], c.message) << c.name;
    }
    // The body of the mismatched-confirmation case, sent with no token, gets 401 rather than the
    // 400 of its validation error.
    EXPECT_EQ(ws->call("POST", "users/set-password", "", cases[1].body).status, 401);
    // A view-only seat changes its own password all the same.
    const auto changed = ws->call(
        "POST", "users/set-password", session.access,
        {{"old_password", "Issued-pass-1"}, {"password", "Mine-pass-22"}, {"confirmPassword", "Mine-pass-22"}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    // The temporary password no longer signs in, and the new one signs in with the forced-change
    // flag cleared.
    EXPECT_EQ(ws->login("issued@example.com", "Issued-pass-1").status, 400);
    EXPECT_FALSE(ws->sign_in("issued@example.com", "Mine-pass-22").user["must_change_password"].get<bool>());
}

TEST_F(AccountTest, ChangingOnesPasswordEndsEveryOtherSession) {
    ws->add_user({.email = "twodevices@example.com", .password = "First-pass-1"});
    const auto here = ws->sign_in("twodevices@example.com", "First-pass-1");
    const auto there = ws->sign_in("twodevices@example.com", "First-pass-1");
    // Calls the refresh endpoint without the workspace helper and returns only the status code.
    const auto refresh = [&](const std::string &token) {
        return engine->http()
            .post_json(ws->path("users/token/refresh/"), nlohmann::json{{"refresh", token}}.dump())
            .status;
    };
    // The second session is shown to work first, so the 401 below comes from the password change.
    ASSERT_EQ(ws->call("GET", "ds_services/data-version", there.access).status, 200);
    const auto changed = ws->call(
        "POST", "users/set-password", here.access,
        {{"old_password", "First-pass-1"}, {"password", "Second-pass-2"}, {"confirmPassword", "Second-pass-2"}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(ws->call("GET", "ds_services/data-version", there.access).status, 401);
    EXPECT_EQ(refresh(there.refresh), 401);
    // The session that made the change goes on.
    EXPECT_EQ(ws->call("GET", "ds_services/data-version", here.access).status, 200);
    EXPECT_EQ(refresh(here.refresh), 200);
}

// plain is a view-only seat with HOME only; the two managers hold SETTINGS, one on a full seat and
// one view-only, and the case names treat SETTINGS as granting USERS_EDIT.
TEST_F(AccountTest, ProfileReadsAndEditsFollowTheRights) {
    const auto plain_id = ws->add_user({.email = "plain@example.com", .roles = {"HOME"}, .license = "VIEW_ONLY"});
    const auto manager_id = ws->add_user({.email = "usermanager@example.com", .roles = {"SETTINGS"}});
    ws->add_user({.email = "vomanager@example.com", .roles = {"SETTINGS"}, .license = "VIEW_ONLY"});
    const auto plain = ws->sign_in("plain@example.com", "Passw0rd-long");
    const auto view_only_manager = ws->sign_in("vomanager@example.com", "Passw0rd-long");
    const auto manager = ws->sign_in("usermanager@example.com", "Passw0rd-long");
    const auto admin = ws->sign_in_admin();
    const auto own = "users/" + std::to_string(plain_id) + "/";
    const auto managers = "users/" + std::to_string(manager_id) + "/";

    struct Case {
        std::string name;
        std::string method;
        std::string path;
        std::string token;
        nlohmann::json body;
        int status;
        std::string code;
    };
    // The code column is checked only when set, and every forbidden or view_only refusal must also
    // name USERS_EDIT as the missing permission.
    const std::vector<Case> cases = {
        {"own profile", "GET", own, plain.access, nullptr, 200, ""},
        {"someone else's without the right", "GET", managers, plain.access, nullptr, 403, "forbidden"},
        {"someone else's with USERS_EDIT", "GET", own, manager.access, nullptr, 200, ""},
        {"unknown user", "GET", "users/999999/", admin.access, nullptr, 404, "user_missing"},
        {"not an id", "GET", "users/abc/", admin.access, nullptr, 404, "user_missing"},
        {"edit someone else's on a view-only seat without the right",
         "PATCH",
         managers,
         plain.access,
         {{"first_name", "X"}},
         403,
         "view_only"},
        {"blank first name", "PATCH", own, plain.access, {{"first_name", "  "}}, 400, "invalid"},
        {"mobile of 9 digits", "PATCH", own, plain.access, {{"mobile", "123456789"}}, 400, "invalid"},
        {"mobile with letters", "PATCH", own, plain.access, {{"mobile", "12345abcde"}}, 400, "invalid"},
        {"unknown zone", "PATCH", own, plain.access, {{"timezone", "Mars/Olympus"}}, 400, "invalid"},
        {"own roles", "PATCH", own, plain.access, {{"roles", {"HOME", "SETTINGS"}}}, 403, "forbidden"},
        {"ADMIN granted by a user manager", "PATCH", own, manager.access, {{"roles", {"ADMIN"}}}, 403, "forbidden"},
        {"a role whose rights the user manager lacks",
         "PATCH",
         own,
         manager.access,
         {{"roles", {"HOME", "INSIGHTS"}}},
         403,
         "forbidden"},
        {"someone else's name from a view-only seat with USERS_EDIT",
         "PATCH",
         managers,
         view_only_manager.access,
         {{"first_name", "X"}},
         403,
         "view_only"},
        {"someone else's roles from a view-only seat with USERS_EDIT",
         "PATCH",
         own,
         view_only_manager.access,
         {{"roles", {"HOME", "SETTINGS"}}},
         403,
         "view_only"},
        {"unknown role", "PATCH", own, manager.access, {{"roles", {"NOPE"}}}, 400, "invalid"},
        {"own ADMIN removed",
         "PATCH",
         "users/" + std::to_string(admin.id) + "/",
         admin.access,
         {{"roles", nlohmann::json::array()}},
         400,
         "invalid"},
        {"no token", "GET", own, "", nullptr, 401, "not_authenticated"},
    };
    for (const auto &c : cases) {
        const auto reply = ws->call(c.method, c.path, c.token, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        if (!c.code.empty()) {
            EXPECT_EQ(reply.json()["code"], c.code) << c.name;
        }
        if (c.code == "forbidden" || c.code == "view_only") {
            EXPECT_EQ(reply.json()["permission"], "USERS_EDIT") << c.name;
        }
    }

    // A view-only seat edits its own profile; fields outside the profile are ignored.
    const auto saved = ws->call("PATCH", own, plain.access,
                                {{"id", 1},
                                 {"first_name", " Pia "},
                                 {"title", "CSM"},
                                 {"mobile", "0123456789"},
                                 {"timezone", "Europe/Berlin"},
                                 {"email", "taken@example.com"},
                                 {"license", "FULL"},
                                 {"must_change_password", true}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    const auto profile = ws->call("GET", own, plain.access).json();
    EXPECT_EQ(profile["first_name"], "Pia");
    EXPECT_EQ(profile["title"], "CSM");
    EXPECT_EQ(profile["mobile"], "0123456789");
    EXPECT_EQ(profile["timezone"], "Europe/Berlin");
    EXPECT_EQ(profile["email"], "plain@example.com");
    EXPECT_EQ(profile["license"], "VIEW_ONLY");
    EXPECT_EQ(profile["must_change_password"], false);
    EXPECT_EQ(profile["roles"], nlohmann::json::array({"HOME"}));
    // The PATCH reply carries the saved profile, and a null timezone clears the stored one.
    EXPECT_EQ(ws->call("PATCH", own, plain.access, {{"timezone", nullptr}}).json()["timezone"], nullptr);

    // A user manager gives roles whose rights they hold; ADMIN stays the administrators' to give.
    EXPECT_EQ(ws->call("GET", own, view_only_manager.access).status, 200);
    EXPECT_EQ(ws->call("PATCH", own, manager.access, {{"roles", {"HOME", "SETTINGS"}}}).status, 200);
    EXPECT_EQ(ws->call("GET", own, plain.access).json()["roles"], nlohmann::json::array({"HOME", "SETTINGS"}));
    // The role list replaces the earlier one rather than adding to it, so HOME and SETTINGS become
    // just ADMIN.
    EXPECT_EQ(ws->call("PATCH", own, admin.access, {{"roles", {"ADMIN"}}}).status, 200);
    EXPECT_EQ(ws->call("GET", own, admin.access).json()["roles"], nlohmann::json::array({"ADMIN"}));
}

TEST_F(AccountTest, BadInputIsRefusedByNameAndStoredMarkupLosesItsHandlers) {
    const auto id = ws->add_user({.email = "careful@example.com"});
    const auto session = ws->sign_in("careful@example.com", "Passw0rd-long");
    const auto own = "users/" + std::to_string(id) + "/";
    // A known first name set in advance lets the final check show that no refused value was stored
    // in part.
    ASSERT_EQ(ws->call("PATCH", own, session.access, {{"first_name", "Admin"}}).status, 200);

    struct Case {
        std::string name;
        std::string method;
        std::string target;
        std::string body; // sent as written
        std::string code;
        std::string field;
    };
    // Bodies and query strings are sent as raw text, so the exact bytes reach the server without
    // passing through a JSON library.
    const std::vector<Case> cases = {
        {"a number beyond a double", "PATCH", own, R"({"first_name": 1e999999})", "invalid", "first_name"},
        {"a NUL inside a name", "PATCH", own, R"({"first_name": "Ad\u0000min"})", "invalid", "first_name"},
        {"a query parameter that is not UTF-8", "GET", "vlmail/outbox?source=%FF", "", "invalid_query", "source"},
        {"a NUL in a query parameter", "GET", "vlmail/outbox?source=system%00", "", "invalid_query", "source"},
    };
    for (const auto &c : cases) {
        // A Content-Type is sent only when there is a body.
        const auto reply =
            engine->http().send(c.method, ws->path(c.target), c.body, c.body.empty() ? "" : "application/json",
                                {{"Authorization", "Bearer " + session.access}});
        EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.body;
        const auto body = reply.json();
        EXPECT_EQ(body["code"], c.code) << c.name;
        // value() with a default gives an empty object when errors is absent, so a missing map
        // fails the check instead of throwing.
        EXPECT_TRUE(body.value("errors", nlohmann::json::object()).contains(c.field)) << c.name << ": " << reply.body;
        // The message must name the offending field.
        EXPECT_NE(body.value("message", std::string()).find(c.field), std::string::npos) << c.name;
    }
    EXPECT_EQ(ws->call("GET", own, session.access).json()["first_name"], "Admin") << "nothing was cut and stored";

    const auto saved =
        ws->call("PATCH", own, session.access, {{"email_signature", "<x onclick=\"alert(1)\">Ana Kos</x>\nCSM"}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(ws->call("GET", own, session.access).json()["email_signature"], "Ana Kos\nCSM");
}

} // namespace
} // namespace vantlock::api::testing
