/*
 * Checks asset_path_for, which turns an app-scheme address into an asset path. Only host localhost
 * with no port is accepted. Query and fragment are dropped, an empty path becomes "/", and percent
 * escapes are decoded. A truncated escape, a non-hex escape, or one that decodes to NUL gives
 * nullopt instead.
 */
#include "lib/asset_request.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vantlock {
namespace {

TEST(AssetRequest, PathIsTheKeyWithoutQueryOrFragment) {
    struct Case {
        const char *uri;
        std::optional<std::string> path;
    };
    // Escapes decode to raw bytes, so the three bytes %E2%9C%93 form the UTF-8 check mark; hosts
    // that only start with localhost and other schemes are refused.
    const Case cases[] = {
        {"app://localhost/index.html", "/index.html"},
        {"app://localhost/", "/"},
        {"app://localhost", "/"},
        {"app://localhost?x=1", "/"},
        {"app://localhost/assets/index-DIHoSMVz.js?v=3#top", "/assets/index-DIHoSMVz.js"},
        {"app://localhost/index.html#/view360/42?tab=notes", "/index.html"},
        {"app://localhost/assets/a%20b.woff2", "/assets/a b.woff2"},
        {"app://localhost/%E2%9C%93.css", "/\u2713.css"},
        {"app://localhost/a%2", std::nullopt},     // truncated escape
        {"app://localhost/a%zz", std::nullopt},    // not hex
        {"app://localhost/a%00.js", std::nullopt}, // NUL
        {"app://localhost.example/index.html", std::nullopt},
        {"app://localhost:8080/index.html", std::nullopt},
        {"app://other/index.html", std::nullopt},
        {"https://localhost/index.html", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto &c : cases) {
        // The address is printed on a mismatch, so a failing case can be identified.
        EXPECT_EQ(asset_path_for(c.uri), c.path) << c.uri;
    }
}

} // namespace
} // namespace vantlock
