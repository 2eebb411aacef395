// Sign-in, token refresh and sign-out, the token half of the workspace gate, the viewing scope, and sign-in
// throttling, over HTTP against the real engine and cluster.
#include "auth/access_gate.hpp"
#include "auth/token_signer.hpp"
#include "support/test_workspace.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <set>
#include <sodium.h>
#include <sstream>
#include <thread>

namespace vantlock::api::testing {
namespace {

// Encodes with libsodium, whose encoded length counts the terminating NUL, so the buffer is one
// character longer than the Base64 text. For "abc" in the original variant that is 4 characters
// plus the NUL, a buffer of 5.
std::string base64(std::string_view text, int variant = sodium_base64_VARIANT_ORIGINAL) {
    std::string out(sodium_base64_encoded_len(text.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                      variant);
    // Drops the trailing NUL that sodium_bin2base64 writes, so "abc" comes back as 4 characters
    // and can go straight into a header.
    out.resize(out.size() - 1);
    return out;
}

// Streams the whole file through its buffer in one step. A file that cannot be opened gives an
// empty string, not an exception, which is why the log test asserts the text is non-empty before
// searching it.
std::string file_text(const std::filesystem::path &file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// The sign-in an access token belongs to, read from its payload.
std::string session_of(const std::string &access) {
    // Skips the first three characters and stops before the last '.', so whatever follows the
    // final dot is left out and only the Base64 middle is decoded.
    const auto payload = access.substr(3, access.rfind('.') - 3);
    std::string bytes(payload.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), payload.data(), payload.size(),
                      nullptr, &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    bytes.resize(length);
    // Parsing throws on bytes that are not JSON; a payload without "sid" yields an empty string.
    // Tests compare these ids to tell sessions apart and to find the refresh_tokens family to
    // alter.
    return nlohmann::json::parse(bytes).value("sid", "");
}

// The engine and both workspaces are made once for the whole suite and shared by every test, so
// state is never reset between tests; each test adds users under its own e-mail addresses to stay
// independent.
class SignInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_signin"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Sign In Works");
        other = new TestWorkspace(*engine, "Other Place");
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation: the workspaces were built on the engine and go
        // before it.
        delete other;
        delete ws;
        delete engine;
    }

