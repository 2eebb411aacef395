#include "common/text.hpp"
#include "http/request_context.hpp"

#include <gtest/gtest.h>

namespace vantlock::api {
namespace {

TEST(TextTest, OneLineIsValidUtf8WithoutControlCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"two\nlines\r\n", "two lines  "},
        {"tab\there", "tab here"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(one_line(c.input), c.expected) << c.input;
    }
}

TEST(TextTest, PercentDecodingRejectsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%2Fb%20c+d"), "a/b c+d");
    EXPECT_EQ(form_decode("a+b%2B"), "a b+");
    for (const char *bad : {"%", "%2", "%zz", "abc%4"}) {
        EXPECT_FALSE(percent_decode(bad).has_value()) << bad;
    }
}

TEST(TextTest, TargetsSplitIntoDecodedSegments) {
    struct Case {
        std::string target;
        std::vector<std::string> segments;
    };
    const Case cases[] = {
        {"/", {}},
        {"/api/v1/local/status/", {"api", "v1", "local", "status"}},
        {"/api/v1/local/status", {"api", "v1", "local", "status"}},
        // An encoded "/" belongs to its segment: ids may contain one.
        {"/records/a%2Fb/edit", {"records", "a/b", "edit"}},
        {"/a//b", {"a", "", "b"}},
        {"/a?x=1&x=2&y=", {"a"}},
    };
    for (const auto &c : cases) {
        const auto parsed = parse_target(c.target);
        ASSERT_TRUE(parsed) << c.target;
        EXPECT_EQ(parsed->segments, c.segments) << c.target;
    }
    const auto query = parse_target("/a?x=1&x=2&y=&name=J%C3%B6rg+M")->query;
    EXPECT_EQ(query.all("x"), (std::vector<std::string_view>{"1", "2"}));
    EXPECT_EQ(query.get("y"), "");
    EXPECT_EQ(query.get("name"), "J\xC3\xB6rg M");
    for (const char *bad : {"", "relative/path", "/bad%zz", "/a?q=%"}) {
        EXPECT_FALSE(parse_target(bad).has_value()) << bad;
    }
}

} // namespace
} // namespace vantlock::api
