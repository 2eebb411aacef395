#include "backend/json_text.hpp"
#include "backend/utf8_text.hpp"

#include <gtest/gtest.h>

namespace vantlock {
namespace {

struct JsonCase {
    std::string input;
    std::string expected;
};

TEST(JsonString, EscapesToPlainAsciiLiteral) {
    const std::vector<JsonCase> cases = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9", R"("caf\u00e9")"},
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         R"("a\u2028b\u2029c")"},
        {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
        {"</script><!--", R"("</script><!--")"},
        {"a\xff"
         "b",
         R"("a\ufffdb")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},           // overlong "/"
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"}, // an encoded surrogate
        {"\xe2\x82", R"("\ufffd\ufffd")"},           // cut short
    };
    for (const auto &c : cases) {
        EXPECT_EQ(json_string(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(Utf8Text, ValidityAndTrimming) {
    EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("abc\x80"));

    // Spaces go only at the two ends, ASCII or Unicode, and inner spaces stay. Input that is all
    // space trims to empty.
    const std::vector<std::pair<std::string, std::string>> trims = {
        {"  secret \r\n", "secret"},
        {"\xc2\xa0secret\xe3\x80\x80", "secret"}, // no-break space, ideographic space
        {"two words", "two words"},
        {" \t\r\n", ""},
        {"", ""},
        {"x\xe2\x80\xa8", "x"},
    };
    for (const auto &[input, expected] : trims) {
        EXPECT_EQ(trim_unicode_space(input), expected) << "input: " << input;
    }
}

} // namespace
} // namespace vantlock
