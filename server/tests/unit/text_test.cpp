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

TEST(TextTest, NamesSplitIntoLowerCaseWords) {
    struct Case {
        std::string name;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"last_login_count", {"last", "login", "count"}},
        {"lastLoginCount", {"last", "login", "count"}},
        {"NPSScore", {"nps", "score"}},
        {"CustomerID", {"customer", "id"}},
        {"Logins (30d)", {"logins", "30", "d"}},
        {"  ARR-2024 ", {"arr", "2024"}},
        {"caf\xC3\xA9 count", {"caf", "count"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(name_words(c.name), c.words) << c.name;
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
        EXPECT_FALSE(parse_target(bad)) << bad;
    }
}

// Segments and parameters reach SQL as text parameters, where a NUL would cut them short.
TEST(TextTest, TargetsRefuseWhatIsNotTextNamingTheQueryParameter) {
    struct Case {
        std::string target;
        std::string code;
        std::string field; // the query parameter named; empty for the path
    };
    const Case cases[] = {
        {"/a?q=%FF", "invalid_query", "q"},          {"/a?q=ok&name=J%C3%B6rg%00", "invalid_query", "name"},
        {"/a?q=%C3", "invalid_query", "q"},          {"/a?q=%C0%AF", "invalid_query", "q"},
        {"/a?q=50%", "invalid_query", "q"},          {"/a?na%00me=1", "invalid_query", "na%00me"},
        {"/a?%FF=1", "invalid_query", "%FF"},        {"/users/%00/", "invalid_path", ""},
        {"/users/%FF", "invalid_path", ""},          {"/users/\xFF/edit", "invalid_path", ""},
        {"/users/a%ED%A0%80b/", "invalid_path", ""},
    };
    for (const auto &c : cases) {
        const auto parsed = parse_target(c.target);
        ASSERT_FALSE(parsed) << c.target;
        const auto &error = parsed.error();
        EXPECT_EQ(error.status(), 400) << c.target;
        EXPECT_EQ(error.code(), c.code) << c.target;
        EXPECT_FALSE(error.message().empty()) << c.target;
        if (c.field.empty()) {
            EXPECT_TRUE(error.field_errors().empty()) << c.target;
            continue;
        }
        ASSERT_EQ(error.field_errors().size(), 1U) << c.target;
        EXPECT_EQ(error.field_errors()[0].first, c.field) << c.target;
        EXPECT_NE(error.message().find("\"" + c.field + "\""), std::string::npos) << error.message();
    }
}

} // namespace
} // namespace vantlock::api
