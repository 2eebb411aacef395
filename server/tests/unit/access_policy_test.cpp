/*
 * Checks how AccessPolicy screens requests: which Host headers and Origin values it accepts, and
 * how it sorts Content-Type headers. Each check is a table of cases run through one loop. The
 * constructor takes the engine's own port and a list of extra allowed origins.
 */
#include "http/access_policy.hpp"

#include <gtest/gtest.h>

namespace vantlock::api {
namespace {

TEST(AccessPolicyTest, AcceptsOnlyLoopbackNamesOnItsOwnPort) {
    const AccessPolicy policy(8321, {});
    struct Case {
        std::optional<std::string_view> host;
        bool allowed;
    };
    // Host matching ignores case and allows a missing port. It refuses an empty port, another
    // port, another loopback address, a bracketed IPv6 host, an empty value and an absent header.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8321", true},
        {"localhost:8321", true},
        {"LOCALHOST", true},
        {"127.0.0.1:8322", false},
        {"localhost:", false},
        {"evil.example:8321", false},
        {"127.0.0.2:8321", false},
        {"localhost.evil.example", false},
        {"", false},
        {std::nullopt, false},
        {"[::1]:8321", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(policy.host_allowed(c.host), c.allowed) << c.host.value_or("(none)");
    }
}

TEST(AccessPolicyTest, AllowsTheWindowItselfAndTheConfiguredOrigins) {
    const AccessPolicy policy(8321, {"http://127.0.0.1:1430"});
    struct Case {
        std::string_view origin;
        bool allowed;
    };
    // A configured origin is accepted only as written. The same port under localhost is refused,
    // and so is https on the engine's own port.
    const Case cases[] = {
        {"app://localhost", true},         {"http://127.0.0.1:8321", true},  {"http://localhost:8321", true},
        {"http://127.0.0.1:1430", true},   {"http://localhost:1430", false}, {"null", false},
        {"https://127.0.0.1:8321", false}, {"http://evil.example", false},   {"app://localhost.evil", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(policy.origin_allowed(c.origin), c.allowed) << c.origin;
    }
}

TEST(AccessPolicyTest, ClassifiesContentTypesByMediaType) {
    struct Case {
        std::optional<std::string_view> value;
        ContentKind kind;
    };
    // Multipart counts only when it has a boundary parameter; without one it falls to Other, as
    // JSON-like media types with a suffix do.
    const Case cases[] = {
        {std::nullopt, ContentKind::None},
        {"", ContentKind::None},
        {"application/json", ContentKind::Json},
        {"Application/JSON; charset=utf-8", ContentKind::Json},
        {"application/json-patch+json", ContentKind::Other},
        {"text/plain", ContentKind::Other},
        {"application/x-www-form-urlencoded", ContentKind::Other},
        {"multipart/form-data; boundary=xyz", ContentKind::Multipart},
        {"multipart/form-data", ContentKind::Other},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classify_content_type(c.value), c.kind) << c.value.value_or("(none)");
    }
}

} // namespace
} // namespace vantlock::api