    // Reads the engine's own signing key from its data folder, so the test can mint tokens the
    // server would accept apart from the one property under test.
    static std::string key() { return file_text(signing_key_file_in(engine->data_dir())); }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static TestWorkspace *other;
};

EngineProcess *SignInTest::engine = nullptr;
TestWorkspace *SignInTest::ws = nullptr;
TestWorkspace *SignInTest::other = nullptr;

TEST_F(SignInTest, TheAnswerCarriesTheWholeUserRecordWithExplicitRights) {
    const auto admin = ws->sign_in_admin();
    const auto &user = admin.user;
    for (const auto *field : {"id", "email", "first_name", "last_name", "full_name", "company_name", "company_size",
                              "role_names", "roles", "permissions", "access_map", "integrations", "first_login",
                              "email_signature", "license", "must_change_password", "timezone", "access", "refresh"}) {
        EXPECT_TRUE(user.contains(field)) << field;
    }
    EXPECT_EQ(user["full_name"], "Ada Admin");
    EXPECT_EQ(user["company_name"], "Sign In Works");
    EXPECT_EQ(user["company_size"], "11-50");
    EXPECT_EQ(user["role_names"], nlohmann::json::array({"ADMIN"}));
    EXPECT_EQ(user["license"], "FULL");
    EXPECT_EQ(user["permissions"].size(), 33U);
    // For the administrator every section of every area must be true, whatever the areas are
    // called.
    for (const auto &[area, sections] : user["access_map"].items()) {
        for (const auto &[section, allowed] : sections.items()) {
            EXPECT_TRUE(allowed.get<bool>()) << area << "." << section;
        }
    }

    // The rights of other users come from their roles, and every area is named, false where denied.
    struct Case {
        // Roles given to the new user; an empty list means none.
        std::vector<std::string> roles;
        std::optional<std::string> license;
        // The exact permission set expected, compared as a set, so order does not matter but
        // extras or gaps fail.
        std::set<std::string> permissions;
        // Areas whose every section must be true; every other area must be present with all
        // sections false.
        std::set<std::string> open_areas;
    };
    // For example, the first case has no roles and a FULL license. It must show only
    // "NO_PERMISSIONS", with all five areas present and every section false.
    const std::vector<Case> cases = {
        {{}, "FULL", {"NO_PERMISSIONS"}, {}},
        {{"INSIGHTS"},
         "VIEW_ONLY",
         {"BOARD_CREATE", "BOARD_EDIT", "BOARD_DELETE", "METRIC_CARD_SHARE", "COHORTS_CREATE", "COHORTS_EDIT",
          "COHORTS_DELETE", "PRIORITY_MATRIX_CREATE", "PRIORITY_MATRIX_EDIT"},
         {"insights"}},
        {{"DEFAULT", "FOUNDRY"},
         std::nullopt,
         {"TASKS_CREATE", "EMAIL_SEND", "ENTITY_CREATE", "ENTITY_EDIT", "ENTITY_DELETE", "FOUNDRY_CREATE",
          "FOUNDRY_EDIT", "FOUNDRY_DELETE"},
         {"home", "foundry"}},
    };
    // Numbers the e-mails rights0, rights1, … so each case makes a fresh user in the shared
    // workspace.
    int n = 0;
    for (const auto &c : cases) {
        const auto email = "rights" + std::to_string(n++) + "@example.com";
        ws->add_user({.email = email, .roles = c.roles, .license = c.license});
        const auto session = ws->sign_in(email, "Passw0rd-long");
        const auto &record = session.user;
        EXPECT_EQ(record["permissions"].get<std::set<std::string>>(), c.permissions) << email;
        EXPECT_EQ(record["license"], c.license ? nlohmann::json(*c.license) : nlohmann::json(nullptr)) << email;
        // The map always has five areas, whatever the roles, so denied areas are named rather than
        // left out.
        ASSERT_EQ(record["access_map"].size(), 5U);
        for (const auto &[area, sections] : record["access_map"].items()) {
            EXPECT_FALSE(sections.empty()) << area;
            for (const auto &[section, allowed] : sections.items()) {
                EXPECT_EQ(allowed.get<bool>(), c.open_areas.contains(area)) << email << " " << area << "." << section;
            }
        }
    }
}

TEST_F(SignInTest, FirstLoginIsTrueOnlyOnce) {
    ws->add_user({.email = "first@example.com"});
    EXPECT_TRUE(ws->sign_in("first@example.com", "Passw0rd-long").user["first_login"].get<bool>());
    // The second sign-in uses an upper-case e-mail. It must still reach the same account, or
    // first_login would be true again.
    EXPECT_FALSE(ws->sign_in("FIRST@example.com", "Passw0rd-long").user["first_login"].get<bool>());
}

TEST_F(SignInTest, RefusedSignInsLookTheSameAndLeakNothing) {
    ws->add_user({.email = "gone@example.com", .active = false});
    ws->add_user({.email = "here@example.com"});
    struct Case {
        std::string name;
        nlohmann::json body;
        int status;
        std::string code;
    };
    // The first three cases are refusals of credentials and must share code and message. The rest
    // are malformed bodies, refused as "invalid" before any account is looked up.
    const std::vector<Case> cases = {
        {"wrong password", {{"email", "here@example.com"}, {"password", "Wrong-pass-9"}}, 400, "invalid_credentials"},
        {"unknown account",
         {{"email", "nobody@example.com"}, {"password", "Wrong-pass-9"}},
         400,
         "invalid_credentials"},
        {"inactive account",
         {{"email", "gone@example.com"}, {"password", "Passw0rd-long"}},
         400,
         "invalid_credentials"},
        {"no password", {{"email", "here@example.com"}}, 400, "invalid"},
        {"no e-mail", {{"password", "x"}}, 400, "invalid"},
        {"password not text", {{"email", "here@example.com"}, {"password", 12345678}}, 400, "invalid"},
        {"not an object", nlohmann::json::array({1}), 400, "invalid"},
    };
    // Collecting the messages in a set and expecting exactly one entry proves that wrong password,
    // unknown account and inactive account read the same.
    std::set<std::string> credential_messages;
    for (const auto &c : cases) {
        const auto reply = engine->http().post_json(ws->path("users/login/"), c.body.dump());
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        const auto body = reply.json();
        EXPECT_EQ(body["code"], c.code) << c.name;
        // No refusal, of any kind, may hand out an access token.
        EXPECT_FALSE(body.contains("access")) << c.name;
        if (c.code == "invalid_credentials") {
            credential_messages.insert(body["message"].get<std::string>());
        }
    }
    EXPECT_EQ(credential_messages, std::set<std::string>{"Incorrect e-mail or password."});
    // The right password works, with the e-mail in any case and blanks around it.
    EXPECT_EQ(ws->login("  HERE@Example.com ", "Passw0rd-long").status, 200);
    // A user of one workspace is unknown in another.
    EXPECT_EQ(other->login("here@example.com", "Passw0rd-long").status, 400);
}

TEST_F(SignInTest, RefreshRotatesAndAReusedTokenEndsTheSession) {
    ws->add_user({.email = "rotate@example.com"});
    const auto session = ws->sign_in("rotate@example.com", "Passw0rd-long");
    // Posts a refresh token to the workspace's refresh endpoint and returns the whole reply, so
    // callers can read both status and new tokens.
    const auto refresh = [&](const std::string &token) {
        return engine->http().post_json(ws->path("users/token/refresh/"), nlohmann::json{{"refresh", token}}.dump());
    };
    const auto first = refresh(session.refresh);
    ASSERT_EQ(first.status, 200) << first.body;
    const auto next = first.json()["refresh"].get<std::string>();
    EXPECT_NE(next, session.refresh);
    // The new access token carries the same sid, so rotation keeps the sign-in and only replaces
    // the token pair.
    EXPECT_EQ(session_of(first.json()["access"]), session_of(session.access));
    EXPECT_EQ(ws->call("GET", "ds_services/data-version", first.json()["access"]).status, 200);

    // The same token again at once (a second tab, an answer lost on the way): the same pair, not a lock-out.
    const auto repeated = refresh(session.refresh);
    ASSERT_EQ(repeated.status, 200) << repeated.body;
    EXPECT_EQ(repeated.json()["refresh"], next);
    EXPECT_EQ(repeated.json()["access"], first.json()["access"]);

    const auto second = refresh(next);
    ASSERT_EQ(second.status, 200);
    const auto live = second.json()["refresh"].get<std::string>();
    // Its successor has moved on: the first token again is a reuse even inside the moment of grace.
    EXPECT_EQ(refresh(session.refresh).status, 401);
    EXPECT_EQ(refresh(live).status, 401);
    EXPECT_EQ(ws->call("GET", "ds_services/data-version", second.json()["access"]).status, 401);

    // After the moment of grace a used token is refused, and the live descendant dies with it.
    const auto later = ws->sign_in("rotate@example.com", "Passw0rd-long");
    const auto rotated = refresh(later.refresh);
    ASSERT_EQ(rotated.status, 200);
    {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // Moves used_at back a minute for the already-rotated rows of this session's family, the
        // family being matched by the access token's sid. That puts the first refresh token
        // outside the grace window without the test having to wait.
        work.exec_params0("UPDATE refresh_tokens SET used_at = used_at - interval '1 minute' WHERE family = $1::uuid "
                          "AND used_at IS NOT NULL",
                          session_of(later.access));
        work.commit();
    }
    EXPECT_EQ(refresh(later.refresh).status, 401);
    EXPECT_EQ(refresh(rotated.json()["refresh"]).status, 401);
    // Another sign-in of the same user is a separate session and keeps working.
    const auto again = ws->sign_in("rotate@example.com", "Passw0rd-long");
    // Reuse ends only the family it happened in; a new sign-in starts a fresh family.
    EXPECT_EQ(refresh(again.refresh).status, 200);

    // A missing, non-text or unparsable refresh token is answered with 401 and no token. Malformed
    // sign-in bodies, by contrast, get 400.
    for (const auto &bad :
         {nlohmann::json{{"refresh", "not-a-token"}}, nlohmann::json::object(), nlohmann::json{{"refresh", 5}}}) {
        const auto reply = engine->http().post_json(ws->path("users/token/refresh/"), bad.dump());
        EXPECT_EQ(reply.status, 401) << bad.dump();
        EXPECT_FALSE(reply.json().contains("access"));
    }
    // A refresh token belongs to its workspace.
    const auto elsewhere = ws->sign_in("rotate@example.com", "Passw0rd-long");
    // The token is valid in ws, yet the other workspace's refresh endpoint refuses it.
    EXPECT_EQ(engine->http()
                  .post_json(other->path("users/token/refresh/"), nlohmann::json{{"refresh", elsewhere.refresh}}.dump())
                  .status,
              401);
}

TEST_F(SignInTest, SignOutEndsTheSessionItNamesAndItsAccessTokens) {
    ws->add_user({.email = "leaver@example.com", .license = "VIEW_ONLY"});
    // Returns only the status, since the sign-out checks need nothing else.
    const auto refresh = [&](const std::string &token) {
        return engine->http()
            .post_json(ws->path("users/token/refresh/"), nlohmann::json{{"refresh", token}}.dump())
            .status;
    };
    const auto data_version = [&](const std::string &access) {
        return ws->call("GET", "ds_services/data-version", access).status;
    };
    // Signed in before the loop and never signed out, so it must outlive all three sign-outs
    // below.
    const auto kept = ws->sign_in("leaver@example.com", "Passw0rd-long");
    struct Case {
        std::string name;
        bool send_access;
        bool send_refresh;
    };
    // The user has a VIEW_ONLY license, so the cases also show that sign-out is open to such
    // seats.
    const std::vector<Case> cases = {
        {"both tokens (a view-only seat may sign out)", true, true},
        {"the refresh token alone (the access token ran out)", false, true},
        {"the access token alone", true, false},
    };
    for (const auto &c : cases) {
        const auto session = ws->sign_in("leaver@example.com", "Passw0rd-long");
        ASSERT_EQ(data_version(session.access), 200) << c.name;
        // Without the refresh token the body is an empty object, not a missing body.
        const auto body = c.send_refresh ? nlohmann::json{{"refresh", session.refresh}} : nlohmann::json::object();
        EXPECT_EQ(ws->call("POST", "users/logout/", c.send_access ? session.access : "", body).status, 204) << c.name;
        // Whichever token was sent, both are dead afterwards: either one alone is enough to name
        // the session that sign-out ends.
        EXPECT_EQ(refresh(session.refresh), 401) << c.name;
        EXPECT_EQ(data_version(session.access), 401) << c.name;
    }
    // Other sign-ins of the same person are other sessions.
    EXPECT_EQ(data_version(kept.access), 200);
    EXPECT_EQ(refresh(kept.refresh), 200);
}

TEST_F(SignInTest, ASessionEndedBehindTheServersBackStopsWorkingWithinSeconds) {
    ws->add_user({.email = "revoked@example.com"});
    const auto session = ws->sign_in("revoked@example.com", "Passw0rd-long");
    ASSERT_EQ(ws->call("GET", "ds_services/data-version", session.access).status, 200);
    {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        // Revokes every refresh token in the session's family directly in the database, with no
        // call through the API.
        work.exec_params0("UPDATE refresh_tokens SET revoked_at = now() WHERE family = $1::uuid",
                          session_of(session.access));
        work.commit();
    }
    // Polled rather than timed: what matters is that it ends, well before the token's own expiry.
    int status = 200;
    // Polls every 200 ms for at most 30 s, about 150 tries, and stops at the first answer that is
    // not 200.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status == 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        status = ws->call("GET", "ds_services/data-version", session.access).status;
    }
    // If the access token still works at the deadline, status is still 200 and this check fails.
    EXPECT_EQ(status, 401);
}

