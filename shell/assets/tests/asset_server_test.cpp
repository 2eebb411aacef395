/*
 * Checks the served asset table against the fixture folder it was built from. Every file comes
 * back byte for byte with a content type, and "/" gives the same response as "/index.html".
 * Headers depend on the file kind, and any path that is not an exact stored key gets a plain-text
 * 404. The policy string lists the fixed directives plus the inline hashes. The tests only call
 * serve and content_security_policy and read each response's status, headers and body, and the
 * header helper also fails a test when a header name appears twice.
 */
#include "asset_server.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace vantlock::assets {
namespace {

const std::filesystem::path k_fixture = VANTLOCK_ASSETS_FIXTURE_DIST;

// Returns the value of the header whose name equals `name` exactly (a case-sensitive compare), or
// nullopt when there is none; a second match records a test failure, and the later value wins.
std::optional<std::string> header(const AssetResponse &response, std::string_view name) {
    std::optional<std::string> value;
    for (const auto &[key, text] : response.headers) {
        if (key == name) {
            EXPECT_FALSE(value.has_value()) << "header " << name << " sent twice";
            value = text;
        }
    }
    return value;
}

// Hashes worked out with openssl from the fixture's inline elements, independently of the generator.
constexpr std::string_view k_script_hash = "'sha256-3LtquvPNG+EqfsrpqjlCoqqcCDibM8XdQgg8MgaZOaw='";
constexpr std::string_view k_body_style_hash = "'sha256-Pme0qVBbJGACcvHOa2d2xK4uveiPdlWdSipR9gLYAMQ='";
constexpr std::string_view k_offline_style_hash = "'sha256-y1uaAB9qvYro5w0AcBIomkbCBtgMBU8kkHmvVFIn9bM='";

TEST(AssetServer, ServesEveryFixtureFileByteForByte) {
    int served = 0;
    // The hash list is skipped because it is expected to be refused with a 404, as
    // UnknownPathsAreNotFound checks.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(k_fixture)) {
        if (!entry.is_regular_file() || entry.path() == k_fixture / "csp-hashes.json") {
            continue;
        }
        // The request key is the path relative to the fixture, with forward slashes and a leading
        // "/", e.g. <fixture>/assets/img/logo.png becomes "/assets/img/logo.png".
        const std::string key = "/" + entry.path().lexically_relative(k_fixture).generic_string();
        const AssetResponse response = serve(key);
        EXPECT_EQ(response.status, 200) << key;
        EXPECT_EQ(response.body, testing::read_file(entry.path())) << key;
        EXPECT_TRUE(header(response, "Content-Type").has_value()) << key;
        ++served;
    }
    EXPECT_EQ(served, 7); // the fixture's files other than the hash list; guards against an empty walk
}

TEST(AssetServer, RootMeansIndex) {
    const AssetResponse root = serve("/");
    const AssetResponse index = serve("/index.html");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.body, index.body);
    // Comparing the whole header lists means the root also carries the index page's policy and
    // no-cache headers.
    EXPECT_EQ(root.headers, index.headers);
}

TEST(AssetServer, HeadersFollowTheKind) {
    struct Row {
        std::string_view path;
        std::string_view content_type;
        bool has_policy;
        bool no_cache;
    };
    const std::vector<Row> rows{
        {"/index.html", "text/html; charset=utf-8", true, true},
        {"/help/offline.html", "text/html; charset=utf-8", true, false},
        {"/assets/app-3f9a.js", "text/javascript; charset=utf-8", false, false},
        {"/assets/app-3f9a.css", "text/css; charset=utf-8", false, false},
        {"/assets/img/logo.png", "image/png", false, false},
        {"/assets/data/blob.bin", "application/octet-stream", false, false},
        {"/assets/empty.txt", "text/plain; charset=utf-8", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const AssetResponse response = serve(row.path);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(header(response, "Content-Type"), std::string(row.content_type));
        if (row.has_policy) {
            // The header must equal the exact string content_security_policy() returns, so the
            // served header and the function share one value.
            EXPECT_EQ(header(response, "Content-Security-Policy"), std::string(content_security_policy()));
        } else {
            EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt);
        }
        EXPECT_EQ(header(response, "Cache-Control"),
                  row.no_cache ? std::optional<std::string>("no-cache") : std::nullopt);
    }
}

TEST(AssetServer, UnknownPathsAreNotFound) {
    // Each entry differs from a real key only by case, an encoding, a dot segment, a doubled or
    // trailing slash, a query or fragment, a trailing NUL or space, or names a folder or the
    // unserved hash list, so lookup must do no normalisation at all.
    const std::vector<std::string_view> paths{
        "",
        "index.html",
        "/index.htm",
        "/INDEX.HTML",
        "/Index.html",
        "/../index.html",
        "/./index.html",
        "//index.html",
        "/index.html/",
        "/index.html?v=1",
        "/index.html#top",
        "/%69ndex.html",
        std::string_view("/index.html\0", 12),
        "/index.html ",
        "/assets",
        "/assets/",
        "/assets/app-3f9a.JS",
        "/assets/img/logo.png/..",
        "/csp-hashes.json",
        "/missing.js",
    };
    for (const std::string_view path : paths) {
        // PrintToString quotes and escapes the path, so the empty and NUL-bearing entries stay
        // readable in a failure message.
        SCOPED_TRACE(::testing::PrintToString(std::string(path)));
        const AssetResponse response = serve(path);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt);
        // A 404 still carries a non-empty plain-text body.
        EXPECT_FALSE(response.body.empty());
    }
}

TEST(AssetServer, PolicyHasTheFixedDirectivesAndEveryInlineHashOnce) {
    // Sources in the order the generator meets them: /help/offline.html sorts before /index.html, and the
    // script both pages share is listed once.
    const std::string expected =
        "default-src 'self'; "
        "connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* "
        "ws://localhost:*; "
        "style-src 'self' 'unsafe-inline' " +
        std::string(k_offline_style_hash) + " " + std::string(k_body_style_hash) +
        "; "
        "script-src 'self' " +
        std::string(k_script_hash) +
        "; "
        "img-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
        "font-src 'self' data:; "
        "frame-src 'self' blob:; "
        "object-src 'none'; "
        "worker-src 'self' blob:";
    // An exact string compare, so any change to a directive's order, spacing or sources fails this
    // test.
    EXPECT_EQ(content_security_policy(), expected);
}

} // namespace
} // namespace vantlock::assets
