// The pure rules behind sign-in: the throttle's window, the password rule, reset-code typing, the domain
// list of the mail monitoring, the invitation link, and access tokens.
#include "auth/login_throttle.hpp"
#include "auth/token_signer.hpp"
#include "modules/configuration/workspace_settings.hpp"
#include "modules/users/invitations.hpp"
#include "modules/users/password_reset.hpp"
#include "modules/users/password_rule.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace vantlock::api {
namespace {

TEST(LoginThrottleTest, AFullWindowBlocksUntilItsOldestFailureLeaves) {
    LoginThrottle throttle({.per_account = 2, .per_client = 100, .window = std::chrono::seconds(1)});
    throttle.record_failure("ws\nann", "c1");
    EXPECT_FALSE(throttle.blocked("ws\nann", "c1"));
    throttle.record_failure("ws\nann", "c1");
    const auto wait = throttle.blocked("ws\nann", "c2");
    ASSERT_TRUE(wait) << "per account, whatever the client";
    EXPECT_LE(*wait, std::chrono::seconds(1));
    EXPECT_FALSE(throttle.blocked("ws\nbob", "c1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(throttle.blocked("ws\nann", "c1"));
    EXPECT_EQ(throttle_message(std::chrono::seconds(61)), "Too many sign-in attempts. Try again in 2 minutes.");
    EXPECT_EQ(throttle_message(std::chrono::seconds(3)), "Too many sign-in attempts. Try again in 1 minute.");
}

TEST(PasswordRuleTest, FirstProblemWins) {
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
    const auto bad = configuration::parse_domains("localhost\n-bad-.com\nok.com\nexa_mple.com");
    EXPECT_EQ(bad.domains, std::vector<std::string>{"ok.com"});
    EXPECT_EQ(bad.rejected, (std::vector<std::string>{"localhost", "-bad-.com", "exa_mple.com"}));
}

TEST(InvitationLinkTest, WorkspaceAndKeyAreEncodedIntoTheHashRoute) {
    EXPECT_EQ(users::invitation_link("app://localhost/", "acme", "k-1_x"),
              "app://localhost/#/invite?ws=acme&code=k-1_x");
    EXPECT_EQ(users::invitation_link("http://127.0.0.1:1430", "a b&c", "x+y/z"),
              "http://127.0.0.1:1430/#/invite?ws=a%20b%26c&code=x%2By%2Fz");
}

TEST(AccessTokenTest, OnlyIntactUnexpiredTokensOfTheKeyVerify) {
    const TokenSigner signer(random_token() + random_token());
    const auto token = signer.issue_access("acme", 42);
    const auto claims = signer.verify_access(token);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->workspace, "acme");
    EXPECT_EQ(claims->user_id, 42);

    auto flipped = token;
    flipped[5] = flipped[5] == 'a' ? 'b' : 'a';
    const TokenSigner other(random_token() + random_token());
    const TokenSigner expired(random_token(), std::chrono::seconds(-1));
    for (const auto &bad : {flipped, std::string(), std::string("v1."), token + "x", token.substr(1),
                            other.issue_access("acme", 42), expired.issue_access("acme", 42)}) {
        EXPECT_FALSE(signer.verify_access(bad)) << bad;
    }
    EXPECT_FALSE(expired.verify_access(expired.issue_access("acme", 42)));
    EXPECT_NE(secret_hash("a"), secret_hash("b"));
    EXPECT_NE(random_token(), random_token());
}

} // namespace
} // namespace vantlock::api