TEST_F(SignInTest, TheGateAdmitsOnlyAValidAccessTokenOfThisWorkspace) {
    // add_user returns the new user's id, used to deactivate the account after its token has been
    // issued.
    const auto gone = ws->add_user({.email = "deactivated@example.com"});
    const auto gone_session = ws->sign_in("deactivated@example.com", "Passw0rd-long");
    {
        auto connection = ws->connect();
        pqxx::work work(*connection);
        work.exec_params0("UPDATE users SET is_active = false WHERE id = $1", gone);
        work.commit();
    }
    const auto admin = ws->sign_in_admin();
    // Signed with the server's own key but a lifetime of minus one second. Only its expiry can
    // cause a refusal.
    const TokenSigner expired_signer(key(), std::chrono::seconds(-1));
    // Right claims and shape but a random key, so only the signature check can reject it.
    const TokenSigner foreign_signer(random_token());
    auto tampered = admin.access;
    // Flips the middle character between 'A' and 'B'. An 'A' becomes 'B' and anything else becomes
    // 'A', so the token always changes unless the middle character was 'B'.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    struct Case {
        std::string name;
        Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", {}, 401},
        {"not bearer", {{"Authorization", "Basic " + admin.access}}, 401},
        {"garbage", {{"Authorization", "Bearer abc.def"}}, 401},
        {"tampered", {{"Authorization", "Bearer " + tampered}}, 401},
        {"expired",
         {{"Authorization", "Bearer " + expired_signer.issue_access(ws->id(), admin.id, session_of(admin.access))}},
         401},
        {"other key",
         {{"Authorization", "Bearer " + foreign_signer.issue_access(ws->id(), admin.id, session_of(admin.access))}},
         401},
        {"other workspace", {{"Authorization", "Bearer " + other->sign_in_admin().access}}, 401},
        {"refresh token as access", {{"Authorization", "Bearer " + admin.refresh}}, 401},
        {"deactivated user", {{"Authorization", "Bearer " + gone_session.access}}, 401},
        {"valid", {{"Authorization", "Bearer " + admin.access}}, 200},
        {"valid, scheme in lower case", {{"Authorization", "bearer " + admin.access}}, 200},
    };
    for (const auto &c : cases) {
        // Sends only the headers of the case; the first case sends no Authorization header at all.
        const auto reply = engine->http().get(ws->path("ds_services/data-version"), c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    }
    // A missing workspace reads as missing before any token is looked at.
    const auto missing = engine->http().get("/api/v1/client/no-such-place/ds_services/data-version");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json()["code"], "workspace_missing");
}

