/*
 * Decides whether text typed as a database source is a single read-only query or a table name, and
 * turns it into the SQL to run. QueryLexer turns the text into tokens, dropping blanks and
 * comments and reducing quoted text to Literal tokens without content, so later checks see only
 * words and symbols outside quotes. source_one_statement cuts the list at the first semicolon, and
 * source_table_query recognises a bare or schema-qualified name. Otherwise QueryShape checks that
 * the statement and each WITH part start with a reading keyword, and
 * source_without_writing_clauses refuses INTO and row locks anywhere. read_only_source_query runs
 * this pipeline with standard quoting and, when the text holds a backslash, again with backslash
 * escapes; both readings must pass.
 */
#include "modules/foundry/source_query.hpp"

#include "common/text.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace vantlock::api::foundry {

namespace {

// The shared tail of the refusals, appended by QueryShape::statement and
// source_without_writing_clauses so each message ends by saying what is accepted.
constexpr std::string_view kSourceQueryReadOnly = "Read-only: one SELECT (WITH … SELECT is fine) or a table name.";

// Literal, Number and Parameter tokens keep no text: the checks only look at kinds, words, quoted
// names and one-character symbols.
enum class QueryTokenKind { Word, QuotedName, Literal, Number, Parameter, Symbol, Semicolon };

struct QueryToken {
    QueryTokenKind kind = QueryTokenKind::Symbol;
    std::string text; // a word as written, a quoted name without its quotes, a symbol's one character
};

bool query_word_start(char c) {
    return ascii_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool query_word_char(char c) {
    // '$' may continue a word, as in a$b, but cannot start one; a leading '$' goes to dollar()
    // instead.
    return query_word_start(c) || (c >= '0' && c <= '9') || c == '$';
}

bool query_digit(char c) {
    return c >= '0' && c <= '9';
}

bool query_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Splits SQL text into tokens the way the database's own lexer does. `backslash_quotes`: a backslash in plain
// quoted text escapes the next character (servers without standard_conforming_strings).
class QueryLexer {
public:
    QueryLexer(std::string_view sql, bool backslash_quotes) : m_sql(sql), m_backslash_quotes(backslash_quotes) {}

    // Calls next() until the text is used up; every branch of next() moves m_at forward by at
    // least one character, so the loop ends. The first unclosed quote or comment fails the whole
    // text, while blanks and comments yield an empty optional and add nothing.
    Result<std::vector<QueryToken>> tokens() {
        std::vector<QueryToken> out;
        while (m_at < m_sql.size()) {
            auto token = next();
            if (!token) {
                return failed(token.error());
            }
            if (token->has_value()) {
                out.push_back(std::move(**token));
            }
        }
        return out;
    }

private:
    // The token at the current position; none for blanks and comments.
    Result<std::optional<QueryToken>> next() {
        const char c = m_sql[m_at];
        if (query_space(c)) {
            ++m_at;
            return std::optional<QueryToken>();
        }
        // Checked before the symbol fallback so a comment's text never becomes tokens; a line
        // comment ends at a newline or carriage return, or at the end of the text.
        if (starts_with("--")) {
            while (m_at < m_sql.size() && m_sql[m_at] != '\n' && m_sql[m_at] != '\r') {
                ++m_at;
            }
            return std::optional<QueryToken>();
        }
        if (starts_with("/*")) {
            if (!skip_block_comment()) {
                return failed(std::string("A /* comment is never closed."));
            }
            return std::optional<QueryToken>();
        }
        // Plain quoted text honours backslashes only when the lexer was built with
        // backslash_quotes, the server setting this reading stands for.
        if (c == '\'') {
            return literal(m_backslash_quotes);
        }
        if (c == '"') {
            auto name = quoted_name();
            if (!name) {
                return failed(std::string("A \"quoted\" name is never closed."));
            }
            return std::optional<QueryToken>(QueryToken{QueryTokenKind::QuotedName, std::move(*name)});
        }
        if (c == '$') {
            return dollar();
        }
        // A word can also be the prefix of quoted text, so word() may answer a Literal instead of
        // a Word.
        if (query_word_start(c)) {
            return word();
        }
        // A number starts with a digit, or with a dot directly followed by a digit such as .5. The
        // loop then takes letters, digits and dots, so 1.5, 1e10 or 0x1F are one Number token; the
        // '$' test stops before a dollar that query_word_char would otherwise accept.
        if (query_digit(c) || (c == '.' && m_at + 1 < m_sql.size() && query_digit(m_sql[m_at + 1]))) {
            while (m_at < m_sql.size() && (query_word_char(m_sql[m_at]) || m_sql[m_at] == '.') && m_sql[m_at] != '$') {
                ++m_at;
            }
            return std::optional<QueryToken>(QueryToken{QueryTokenKind::Number, {}});
        }
        // Any other character, such as '(', ')', ',' or '.', becomes a one-character Symbol; ';'
        // gets its own kind so source_one_statement can find where statements end. A two-character
        // operator such as <= becomes two symbols.
        ++m_at;
        return std::optional<QueryToken>(
            QueryToken{c == ';' ? QueryTokenKind::Semicolon : QueryTokenKind::Symbol, std::string(1, c)});
    }

    // Shared by plain and prefixed quotes; the flag lets E'...' take backslash escapes whatever
    // the server setting.
    Result<std::optional<QueryToken>> literal(bool backslash_escapes) {
        if (!quoted_text(backslash_escapes)) {
            return failed(std::string("A quoted text is never closed."));
        }
        return std::optional<QueryToken>(QueryToken{QueryTokenKind::Literal, {}});
    }

    // A parameter ($1), $tag$ quoted text, or a lone "$".
    Result<std::optional<QueryToken>> dollar() {
        // A dollar directly followed by digits, such as $1 or $12, is consumed together with the
        // digits.
        if (m_at + 1 < m_sql.size() && query_digit(m_sql[m_at + 1])) {
            ++m_at;
            while (m_at < m_sql.size() && query_digit(m_sql[m_at])) {
                ++m_at;
            }
            return std::optional<QueryToken>(QueryToken{QueryTokenKind::Parameter, {}});
        }
        // Otherwise a tag such as $$ or $body$ opens quoted text that runs to the next occurrence
        // of the same tag, and nothing inside it is looked at. Example: in $f$ it's; $f$ the tag
        // is "$f$", the search starts after it, and m_at lands just past the second "$f$".
        const auto tag = dollar_tag();
        if (!tag) {
            // A '$' that opens no tag, such as "$ " or "$-", is a single symbol.
            ++m_at;
            return std::optional<QueryToken>(QueryToken{QueryTokenKind::Symbol, "$"});
        }
        const auto end = m_sql.find(*tag, m_at + tag->size());
        if (end == std::string_view::npos) {
            return failed(std::string("A ") + std::string(*tag) + "-quoted text is never closed.");
        }
        m_at = end + tag->size();
        return std::optional<QueryToken>(QueryToken{QueryTokenKind::Literal, {}});
    }

    // A word, or the prefix of quoted text: E'...' (backslash escapes), B'...', X'...', N'...'. U&'...' and
    // U&"..." read as the word U, the symbol & and a quote, which is how they quote.
    Result<std::optional<QueryToken>> word() {
        const auto begin = m_at;
        while (m_at < m_sql.size() && query_word_char(m_sql[m_at])) {
            ++m_at;
        }
        const auto text = m_sql.substr(begin, m_at - begin);
        if (m_at < m_sql.size() && m_sql[m_at] == '\'') {
            // E'...' always takes backslash escapes, while the B, X and N prefixes quote like
            // plain text and so follow the server setting. The prefix word yields no Word token of
            // its own, only the Literal.
            if (iequals(text, "e")) {
                return literal(true);
            }
            if (iequals(text, "b") || iequals(text, "x") || iequals(text, "n")) {
                return literal(m_backslash_quotes);
            }
        }
        // Kept as written; callers compare it with iequals or fold it with ascii_lower.
        return std::optional<QueryToken>(QueryToken{QueryTokenKind::Word, std::string(text)});
    }

    bool starts_with(std::string_view text) const { return m_sql.substr(m_at).starts_with(text); }

    // Block comments nest.
    bool skip_block_comment() {
        int depth = 0;
        while (m_at < m_sql.size()) {
            if (starts_with("/*")) {
                ++depth;
                m_at += 2;
            } else if (starts_with("*/")) {
                m_at += 2;
                if (--depth == 0) {
                    return true;
                }
            } else {
                ++m_at;
            }
        }
        return false;
    }

    // From the opening quote to past the closing one; a doubled quote stays inside.
    bool quoted_text(bool backslash_escapes) {
        // Starts on the opening quote and skips it. With escapes, a backslash and the character
        // after it are skipped together, so \' does not close the text. Two quotes in a row stand
        // for one quote inside the text, so 'it''s' ends only after its last quote.
        ++m_at;
        while (m_at < m_sql.size()) {
            const char c = m_sql[m_at];
            if (backslash_escapes && c == '\\') {
                m_at += 2;
            } else if (c == '\'') {
                if (m_at + 1 < m_sql.size() && m_sql[m_at + 1] == '\'') {
                    m_at += 2;
                } else {
                    ++m_at;
                    return true;
                }
            } else {
                ++m_at;
            }
        }
        return false;
    }

    // Collects the name without its quotes and turns a doubled quote into one, so "a""b" gives
    // a"b. It answers nullopt when no closing quote comes.
    std::optional<std::string> quoted_name() {
        std::string name;
        ++m_at;
        while (m_at < m_sql.size()) {
            const char c = m_sql[m_at++];
            if (c != '"') {
                name += c;
            } else if (m_at < m_sql.size() && m_sql[m_at] == '"') {
                name += '"';
                ++m_at;
            } else {
                return name;
            }
        }
        return std::nullopt;
    }

    // "$$" or "$tag$" at the current position (a tag is a word without "$", not starting with a digit).
    std::optional<std::string_view> dollar_tag() const {
        // The tag body is optional: with none, end stays on the character after the first '$',
        // which gives "$$". A '$' must directly follow the body, or there is no tag. The answer
        // includes both dollars, so it can be searched for as it stands.
        auto end = m_at + 1;
        if (end < m_sql.size() && query_word_start(m_sql[end])) {
            while (end < m_sql.size() && query_word_char(m_sql[end]) && m_sql[end] != '$') {
                ++end;
            }
        }
        if (end < m_sql.size() && m_sql[end] == '$') {
            return m_sql.substr(m_at, end + 1 - m_at);
        }
        return std::nullopt;
    }

    std::string_view m_sql;
    bool m_backslash_quotes;
    // The position of the next unread character; it only ever moves forward.
    std::size_t m_at = 0;
};

// A position past the end answers false, so callers can look one or two tokens ahead without
// checking bounds. Quoted names never match, so "select" in double quotes is not the keyword.
bool query_is_word(const std::vector<QueryToken> &tokens, std::size_t at, std::string_view word) {
    return at < tokens.size() && tokens[at].kind == QueryTokenKind::Word && iequals(tokens[at].text, word);
}

bool query_is_symbol(const std::vector<QueryToken> &tokens, std::size_t at, char symbol) {
    // Symbol tokens are always made with exactly one character, so text[0] is that character.
    return at < tokens.size() && tokens[at].kind == QueryTokenKind::Symbol && tokens[at].text[0] == symbol;
}

// Only ASCII letters change; this names the first word in a message, so that delete is shown as
// DELETE.
std::string query_upper(std::string_view word) {
    std::string out(word);
    for (auto &c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Checks the statements of a token list: the query itself, and each WITH part, recursively.
class QueryShape {
public:
    // Holds a reference to the token list, which must outlive the QueryShape.
    explicit QueryShape(const std::vector<QueryToken> &tokens) : m_tokens(tokens) {}

    // The tokens from `begin` to `end` are one statement: SELECT, or WITH parts and then a SELECT. In a WITH
    // part also VALUES and TABLE, which read as well.
    Outcome statement(std::size_t begin, std::size_t end, bool in_with_part, std::string_view part_name) {
        while (begin < end && query_is_symbol(m_tokens, begin, '(')) {
            ++begin;
        }
        if (query_is_word(m_tokens, begin, "select") ||
            (in_with_part && (query_is_word(m_tokens, begin, "values") || query_is_word(m_tokens, begin, "table")))) {
            return Done{};
        }
        if (query_is_word(m_tokens, begin, "with")) {
            auto main = with_parts(begin + 1, end);
            if (!main) {
                return failed(main.error());
            }
            return statement(*main, end, in_with_part, part_name);
        }
        // The message names the first word in upper case, or says "something else" when the
        // statement is empty or starts with a symbol, quoted name or literal.
        std::string what = begin < end && m_tokens[begin].kind == QueryTokenKind::Word
                               ? query_upper(m_tokens[begin].text)
                               : std::string("something else");
        if (in_with_part) {
            return failed("The WITH part " + std::string(part_name) + " starts with " + what + ". " +
                          std::string(kSourceQueryReadOnly));
        }
        return failed(std::string(kSourceQueryReadOnly) + " This query starts with " + what + ".");
    }

private:
    // The matching ")" of the "(" at `open`.
    Result<std::size_t> closing(std::size_t open, std::size_t end) const {
        // Counts each bracket from `open` on, and the ")" that brings the depth back to 0 is the
        // match. Brackets inside quotes or comments no longer exist as symbols after lexing, so
        // they do not count. It fails when `end` comes first.
        int depth = 0;
        for (auto at = open; at < end; ++at) {
            if (query_is_symbol(m_tokens, at, '(')) {
                ++depth;
            } else if (query_is_symbol(m_tokens, at, ')') && --depth == 0) {
                return at;
            }
        }
        return failed(std::string("The brackets of the query do not match."));
    }

    static Result<std::size_t> unreadable_with() {
        return failed(std::string("The WITH query could not be read: write WITH name AS (SELECT …) SELECT …"));
    }

    // WITH [RECURSIVE] part, part, ...: answers where the main statement starts.
    Result<std::size_t> with_parts(std::size_t at, std::size_t end) {
        // RECURSIVE is optional. Parts are read for as long as each is followed by a comma, and
        // the end of the first part without one is where the main statement starts. A part's error
        // is passed on unchanged.
        if (query_is_word(m_tokens, at, "recursive")) {
            ++at;
        }
        for (;;) {
            auto after = with_part(at, end);
            if (!after || !query_is_symbol(m_tokens, *after, ',')) {
                return after;
            }
            at = *after + 1;
        }
    }

    // name [(columns)] AS [NOT] [MATERIALIZED] (statement) [SEARCH ... SET column | CYCLE ... USING column]:
    // answers where the part ends.
    Result<std::size_t> with_part(std::size_t at, std::size_t end) {
        // A part's name may be a bare word or a quoted name; anything else, including reaching
        // `end`, is refused as not following the WITH form.
        if (at >= end ||
            (m_tokens[at].kind != QueryTokenKind::Word && m_tokens[at].kind != QueryTokenKind::QuotedName)) {
            return unreadable_with();
        }
        const auto name = m_tokens[at].text;
        ++at;
        // An optional column list, as in t(a, b), is skipped up to its matching bracket.
        if (query_is_symbol(m_tokens, at, '(')) {
            auto columns_end = closing(at, end);
            if (!columns_end) {
                return columns_end;
            }
            at = *columns_end + 1;
        }
        if (!query_is_word(m_tokens, at, "as")) {
            return unreadable_with();
        }
        ++at;
        // Skipping each keyword when it is present accepts both AS NOT MATERIALIZED and AS
        // MATERIALIZED.
        at += query_is_word(m_tokens, at, "not") ? 1 : 0;
        at += query_is_word(m_tokens, at, "materialized") ? 1 : 0;
        if (!query_is_symbol(m_tokens, at, '(')) {
            return unreadable_with();
        }
        auto close = closing(at, end);
        if (!close) {
            return close;
        }
        // The body between the brackets is checked as a WITH part, so VALUES and TABLE pass there,
        // and a data-changing first word fails with the part's name.
        if (auto body = statement(at + 1, *close, true, name); !body) {
            return failed(body.error());
        }
        at = *close + 1;
        // SEARCH ... SET col or CYCLE ... USING col may follow the body: tokens are skipped up to
        // the closing keyword, then that keyword and its column. If the keyword is missing or is
        // the last token, at ends past `end` and the part is refused.
        if (query_is_word(m_tokens, at, "search") || query_is_word(m_tokens, at, "cycle")) {
            const auto *last = query_is_word(m_tokens, at, "cycle") ? "using" : "set";
            while (at < end && !query_is_word(m_tokens, at, last)) {
                ++at;
            }
            at += 2; // the keyword and the column it names
            if (at > end) {
                return unreadable_with();
            }
        }
        return at;
    }

    const std::vector<QueryToken> &m_tokens;
};

// Wraps a name in double quotes and doubles any quote inside it, so a"b becomes "a""b".
std::string query_quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// A bare name folds to lower case, as the database folds it; a quoted one stays as written.
std::optional<std::string> query_table_part(const QueryToken &token) {
    // An empty quoted name is refused, so no table query is built from it. Bare names fold with
    // ascii_lower, so MyTable reads the table mytable.
    if (token.kind == QueryTokenKind::QuotedName && !token.text.empty()) {
        return token.text;
    }
    if (token.kind == QueryTokenKind::Word) {
        return ascii_lower(token.text);
    }
    return std::nullopt;
}

// The tokens up to the first ";", which may be followed by nothing but more of them.
Result<std::vector<QueryToken>> source_one_statement(std::vector<QueryToken> tokens) {
    // end is the first semicolon, or the size when there is none. Only more semicolons may follow
    // it: "SELECT 1;;" passes, "SELECT 1; SELECT 2" fails. Text made only of blanks, comments or
    // semicolons leaves no tokens and is refused.
    std::size_t end = 0;
    while (end < tokens.size() && tokens[end].kind != QueryTokenKind::Semicolon) {
        ++end;
    }
    for (auto at = end; at < tokens.size(); ++at) {
        if (tokens[at].kind != QueryTokenKind::Semicolon) {
            return failed(std::string("Only one statement can run: remove what follows the first \";\"."));
        }
    }
    tokens.resize(end);
    if (tokens.empty()) {
        return failed(std::string("Type a table name or a SELECT query."));
    }
    return tokens;
}

// name or schema.name, as a query reading the whole table.
std::optional<SourceQuery> source_table_query(const std::vector<QueryToken> &tokens) {
    // Only one token, or three with a "." in the middle, can be a table name. Text starting with a
    // bare SELECT or WITH is left to the query checks, so a table named select must be typed
    // quoted. Example: public.Orders becomes SELECT * FROM "public"."orders" with table orders.
    if (query_is_word(tokens, 0, "select") || query_is_word(tokens, 0, "with") ||
        !(tokens.size() == 1 || (tokens.size() == 3 && query_is_symbol(tokens, 1, '.')))) {
        return std::nullopt;
    }
    const auto first = query_table_part(tokens[0]);
    if (tokens.size() == 1) {
        return first ? std::optional<SourceQuery>({"SELECT * FROM " + query_quoted_identifier(*first), *first})
                     : std::nullopt;
    }
    const auto second = query_table_part(tokens[2]);
    if (!first || !second) {
        return std::nullopt;
    }
    return SourceQuery{"SELECT * FROM " + query_quoted_identifier(*first) + "." + query_quoted_identifier(*second),
                       *second};
}

// The clauses of a SELECT that write or lock.
Outcome source_without_writing_clauses(const std::vector<QueryToken> &tokens) {
    // Scans every token, WITH parts included; after lexing these words cannot hide in quotes or
    // comments. A bare INTO anywhere is refused, and so is FOR followed by UPDATE, SHARE, NO (FOR
    // NO KEY UPDATE) or KEY (FOR KEY SHARE). A column or alias named into must therefore be quoted
    // to pass.
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        if (query_is_word(tokens, at, "into")) {
            return failed(std::string("SELECT … INTO writes a new table. ") + std::string(kSourceQueryReadOnly));
        }
        if (query_is_word(tokens, at, "for") &&
            (query_is_word(tokens, at + 1, "update") || query_is_word(tokens, at + 1, "share") ||
             query_is_word(tokens, at + 1, "no") || query_is_word(tokens, at + 1, "key"))) {
            return failed(std::string("FOR UPDATE and FOR SHARE lock rows. ") + std::string(kSourceQueryReadOnly));
        }
    }
    return Done{};
}

// The table-name form is tried first, because a bare name has no SELECT and would fail the shape
// check; the scan for writing clauses runs only on queries. A query is answered with the typed
// text unchanged and an empty table.
Result<SourceQuery> read_source_query_as(std::string_view typed, bool backslash_quotes) {
    auto lexed = QueryLexer(typed, backslash_quotes).tokens();
    if (!lexed) {
        return failed(lexed.error());
    }
    const auto tokens = source_one_statement(std::move(*lexed));
    if (!tokens) {
        return failed(tokens.error());
    }
    if (auto table = source_table_query(*tokens)) {
        return std::move(*table);
    }
    if (auto shape = QueryShape(*tokens).statement(0, tokens->size(), false, {}); !shape) {
        return failed(shape.error());
    }
    if (auto clauses = source_without_writing_clauses(*tokens); !clauses) {
        return failed(clauses.error());
    }
    return SourceQuery{std::string(typed), {}};
}

} // namespace

// The standard reading comes first, and its failure is answered directly. Only a text holding a
// backslash can read differently with escapes, so only then is it read again, and a failure of
// that reading is answered. When both pass, the standard reading's result is answered.
Result<SourceQuery> read_only_source_query(std::string_view typed) {
    auto standard = read_source_query_as(typed, false);
    if (!standard) {
        return standard;
    }
    if (typed.find('\\') != std::string_view::npos) {
        if (auto escaped = read_source_query_as(typed, true); !escaped) {
            return escaped;
        }
    }
    return standard;
}

} // namespace vantlock::api::foundry
