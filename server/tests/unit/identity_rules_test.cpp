// The pure rules behind sign-in: the throttle's window, the password rule, reset-code typing, the domain
// list of the mail monitoring, the invitation link, and access tokens.
#include "auth/login_throttle.hpp"
#include "auth/token_signer.hpp"
#include "modules/configuration/workspace_settings.hpp"
#include "modules/users/invitations.hpp"
#include "modules/users/password_reset.hpp"
#include "modules/users/password_rule.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace vantlock::api {
namespace {

// With per_account 2 and a 1 s window, the second failure blocks, and blocked returns a wait of at
// most the window. Keys join workspace and e-mail with a newline, so the same e-mail in another
// workspace is another account.
TEST(LoginThrottleTest, AFullWindowBlocksUntilItsOldestFailureLeaves) {
    LoginThrottle throttle({.per_account = 2, .machine_wide = 100, .window = std::chrono::seconds(1)});
    throttle.record_failure("ws\nann");
    EXPECT_FALSE(throttle.blocked("ws\nann"));
    throttle.record_failure("ws\nann");
    const auto wait = throttle.blocked("ws\nann");
    ASSERT_TRUE(wait);
    EXPECT_LE(*wait, std::chrono::seconds(1));
    EXPECT_FALSE(throttle.blocked("ws\nbob")) << "one account's failures lock no other";
    EXPECT_FALSE(throttle.blocked("other-ws\nann")) << "the same e-mail in another workspace is another account";
    // 1.1 s is just past the 1 s window, so both failures have left it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(throttle.blocked("ws\nann"));
    // The wait is rounded up to whole minutes: 61 s gives 2 minutes, 3 s gives the singular 1
    // minute.
    EXPECT_EQ(throttle_message(std::chrono::seconds(61)), "Too many sign-in attempts. Try again in 2 minutes.");
    EXPECT_EQ(throttle_message(std::chrono::seconds(3)), "Too many sign-in attempts. Try again in 1 minute.");
}

// Kept in memory, as the control database keeps them for the engine.
class ListStore : public LoginThrottle::Store {
public:
    // Every recorded failure, kept after it is cleared; clear only sets the flag.
    std::vector<LoginThrottle::Failure> rows;
    // Returns rows strictly newer than since, cleared rows included, which the ceiling check in
    // the next test depends on.
    std::vector<LoginThrottle::Failure> load(LoginThrottle::Clock::time_point since) override {
        std::vector<LoginThrottle::Failure> out;
        std::ranges::copy_if(rows, std::back_inserter(out), [&](const auto &row) { return row.at > since; });
        return out;
    }
    void add(const std::string &account, LoginThrottle::Clock::time_point at) override {
        rows.push_back({account, at});
    }
    // Marks every row of the account cleared; rows already cleared stay so, and none are removed.
    void clear(const std::string &account) override {
        for (auto &row : rows) {
            row.cleared = row.cleared || row.account == account;
        }
    }
};

// The seeded row is 16 minutes old, outside the 15-minute window, so it counts toward nothing.
TEST(LoginThrottleTest, SuccessClearsItsAccountTheCeilingCoversAllAndCountsSurviveARestart) {
    const LoginThrottle::Limits limits{.per_account = 3, .machine_wide = 8, .window = std::chrono::minutes(15)};
    ListStore store;
    store.rows.push_back({"ws\nold", LoginThrottle::Clock::now() - std::chrono::minutes(16)}); // out of the window
    {
        LoginThrottle throttle(limits, &store);
        throttle.record_failure("ws\nann");
        throttle.record_failure("ws\nann");
        // Clears ann's first two failures, so two more leave her under 3.
        throttle.record_success("ws\nann");
        throttle.record_failure("ws\nann");
        throttle.record_failure("ws\nann");
        EXPECT_FALSE(throttle.blocked("ws\nann")) << "the success cleared the first two";
        throttle.record_failure("ws\nbob");
        throttle.record_failure("ws\nbob");
        throttle.record_failure("ws\nbob");
        EXPECT_TRUE(throttle.blocked("ws\nbob"));
    }
    // A second throttle over the same store loads the recorded failures, so bob is still blocked.
    LoginThrottle restarted(limits, &store);
    EXPECT_TRUE(restarted.blocked("ws\nbob")) << "a restart is no fresh allowance";
    EXPECT_FALSE(restarted.blocked("ws\nann"));
    // Failures spread over accounts, the cleared ones included, meet the ceiling: it stops everyone.
    EXPECT_FALSE(restarted.blocked("ws\ncarl"));
    // In the window, ann's four and bob's three make 7, cleared ones included; this eighth failure
    // meets machine_wide 8 and blocks carl, who never failed.
    restarted.record_failure("ws\nnobody");
    EXPECT_TRUE(restarted.blocked("ws\ncarl"));
}

TEST(PasswordRuleTest, FirstProblemWins) {
    // Each case is password, confirmation and expected problem. Length is checked first, then the
    // letter-and-digit mix, then the match, and an empty confirmation skips the match check.
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
        {"abc123", "", "At least 8 characters."},
        {"abcdefgh", "", "Mix letters and numbers."},
        {"ABCDefgh", "xyz", "Mix letters and numbers."},
        {"12345678", "", "Mix letters and numbers."},
        {"abcd1234", "abcd1235", "The passwords don't match."},
        {"abcd1234", "", std::nullopt},
        {"äöüßäöüß", "", std::nullopt}, // not ASCII letters only
        {"pass word 1", "pass word 1", std::nullopt},
    };
    for (const auto &[password, confirmation, problem] : cases) {
        EXPECT_EQ(users::password_problem(password, confirmation), problem) << password;
    }
}