TEST_F(SignInTest, TheSigningKeyIsAPrivateFileOfTheDataFolder) {
    const auto file = signing_key_file_in(engine->data_dir());
    ASSERT_TRUE(std::filesystem::exists(file));
    // Masking with perms::all drops the special bits; the file must be exactly owner read and
    // write, with no group or other bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Tokens outlive a restart of the server: the key is read back, not made again.
    const auto admin = ws->sign_in_admin();
    ASSERT_EQ(engine->stop(), 0);
    engine->start_ready();
    // An access token issued before the restart still passes the gate, so the key on disk was
    // reused.
    EXPECT_EQ(ws->call("GET", "ds_services/data-version", admin.access).status, 200);
}

TEST_F(SignInTest, NoPasswordOrTokenReachesTheLog) {
    // Distinctive passwords, so any match in the log can only come from this test.
    ws->add_user({.email = "quiet@example.com", .password = "Secret-Unique-77"});
    const auto session = ws->sign_in("quiet@example.com", "Secret-Unique-77");
    ws->login("quiet@example.com", "Wrong-Unique-88");
    engine->http().post_json(ws->path("users/token/refresh/"), nlohmann::json{{"refresh", session.refresh}}.dump());
    const auto log = file_text(engine->data_dir() / "logs" / "backend.log");
    // Guards against an unreadable or empty log, which would otherwise make every search below
    // pass.
    ASSERT_FALSE(log.empty());
    for (const auto &secret :
         {std::string("Secret-Unique-77"), std::string("Wrong-Unique-88"), session.refresh, session.access}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SignInTest, TheViewingScopeIsCutToThePeopleTheCallerMayView) {
    const auto manager = ws->add_user({.email = "manager@example.com", .roles = {"HOME"}});
    const auto member = ws->add_user({.email = "member@example.com"});
    const auto second_member = ws->add_user({.email = "member2@example.com"});
    const auto outsider = ws->add_user({.email = "outsider@example.com"});
    const auto left = ws->add_user({.email = "left@example.com", .active = false});
    // manager, member, second_member and the inactive left share "Team"; outsider belongs only to
    // "Elsewhere".
    ws->add_group("Team", manager, {manager, member, second_member, left});
    ws->add_group("Elsewhere", outsider, {outsider});
    const auto admin_id = ws->sign_in_admin().id;

    // Builds the header value as Base64 of {"userIds": ids}, in the original alphabet with
    // padding.
    const auto header = [](const nlohmann::json &ids) { return base64(nlohmann::json{{"userIds", ids}}.dump()); };
    struct Case {
        std::string name;
        long long caller;
        std::optional<std::string> header;
        // The expected scope always starts with the caller, followed by the admitted header ids in
        // header order, with no repeats.
        std::vector<long long> scope;
    };
    // For example, "someone outside the team" sends member and outsider; only member is kept,
    // giving {manager, member}.
    const std::vector<Case> cases = {
        {"no header", manager, std::nullopt, {manager}},
        {"own team, header order kept", manager, header({second_member, member}), {manager, second_member, member}},
        {"ids as text", manager, header({std::to_string(member)}), {manager, member}},
        {"someone outside the team", manager, header({member, outsider}), {manager, member}},
        {"forged ids", manager, header({999999, -3, 0, "x1", 1.5}), {manager}},
        {"an inactive member", manager, header({left}), {manager}},
        {"a member viewing the manager", member, header({manager}), {member}},
        {"an administrator sees everyone", admin_id, header({outsider, member}), {admin_id, outsider, member}},
        {"bad Base64", manager, std::string("%%%not base64"), {manager}},
        {"Base64 of no JSON", manager, base64("userIds: 1"), {manager}},
        {"no padding",
         manager,
         base64(nlohmann::json{{"userIds", {member}}}.dump(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING),
         {manager, member}},
        {"duplicates and self", manager, header({member, manager, member}), {manager, member}},
    };
    auto connection = ws->connect();
    for (const auto &c : cases) {
        // A new read transaction per case on one connection, so each lookup sees committed state.
        pqxx::read_transaction read(*connection);
        // Loads the caller's record by id; the scope is worked out from that record plus the raw
        // header.
        const auto caller = load_caller(read, c.caller);
        ASSERT_TRUE(caller) << c.name;
        EXPECT_EQ(resolve_viewing_scope(read, *caller, c.header), c.scope) << c.name;
    }
}

// Its own engine: the lowered limits would otherwise lock the other tests out.
TEST(SignInThrottleTest, FailuresCountPerAccountUnderAMachineWideCeilingAndSurviveARestart) {
    // Lowered limits: three failures per account, twelve machine-wide.
    EngineProcess engine(
        {.name = "t_throttle", .settings = {{"LOGIN_FAILURES_PER_ACCOUNT", 3}, {"LOGIN_FAILURES_MACHINE_WIDE", 12}}});
    engine.start_ready();
    TestWorkspace ws(engine, "Throttled");
    TestWorkspace elsewhere(engine, "Elsewhere");
    for (const auto *email :
         {"target@example.com", "bystander@example.com", "clearing@example.com", "late@example.com"}) {
        ws.add_user({.email = email});
    }
    elsewhere.add_user({.email = "target@example.com"});

    // Three wrong guesses are each answered 400; the fourth attempt is then refused outright.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ws.login("target@example.com", "guess-" + std::to_string(i)).status, 400);
    }
    // Even the right password is refused now, with a clear message.
    const auto refused = ws.login("target@example.com", "Passw0rd-long");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["code"], "too_many_attempts");
    EXPECT_EQ(refused.json()["message"], "Too many sign-in attempts. Try again in 15 minutes.");
    EXPECT_FALSE(refused.json().contains("access"));
    // Everyone comes from 127.0.0.1: other accounts, and the same e-mail in another workspace, still sign in.
    EXPECT_EQ(ws.login("bystander@example.com", "Passw0rd-long").status, 200);
    EXPECT_EQ(elsewhere.login("target@example.com", "Passw0rd-long").status, 200);
    // A success clears its account's count.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ws.login("clearing@example.com", "typo-1").status, 400);
        EXPECT_EQ(ws.login("clearing@example.com", "typo-2").status, 400);
        EXPECT_EQ(ws.login("clearing@example.com", "Passw0rd-long").status, 200) << "round " << round;
    }

    // A restart is no fresh allowance.
    ASSERT_EQ(engine.stop(), std::optional<int>(0));
    engine.start_ready();
    // Still 429 after the restart, so the failure counts are kept beyond the process.
    EXPECT_EQ(ws.login("target@example.com", "Passw0rd-long").status, 429);
    EXPECT_EQ(ws.login("bystander@example.com", "Passw0rd-long").status, 200);

    // Failures spread over many accounts, existing or not, meet the machine-wide ceiling (7 so far, 12 allowed).
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ws.login("nobody" + std::to_string(i) + "@example.com", "wrong").status, 400);
    }
    EXPECT_EQ(ws.login("late@example.com", "Passw0rd-long").status, 429);
}

} // namespace
} // namespace vantlock::api::testing
