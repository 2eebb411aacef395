/*
 * Turns formula text into a JSON array of blocks, each an object with "type" and "value", by
 * scanning left to right and taking one token per step. The branch order decides ambiguous
 * characters: brackets, quotes, "<(" and "<)", slots, parentheses and commas, numbers, words, then
 * anything else as an operator. Spaces are skipped, and an unclosed "[" or quote throws
 * std::invalid_argument naming the whole text.
 */
#include "support/formula_blocks.hpp"

#include <cctype>
#include <set>
#include <stdexcept>
#include <string>

namespace vantlock::api::testing {

nlohmann::json formula_blocks(std::string_view text) {
    static const std::set<std::string, std::less<>> keywords = {"IF", "THEN", "ELSE", "AND", "OR", "SYSTEM_DATE"};
    auto blocks = nlohmann::json::array();
    // Finds `end` at or after `from`; quotes search from i + 1 so the opening quote is not taken
    // as its own closer.
    const auto closing = [&](std::size_t from, char end) {
        const auto at = text.find(end, from);
        if (at == std::string_view::npos) {
            throw std::invalid_argument("unclosed block in " + std::string(text));
        }
        return at;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ') {
            ++i;
        } else if (c == '[') {
            const auto end = closing(i, ']');
            // "[Amount]" gives i = 0, end = 7 and name "Amount"; the data type is always "STRING".
            const auto name = std::string(text.substr(i + 1, end - i - 1));
            blocks.push_back({{"type", "COLUMN_ITEM"},
                              {"value", {{"name", name}, {"data_type", "STRING"}, {"display_name", name}}}});
            i = end + 1;
        } else if (c == '\'') {
            // "'abc'" gives end = 4 and the value "abc"; the quotes are dropped.
            const auto end = closing(i + 1, '\'');
            blocks.push_back({{"type", "INPUT"}, {"value", std::string(text.substr(i + 1, end - i - 1))}});
            i = end + 1;
        } else if (text.substr(i, 2) == "<(" || text.substr(i, 2) == "<)") {
            blocks.push_back({{"type", "OPERATOR"}, {"value", std::string(1, text[i + 1])}});
            i += 2;
        } else if (c == '?') {
            blocks.push_back({{"type", "SLOT"}, {"value", "•••"}});
            ++i;
        } else if (c == '(' || c == ')' || c == ',') {
            blocks.push_back({{"type", c == '('   ? "OPEN_PARENTHESIS"
                                       : c == ')' ? "CLOSE_PARENTHESIS"
                                                  : "COMMA"},
                              {"value", std::string(1, c)}});
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // Digits and dots run together, so "1.5" is one INPUT whose value stays a string.
            auto end = i;
            while (end < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.')) {
                ++end;
            }
            blocks.push_back({{"type", "INPUT"}, {"value", std::string(text.substr(i, end - i))}});
            i = end;
        } else if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
            // Words take letters, digits, '_' and '-', so "DATE-DIFF" is one word; keyword
            // matching is case-sensitive, so "if" becomes a FUNCTION.
            auto end = i;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_' || text[end] == '-')) {
                ++end;
            }
            const auto word = std::string(text.substr(i, end - i));
            if (keywords.contains(word)) {
                blocks.push_back({{"type", word}, {"value", word}});
            } else {
                blocks.push_back({{"type", "FUNCTION"}, {"value", word}});
            }
            i = end;
        } else {
            // Only ">=", "<=" and "!=" are two characters; any other character, such as '+' or
            // '=', is a one-character OPERATOR.
            auto length = text.substr(i, 2) == ">=" || text.substr(i, 2) == "<=" || text.substr(i, 2) == "!=" ? 2 : 1;
            blocks.push_back({{"type", "OPERATOR"}, {"value", std::string(text.substr(i, length))}});
            i += length;
        }
    }
    return blocks;
}

} // namespace vantlock::api::testing