TEST(ResetCodeTest, TypedCodesAreNormalised) {
    // Case, spaces and hyphens anywhere in the code are folded away to one upper-case form.
    for (const auto *typed : {"ABCD-2345", "abcd-2345", " abcd 2345 ", "ABCD2345", "ab-cd-23-45"}) {
        EXPECT_EQ(users::normalise_reset_code(typed), "ABCD2345") << typed;
    }
}

TEST(DomainListTest, TypedDomainsAreCleanedAndChecked) {
    const auto list = configuration::parse_domains(
        "Acme.COM\n  https://www.beta.io/contact?x=1 \n\n@gamma.org,acme.com;delta.co.uk.\r\nhttp://sub.EPS.example/");
    EXPECT_EQ(list.domains,
              (std::vector<std::string>{"acme.com", "beta.io", "gamma.org", "delta.co.uk", "sub.eps.example"}));
    EXPECT_TRUE(list.rejected.empty());
    // A single-label name, a label edged by a hyphen and an underscore are rejected and listed in
    // input order; only ok.com is kept.
    const auto bad = configuration::parse_domains("localhost\n-bad-.com\nok.com\nexa_mple.com");
    EXPECT_EQ(bad.domains, std::vector<std::string>{"ok.com"});
    EXPECT_EQ(bad.rejected, (std::vector<std::string>{"localhost", "-bad-.com", "exa_mple.com"}));
}

// A trailing slash on the base is not doubled, and workspace and key are percent-encoded, with a
// space as %20.
TEST(InvitationLinkTest, WorkspaceAndKeyAreEncodedIntoTheHashRoute) {
    EXPECT_EQ(users::invitation_link("app://localhost/", "acme", "k-1_x"),
              "app://localhost/#/invite?ws=acme&code=k-1_x");
    EXPECT_EQ(users::invitation_link("http://127.0.0.1:1430", "a b&c", "x+y/z"),
              "http://127.0.0.1:1430/#/invite?ws=a%20b%26c&code=x%2By%2Fz");
}

TEST(AccessTokenTest, OnlyIntactUnexpiredTokensOfTheKeyVerify) {
    const TokenSigner signer(random_token() + random_token());
    const std::string session = "6f1c2a4e-0b7d-4c1e-9a55-2f9b1f0c7d3e";
    const auto token = signer.issue_access("acme", 42, session);
    const auto claims = signer.verify_access(token);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->workspace, "acme");
    EXPECT_EQ(claims->user_id, 42);
    EXPECT_EQ(claims->session, session);

    // Changing the character at index 5 must break verification. The loop also tries empty, a bare
    // "v1." prefix, an added or missing character, a token of another key and an expired one.
    auto flipped = token;
    flipped[5] = flipped[5] == 'a' ? 'b' : 'a';
    const TokenSigner other(random_token() + random_token());
    // A lifetime of -1 s makes every token it issues already expired, even to its own signer.
    const TokenSigner expired(random_token(), std::chrono::seconds(-1));
    for (const auto &bad : {flipped, std::string(), std::string("v1."), token + "x", token.substr(1),
                            other.issue_access("acme", 42, session), expired.issue_access("acme", 42, session)}) {
        EXPECT_FALSE(signer.verify_access(bad)) << bad;
    }
    EXPECT_FALSE(expired.verify_access(expired.issue_access("acme", 42, session)));
    EXPECT_NE(secret_hash("a"), secret_hash("b"));
    EXPECT_NE(random_token(), random_token());
}

// A rotation answered twice must give the same pair, and nobody without the key may predict it.
TEST(AccessTokenTest, IssueAtAMomentAndSuccessorsAreRepeatableUnderOneKeyOnly) {
    const TokenSigner signer(random_token() + random_token());
    const TokenSigner other(random_token() + random_token());
    const std::string session = "6f1c2a4e-0b7d-4c1e-9a55-2f9b1f0c7d3e";
    const auto at = std::chrono::system_clock::now();
    // Tokens issued at one moment and at that moment floored to whole seconds are equal, while one
    // second later differs, so issue time counts to the second.
    EXPECT_EQ(signer.issue_access_at("acme", 42, session, at),
              signer.issue_access_at("acme", 42, session, std::chrono::floor<std::chrono::seconds>(at)));
    EXPECT_NE(signer.issue_access_at("acme", 42, session, at),
              signer.issue_access_at("acme", 42, session, at + std::chrono::seconds(1)));
    const auto token = random_token();
    // The successor depends on both the key and the token, and differs from the token itself.
    EXPECT_EQ(signer.successor_refresh(token), signer.successor_refresh(token));
    EXPECT_NE(signer.successor_refresh(token), other.successor_refresh(token));
    EXPECT_NE(signer.successor_refresh(token), signer.successor_refresh(random_token()));
    EXPECT_NE(signer.successor_refresh(token), token);
}

} // namespace
} // namespace vantlock::api
