// Request bodies as handlers receive them: the values nlohmann's own parser gives, or a 400 that names the
// field for JSON the server cannot take.
#include "http/json_body.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace vantlock::api {
namespace {

// Runs parse_json_body and returns the ApiError it throws, or nullopt when the body is accepted.
// Other exception types are not caught, so they fail the test.
std::optional<ApiError> refusal_of(std::string_view text) {
    try {
        parse_json_body(text);
    } catch (const ApiError &error) {
        return error;
    }
    return std::nullopt;
}

// A case with an empty code must be accepted and must equal nlohmann::json::parse of the same
// text. Any other case must be refused with status 400, the given code, a non-empty message, and
// either no field error or exactly one. That field error's key is a dotted path of object keys and
// array indices.
TEST(JsonBody, ReadsWhatTheParserReadsAndRefusesByKeyPathWhatTheServerCannotTake) {
    struct Case {
        const char *name;
        std::string body;
        std::string code;  // empty: accepted, with the value nlohmann's parser gives
        std::string field; // the field named in `errors`; empty when the problem has no key path
    };
    // nested(n) is n opening brackets followed by n closing ones; for example, nested(2) is
    // "[[]]". 256 levels are accepted and 257 are refused.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The path of the innermost array in nested(257). "0" plus 255 ".0" segments gives 256
    // indices, one for each array that encloses it.
    std::string deepest_path = "0";
    for (int level = 1; level < 256; ++level) {
        deepest_path += ".0";
    }
    const std::vector<Case> cases = {
        {"nested values of every kind",
         R"({"a": 1, "b": [true, null, -2, 18446744073709551615, 1.5e300, "\u00e9\ud83d\ude00"], "c": {"d": {}}})", "",
         ""},
        {"a repeated key keeps its last value", R"({"k": 1, "k": [2], "j": {"k": 3, "k": 4}})", "", ""},
        {"arrays in arrays, an empty key", R"([[[]], {"": ""}, [1, [2, {"x": [3]}]]])", "", ""},
        {"a lone text", R"(" text ")", "", ""},
        {"a number beyond a double", R"({"first_name": 1e999999})", "invalid", "first_name"},
        {"a negative one, deep in a list", R"({"filters": [{"op": "eq", "value": -1e400}]})", "invalid",
         "filters.0.value"},
        {"after a closed object in a list", R"({"list": [{"a": 1}, [], 1e999]})", "invalid", "list.2"},
        {"after a finished member", R"({"p": {"a": 1, "b": 1e999}})", "invalid", "p.b"},
        {"a NUL inside a text", R"({"first_name": "Ad\u0000min"})", "invalid", "first_name"},
        {"a NUL deep down", R"({"filters": [{"op": "eq"}, {"value": ["a", "b\u0000"]}]})", "invalid",
         "filters.1.value.1"},
        {"a NUL in a key", R"({"a": {"na\u0000me": 1}})", "invalid", R"(a.na\u0000me)"},
        {"a NUL in a lone text", R"("\u0000")", "invalid", ""},
        {"text that is not UTF-8", "{\"first_name\": \"Ad\xFFmin\"}", "invalid_json", "first_name"},
        {"a key that is not UTF-8", "{\"a\": 1, \"b\xFF\": 2}", "invalid_json", ""},
        {"broken inside a list", R"({"a": [1, 2, }})", "invalid_json", "a.2"},
        {"something after the value", R"({"a": 1} x)", "invalid_json", ""},
        {"nested as deep as allowed", nested(256), "", ""},
        {"nested deeper", nested(257), "invalid", deepest_path},
    };
    for (const auto &c : cases) {
        const auto refusal = refusal_of(c.body);
        if (c.code.empty()) {
            // refusal->message() is only evaluated when the expectation fails, that is when
            // refusal holds a value, so the dereference never touches an empty optional.
            EXPECT_FALSE(refusal) << c.name << ": " << refusal->message();
            if (!refusal) {
                EXPECT_EQ(parse_json_body(c.body), nlohmann::json::parse(c.body)) << c.name;
            }
            continue;
        }
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->status(), 400) << c.name;
        EXPECT_EQ(refusal->code(), c.code) << c.name;
        EXPECT_FALSE(refusal->message().empty()) << c.name;
        if (c.field.empty()) {
            EXPECT_TRUE(refusal->field_errors().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(refusal->field_errors().size(), 1U) << c.name;
        EXPECT_EQ(refusal->field_errors()[0].first, c.field) << c.name;
        // For "invalid" the message must also quote the path, so the field is named in the text as
        // well as in the field errors.
        if (c.code == "invalid") {
            EXPECT_NE(refusal->message().find(c.field), std::string::npos) << c.name << ": " << refusal->message();
        }
    }
}

} // namespace
} // namespace vantlock::api
