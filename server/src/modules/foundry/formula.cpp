/*
 * Turns a calculated column's saved expression blocks into SQL in three stages. read_blocks
 * tokenises the JSON blocks, and Parser builds a FormulaNode tree by recursive descent while
 * recording which calculated columns it reads. Typer then gives each node a kind, settling Input
 * boxes from the values around them, and refuses mismatched operands. emit_formula walks the
 * checked tree with Emitter, writing SQL over the table alias t and binding literals as numbered
 * parameters. plan_formulas reads every calculated column, sorts them into layers so each comes
 * after the columns it reads, and reports cycles. Refusals travel as a private exception and
 * become failed Results in read_formula and emit_formula only.
 */
#include "modules/foundry/formula.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/rollup_query.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace vantlock::api::foundry {

namespace {

// Checked before any block is read, so a huge array is refused without being tokenised.
constexpr std::size_t kMaxBlocks = 1000;
// Counted by Nested guards on parentheses, function calls, IF and unary minus; it bounds how deep
// the parser can recurse.
constexpr std::size_t kMaxDepth = 64;
// Counted in code points with utf8_length, not in bytes.
constexpr std::size_t kMaxInputChars = 1000;
// short_label keeps 39 code points and adds "…", so a cut label is exactly 40.
constexpr std::size_t kLabelChars = 40;
// The largest size_t serves as "no upper bound": for CONCAT the check count > max_args can never
// be true.
constexpr std::size_t kManyArguments = static_cast<std::size_t>(-1);

enum class TokenType { Column, Operator, Function, Open, Close, Comma, Input, If, Then, Else, And, Or, Today, Rollup };

// One saved block after reading; `value` keeps the raw JSON for later steps, such as a column's
// data_type or a rollup's spec.
struct Token {
    TokenType type;
    std::size_t block; // 1-based
    std::string text;  // operator, function name, input text
    std::string label; // how a message names the block
    nlohmann::json value;
};

// Argument counts that Parser::call checks once the closing parenthesis is read.
struct FunctionSpec {
    std::string_view name;
    std::size_t min_args;
    std::size_t max_args;
};

// Names are matched after function_token upper-cases and trims them, so "left" and " Left " both
// find LEFT.
constexpr std::array kFunctions = {
    FunctionSpec{"LEFT", 2, 2},      FunctionSpec{"RIGHT", 2, 2},
    FunctionSpec{"SUBSTR", 3, 3},    FunctionSpec{"CONCAT", 2, kManyArguments},
    FunctionSpec{"SUM", 1, 1},       FunctionSpec{"AVG", 1, 1},
    FunctionSpec{"COUNT", 1, 1},     FunctionSpec{"MIN", 1, 1},
    FunctionSpec{"MAX", 1, 1},       FunctionSpec{"ROUND", 2, 2},
    FunctionSpec{"TRIM", 1, 1},      FunctionSpec{"UPPER", 1, 1},
    FunctionSpec{"LOWER", 1, 1},     FunctionSpec{"DATA-LABEL", 2, 2},
    FunctionSpec{"SUMMARIZE", 1, 1},
};

// "==" and "<>" never reach this list: operator_token rewrites them to "=" and "!=" first.
constexpr std::array<std::string_view, 10> kOperators = {"+", "-", "*", "/", ">", "<", "=", ">=", "<=", "!="};
constexpr std::array<std::string_view, 6> kComparisons = {"=", "!=", "<", ">", "<=", ">="};

const FunctionSpec *find_function(std::string_view name) {
    const auto *found =
        std::find_if(kFunctions.begin(), kFunctions.end(), [&](const auto &f) { return f.name == name; });
    return found == kFunctions.end() ? nullptr : found;
}

// A linear search, which is enough for lists of at most ten entries.
template <std::size_t N> bool one_of(const std::array<std::string_view, N> &set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// These five run over all the entity's records; Typer refuses one inside another, and Emitter
// writes them as window functions.
bool is_aggregate(std::string_view name) {
    return name == "SUM" || name == "AVG" || name == "COUNT" || name == "MIN" || name == "MAX";
}

// Each byte passes through unsigned char so that bytes above 127 never reach toupper as negative
// values.
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// A name cut to a length a message can carry.
std::string short_label(std::string_view text) {
    // Counts code points and not bytes, so a multibyte character is never split: a 50-character
    // name becomes its first 39 characters plus "…".
    auto points = code_points(one_line(text));
    if (points.size() > kLabelChars) {
        points.resize(kLabelChars - 1);
        return utf8_of(points) + "…";
    }
    return utf8_of(points);
}

// Plain decimal numbers, with an optional exponent small enough for the database's numeric type.
bool numeric_text(std::string_view text) {
    text = trim(text);
    // Accepts "12", "-3.", ".5" and "1e10" after trimming, and refuses "1,000", "abc" and
    // "1e12345", whose exponent has more than four digits.
    static const std::regex number(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d{1,4})?)");
    return std::regex_match(text.begin(), text.end(), number);
}

// A calendar date written YYYY-MM-DD (the one form an Input box compares with dates in).
bool date_text(std::string_view text) {
    text = trim(text);
    // The regex only fixes the shape; the month length and leap rule are checked below.
    static const std::regex date(R"((\d{4})-(\d{2})-(\d{2}))");
    std::match_results<std::string_view::const_iterator> parts;
    if (!std::regex_match(text.begin(), text.end(), parts, date)) {
        return false;
    }
    const int year = std::stoi(parts[1].str());
    const int month = std::stoi(parts[2].str());
    const int day = std::stoi(parts[3].str());
    // Year 0000 and month or day 00 are refused; the month length is checked next.
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    // 1900-02-29 is refused because 1900 is divisible by 100 but not by 400, and 2000-02-29
    // passes.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = month == 2 ? (leap ? 29 : 28) : month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
    return day <= days;
}

// The phrase messages use for a kind; Any is "a value".
std::string kind_words(FormulaKind kind) {
    switch (kind) {
    case FormulaKind::Number:
        return "a number";
    case FormulaKind::Text:
        return "text";
    case FormulaKind::Date:
        return "a date";
    case FormulaKind::Condition:
        return "a condition (true or false)";
    case FormulaKind::Any:
        break;
    }
    return "a value";
}

// A refusal while reading a formula; caught where the reading starts and answered as a failed Result.
struct Refusal {
    std::string message;
};

// Messages read like `Block 3 "ARR": is not an operator.`, naming the 1-based block and its label.
[[noreturn]] void refuse(std::size_t block, std::string_view label, std::string_view why) {
    throw Refusal{"Block " + std::to_string(block) + " \"" + std::string(label) + "\": " + std::string(why)};
}

[[noreturn]] void refuse(const Token &token, std::string_view why) {
    refuse(token.block, token.label, why);
}

[[noreturn]] void refuse(const FormulaNode &node, std::string_view why) {
    refuse(node.block, node.label, why);
}

// A missing, non-string or blank value falls back; a value that is used comes back untrimmed.
std::string string_or(const nlohmann::json &object, std::string_view key, std::string fallback) {
    const auto found = object.is_object() ? object.find(key) : object.end();
    if (found != object.end() && found->is_string() && !trim(found->get<std::string>()).empty()) {
        return found->get<std::string>();
    }
    return fallback;
}

// The blocks that are their own word: parentheses, commas, the keywords and today's date.
const std::map<std::string, TokenType, std::less<>> kWordBlocks = {
    {"OPEN_PARENTHESIS", TokenType::Open},
    {"CLOSE_PARENTHESIS", TokenType::Close},
    {"COMMA", TokenType::Comma},
    {"IF", TokenType::If},
    {"THEN", TokenType::Then},
    {"ELSE", TokenType::Else},
    {"AND", TokenType::And},
    {"OR", TokenType::Or},
    {"SYSTEM_DATE", TokenType::Today},
};

std::string word_of(TokenType type, std::string_view block_type) {
    switch (type) {
    case TokenType::Open:
        return "(";
    case TokenType::Close:
        return ")";
    case TokenType::Comma:
        return ",";
    default:
        return std::string(block_type);
    }
}

// A column block must have a name; the label prefers the display name, cut for messages.
Token column_token(const nlohmann::json &value, std::size_t position) {
    const auto name = string_or(value, "name", "");
    if (name.empty()) {
        throw Refusal{"Block " + std::to_string(position) + " is a column without a name."};
    }
    return {TokenType::Column, position, name, short_label(string_or(value, "display_name", name)), value};
}

// Older definitions kept parentheses as operators; they read as parentheses.
Token operator_token(const nlohmann::json &value, std::size_t position) {
    // Blanks around the operator are ignored, and a value that is not a string reads as "", which
    // is then refused.
    const auto text = value.is_string() ? std::string(trim(value.get<std::string>())) : std::string();
    if (text == "(" || text == ")") {
        return {text == "(" ? TokenType::Open : TokenType::Close, position, text, text, value};
    }
    // "==" is read as "=" and "<>" as "!="; the label keeps what was saved.
    Token token{TokenType::Operator, position,
                text == "=="   ? "="
                : text == "<>" ? "!="
                               : text,
                short_label(text), value};
    if (!one_of(kOperators, token.text)) {
        refuse(token, "is not an operator.");
    }
    return token;
}

Token function_token(const nlohmann::json &value, std::size_t position) {
    const auto raw = value.is_string() ? value.get<std::string>() : std::string();
    const auto name = upper(trim(raw));
    Token token{TokenType::Function, position, name, short_label(name), value};
    if (find_function(name) == nullptr) {
        refuse(token, "there is no such function.");
    }
    return token;
}

// What was typed into an Input box, as typed; a number may arrive as a JSON number.
Token input_token(const nlohmann::json &value, std::size_t position) {
    const auto at = "Block " + std::to_string(position);
    if (!value.is_number() && !value.is_string()) {
        throw Refusal{at + " is an Input box without a value: give it one."};
    }
    const auto text = value.is_number() ? value.dump() : value.get<std::string>();
    if (text.empty()) {
        throw Refusal{at + " is an empty Input box: give it a value."};
    }
    Token token{TokenType::Input, position, text, short_label(text), value};
    if (utf8_length(text) > kMaxInputChars) {
        refuse(token, "an Input box holds at most " + std::to_string(kMaxInputChars) + " characters.");
    }
    return token;
}

// A rollup token carries no text: the agg, column and path stay in `value` for the parser and
// FormulaLinks to read.
Token rollup_token(const nlohmann::json &value, std::size_t position) {
    Token token{TokenType::Rollup, position, "", short_label(string_or(value, "label", "ROLLUP")), value};
    const auto agg = upper(string_or(value, "agg", ""));
    if (agg.empty() || string_or(value, "column", "").empty() || !value.contains("path") || !value["path"].is_array()) {
        refuse(token, "the rollup is incomplete: pick it again in the rollup picker.");
    }
    if (!one_of(kRollupAggregations, agg)) {
        refuse(token, "\"" + short_label(agg) + "\" is not an aggregation.");
    }
    return token;
}

// Word blocks are looked up first, then each typed block; any other type, including a blank
// placeholder, is refused with its position.
Token read_block(const nlohmann::json &block, std::size_t position) {
    if (!block.is_object() || !block.contains("type") || !block["type"].is_string()) {
        throw Refusal{"Block " + std::to_string(position) + " is not a formula block."};
    }
    const auto type = block["type"].get<std::string>();
    // A block without a value gets JSON null, which the typed readers refuse or treat as empty.
    const auto value = block.value("value", nlohmann::json());
    if (const auto word = kWordBlocks.find(type); word != kWordBlocks.end()) {
        const auto text = word_of(word->second, type);
        return {word->second, position, text, text, value};
    }
    if (type == "COLUMN_ITEM") {
        return column_token(value, position);
    }
    if (type == "OPERATOR") {
        return operator_token(value, position);
    }
    if (type == "FUNCTION") {
        return function_token(value, position);
    }
    if (type == "INPUT") {
        return input_token(value, position);
    }
    if (type == "ROLLUP") {
        return rollup_token(value, position);
    }
    throw Refusal{"Block " + std::to_string(position) + " is an empty placeholder or an unknown block (\"" +
                  short_label(type) + "\"): fill it or remove it."};
}

// The saved blocks as tokens.
std::vector<Token> read_blocks(const nlohmann::json &blocks) {
    // A missing, non-array or empty list gives the same message.
    if (!blocks.is_array() || blocks.empty()) {
        throw Refusal{"The formula is empty: build it from at least one column."};
    }
    if (blocks.size() > kMaxBlocks) {
        throw Refusal{"The formula has more than " + std::to_string(kMaxBlocks) + " blocks."};
    }
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        tokens.push_back(read_block(blocks[i], i + 1));
    }
    return tokens;
}

// The tokens that can begin a value; a stray one of these means an operator is missing, which is
// the message parse errors choose when they see one.
bool starts_value(TokenType type) {
    switch (type) {
    case TokenType::Column:
    case TokenType::Input:
    case TokenType::Function:
    case TokenType::Open:
    case TokenType::If:
    case TokenType::Today:
    case TokenType::Rollup:
        return true;
    default:
        return false;
    }
}

// Recursive descent over the tokens, loosest binding first: OR, AND, comparisons, + -, * /, unary minus, and
// the values (columns, inputs, parentheses, functions, IF … THEN … ELSE, rollups).
class Parser {
public:
    // `m_self` is the position of the column being defined, so it can't read itself. Tokens and
    // columns are held by reference and must outlive the parser.
    Parser(const std::vector<Token> &tokens, const std::vector<ColumnSpec> &columns, std::size_t self)
        : m_tokens(tokens), m_columns(columns), m_self(self) {}

    // After the outermost expression, any token still left can't follow a complete value and is
    // refused.
    FormulaNode parse() {
        auto root = parse_or();
        if (m_at < m_tokens.size()) {
            leftover(m_tokens[m_at]);
        }
        return root;
    }

    // Each calculated column the formula reads, once, with the block that first named it;
    // plan_formulas orders the columns by these.
    const std::vector<std::pair<std::size_t, std::size_t>> &reads() const { return m_reads; }

private:
    const Token *peek() const { return m_at < m_tokens.size() ? &m_tokens[m_at] : nullptr; }
    // There is no bounds check: every caller has seen a token with peek() first.
    const Token &next() { return m_tokens[m_at++]; }
    bool peek_is(TokenType type) const { return peek() != nullptr && peek()->type == type; }
    bool peek_operator(std::initializer_list<std::string_view> ops) const {
        return peek_is(TokenType::Operator) && std::find(ops.begin(), ops.end(), peek()->text) != ops.end();
    }

    // A token that cannot follow a complete value where it stands.
    [[noreturn]] static void leftover(const Token &token) {
        if (starts_value(token.type)) {
            refuse(token, "an operator is missing before it.");
        }
        if (token.type == TokenType::Close) {
            refuse(token, "no parenthesis is open here.");
        }
        if (token.type == TokenType::Comma) {
            refuse(token, "commas only separate the arguments of a function.");
        }
        if (token.type == TokenType::Then || token.type == TokenType::Else) {
            refuse(token, "there is no IF before it.");
        }
        refuse(token, "it can't stand here.");
    }

    // A scope guard on the depth counter: the destructor undoes the increment as a refusal
    // unwinds, and the deleted copies and moves keep it to exactly one decrement.
    struct Nested {
        explicit Nested(std::size_t &depth) : m_depth(depth) {
            if (++m_depth > kMaxDepth) {
                throw Refusal{"The formula nests too deeply (at most " + std::to_string(kMaxDepth) + " levels)."};
            }
        }
        Nested(const Nested &) = delete;
        Nested &operator=(const Nested &) = delete;
        Nested(Nested &&) = delete;
        Nested &operator=(Nested &&) = delete;
        ~Nested() { --m_depth; }
        std::size_t &m_depth;
    };

    // A binary node takes the operator token's block and label, so errors about the pair point at
    // the operator.
    static FormulaNode combine(FormulaNode::Op op, const Token &token, FormulaNode left, FormulaNode right) {
        FormulaNode node;
        node.op = op;
        node.block = token.block;
        node.text = token.text;
        node.label = token.label;
        node.args.push_back(std::move(left));
        node.args.push_back(std::move(right));
        return node;
    }

    // The loop makes OR left-associative: a OR b OR c reads as (a OR b) OR c. AND binds tighter,
    // so a OR b AND c reads as a OR (b AND c).
    FormulaNode parse_or() {
        auto left = parse_and();
        while (peek_is(TokenType::Or)) {
            const auto &token = next();
            left = combine(FormulaNode::Op::Or, token, std::move(left), parse_and());
        }
        return left;
    }

    FormulaNode parse_and() {
        auto left = parse_compare();
        while (peek_is(TokenType::And)) {
            const auto &token = next();
            left = combine(FormulaNode::Op::And, token, std::move(left), parse_compare());
        }
        return left;
    }

    // Comparisons don't chain: a < b < c is refused at the second "<" instead of being read as a
    // comparison of a condition.
    FormulaNode parse_compare() {
        auto left = parse_additive();
        if (peek_is(TokenType::Operator) && one_of(kComparisons, peek()->text)) {
            const auto &token = next();
            left = combine(FormulaNode::Op::Compare, token, std::move(left), parse_additive());
            if (peek_is(TokenType::Operator) && one_of(kComparisons, peek()->text)) {
                refuse(*peek(), "a comparison can't follow another; join them with AND or OR.");
            }
        }
        return left;
    }

    // The loop keeps + and - left-associative: 10 - 3 - 2 reads as (10 - 3) - 2 = 5, not 10 - (3 -
    // 2) = 9.
    FormulaNode parse_additive() {
        auto left = parse_multiplicative();
        while (peek_operator({"+", "-"})) {
            const auto &token = next();
            left = combine(FormulaNode::Op::Arithmetic, token, std::move(left), parse_multiplicative());
        }
        return left;
    }

    FormulaNode parse_multiplicative() {
        auto left = parse_unary();
        while (peek_operator({"*", "/"})) {
            const auto &token = next();
            left = combine(FormulaNode::Op::Arithmetic, token, std::move(left), parse_unary());
        }
        return left;
    }

    // Unary minus binds tighter than * and /, so -a * b is (-a) * b, and "- - a" nests two Negate
    // nodes, each counted against the depth limit.
    FormulaNode parse_unary() {
        if (peek_operator({"-"})) {
            const Nested nested(m_depth);
            const auto &token = next();
            FormulaNode node;
            node.op = FormulaNode::Op::Negate;
            node.block = token.block;
            node.text = "-";
            node.label = token.label;
            node.args.push_back(parse_unary());
            return node;
        }
        return parse_value();
    }

    static FormulaNode leaf(FormulaNode::Op op, const Token &token, FormulaKind kind) {
        FormulaNode node;
        node.op = op;
        node.block = token.block;
        node.kind = kind;
        node.text = token.text;
        node.label = token.label;
        node.value = token.value;
        return node;
    }

    // When the value is missing, the counters decide the message: ")" with no open parenthesis is
    // "no parenthesis is open here.", while inside one it means the value before it is missing.
    FormulaNode parse_value() {
        const auto *token = peek();
        if (token == nullptr) {
            // m_tokens is never empty here, because read_blocks refuses an empty formula.
            const auto &last = m_tokens.back();
            throw Refusal{"The formula ends where a value is expected (after block " + std::to_string(last.block) +
                          " \"" + last.label + "\")."};
        }
        next();
        switch (token->type) {
        case TokenType::Column:
            return column(*token);
        case TokenType::Input:
            return leaf(FormulaNode::Op::Literal, *token, FormulaKind::Any);
        case TokenType::Today:
            return leaf(FormulaNode::Op::Today, *token, FormulaKind::Date);
        case TokenType::Rollup: {
            // rollup_token has already checked that agg is a non-blank string. SUM, AVG and COUNT
            // always give numbers; for the other aggregations the kind depends on the rolled-up
            // column, so it stays Any.
            const auto agg = upper(token->value["agg"].get<std::string>());
            const bool numeric = agg == "SUM" || agg == "AVG" || agg == "COUNT";
            return leaf(FormulaNode::Op::Rollup, *token, numeric ? FormulaKind::Number : FormulaKind::Any);
        }
        case TokenType::Open:
            return parenthesis(*token);
        case TokenType::Function:
            return call(*token);
        case TokenType::If:
            return condition(*token);
        case TokenType::Close:
            refuse(*token, m_open == 0 ? "no parenthesis is open here." : "a value is missing before it.");
        case TokenType::Comma:
            refuse(*token, m_calls == 0 ? "commas only separate the arguments of a function."
                                        : "a value is missing before it.");
        case TokenType::Then:
        case TokenType::Else:
            refuse(*token, m_ifs == 0 ? "there is no IF before it." : "a value is missing before it.");
        // A binary operator, AND or OR where a value should begin, as in "* a" or "a AND OR b",
        // falls through to the general message below.
        case TokenType::Operator:
        case TokenType::And:
        case TokenType::Or:
            break;
        }
        refuse(*token, "a value is missing before it.");
    }

    // A column of the entity by its name (else by its display name); a dotted name not found there is a
    // column of a linked entity, found when the SQL is made.
    FormulaNode column(const Token &token) {
        const auto &name = token.text;
        auto found = std::find_if(m_columns.begin(), m_columns.end(), [&](const auto &c) { return c.name == name; });
        if (found == m_columns.end()) {
            found = std::find_if(m_columns.begin(), m_columns.end(),
                                 [&](const auto &c) { return iequals(trim(c.display_name), trim(name)); });
        }
        if (found == m_columns.end()) {
            // A dotted name such as "account.region" becomes a LinkedColumn typed by its saved
            // data_type, STRING when none was saved; whether the link exists is only checked when
            // SQL is made.
            if (name.find('.') == std::string::npos) {
                refuse(token, "there is no column \"" + short_label(name) + "\" in this entity.");
            }
            const auto type = token.value.value("data_type", nlohmann::json());
            return leaf(FormulaNode::Op::LinkedColumn, token,
                        kind_of_column(type.is_string() ? upper(type.get<std::string>()) : "STRING"));
        }
        const auto position = static_cast<std::size_t>(found - m_columns.begin());
        if (position == m_self) {
            refuse(token, "a formula can't read its own column.");
        }
        // Only calculated columns are recorded, each once with its first block, since only they
        // need computing first.
        if (found->is_calculated_field &&
            std::none_of(m_reads.begin(), m_reads.end(), [&](const auto &read) { return read.first == position; })) {
            m_reads.emplace_back(position, token.block);
        }
        auto node = leaf(FormulaNode::Op::Column, token, kind_of_column(found->data_type));
        node.column = position;
        return node;
    }

    // No node is made for the parentheses themselves: the inner expression is answered as it is,
    // and the grouping lives in the shape of the tree.
    FormulaNode parenthesis(const Token &open) {
        const Nested nested(m_depth);
        ++m_open;
        auto inner = parse_or();
        const auto *token = peek();
        if (token == nullptr) {
            refuse(open, "this parenthesis is never closed.");
        }
        if (token->type == TokenType::Close) {
            next();
            --m_open;
            return inner;
        }
        if (starts_value(token->type)) {
            refuse(*token, "an operator is missing before it.");
        }
        if (token->type == TokenType::Comma) {
            refuse(*token, "commas only separate the arguments of a function.");
        }
        // Past the checks above, the leftover token here is a THEN or ELSE. In "IF (a > 1 THEN …"
        // the fault reported is the unclosed parenthesis rather than the THEN.
        if (m_ifs > 0) { // the THEN or ELSE of an IF outside the parenthesis
            refuse(open, "this parenthesis is never closed.");
        }
        leftover(*token);
    }

    // The function name must be followed at once by "(". m_open and m_calls count the open
    // argument list so a stray comma or ")" inside it gets the right message.
    FormulaNode call(const Token &name) {
        const Nested nested(m_depth);
        if (!peek_is(TokenType::Open)) {
            refuse(name, "its arguments must follow in parentheses.");
        }
        next();
        ++m_open;
        ++m_calls;
        auto node = leaf(FormulaNode::Op::Call, name, FormulaKind::Any);
        node.args = arguments(name);
        --m_open;
        --m_calls;
        // The spec always exists, since function_token refused unknown names.
        const auto *spec = find_function(name.text);
        const auto count = node.args.size();
        if (count < spec->min_args || count > spec->max_args) {
            // The message reads "takes 2 arguments, not 3." or, for CONCAT, "takes 2 or more
            // arguments, not 1.".
            const auto wanted = spec->max_args == kManyArguments ? std::to_string(spec->min_args) + " or more arguments"
                                : spec->min_args == 1            ? std::string("1 argument")
                                                                 : std::to_string(spec->min_args) + " arguments";
            refuse(name, "takes " + wanted + ", not " + std::to_string(count) + ".");
        }
        return node;
    }

    // The arguments of a function, up to and with its closing parenthesis.
    std::vector<FormulaNode> arguments(const Token &name) {
        std::vector<FormulaNode> args;
        if (peek_is(TokenType::Close)) {
            next();
            return args;
        }
        for (;;) {
            args.push_back(parse_or());
            const auto *token = peek();
            if (token == nullptr) {
                refuse(name, "its parenthesis is never closed.");
            }
            next();
            if (token->type == TokenType::Close) {
                return args;
            }
            if (token->type == TokenType::Comma) {
                continue;
            }
            if (starts_value(token->type)) {
                refuse(*token, "an operator or a comma is missing before it.");
            }
            // In "IF LEFT(a, 1 THEN …" the fault reported is the function's unclosed parenthesis.
            if ((token->type == TokenType::Then || token->type == TokenType::Else) && m_ifs > 0) {
                refuse(name, "its parenthesis is never closed.");
            }
            leftover(*token);
        }
    }

    // IF condition THEN value ELSE value; ELSE is required, so every record gets a value of one kind.
    FormulaNode condition(const Token &keyword) {
        const Nested nested(m_depth);
        ++m_ifs;
        auto node = leaf(FormulaNode::Op::If, keyword, FormulaKind::Any);
        node.args.push_back(parse_or());
        expect_keyword(keyword, TokenType::Then, "THEN");
        node.args.push_back(parse_or());
        node.else_block = expect_keyword(keyword, TokenType::Else, "ELSE");
        node.args.push_back(parse_or());
        --m_ifs;
        return node;
    }

    // Answers the block of the keyword it found; otherwise it refuses, preferring a more precise
    // message about the token that stands where the keyword should be.
    std::size_t expect_keyword(const Token &keyword, TokenType type, std::string_view word) {
        const auto *token = peek();
        if (token != nullptr && token->type == type) {
            next();
            return token->block;
        }
        if (token != nullptr && starts_value(token->type)) {
            refuse(*token, "an operator is missing before it.");
        }
        if (token != nullptr && token->type == TokenType::Close && m_open == 0) {
            refuse(*token, "no parenthesis is open here.");
        }
        if (token != nullptr && token->type == TokenType::Comma && m_calls == 0) {
            refuse(*token, "commas only separate the arguments of a function.");
        }
        refuse(keyword, std::string(word) + " is missing.");
    }

    const std::vector<Token> &m_tokens;
    const std::vector<ColumnSpec> &m_columns;
    std::size_t m_self;
    std::size_t m_at = 0;
    std::size_t m_depth = 0;
    std::size_t m_open = 0;  // parentheses open around the token being read (a function's included)
    std::size_t m_calls = 0; // function argument lists open
    std::size_t m_ifs = 0;   // IFs waiting for their THEN or ELSE
    // Pairs of column position and first block, filled by column(); a linear search keeps them
    // unique.
    std::vector<std::pair<std::size_t, std::size_t>> m_reads;
};

// How a message names an operand.
std::string describe(const FormulaNode &node) {
    switch (node.op) {
    case FormulaNode::Op::Column:
    case FormulaNode::Op::LinkedColumn:
    case FormulaNode::Op::Rollup:
    case FormulaNode::Op::Literal:
    case FormulaNode::Op::Today:
        return "\"" + node.label + "\"";
    case FormulaNode::Op::Call:
        return node.text + "(…)";
    default:
        return "the value at block " + std::to_string(node.block);
    }
}

// Only number or text: "42" is a number, while "abc" and even "2024-01-31" are text until a date
// context settles them.
FormulaKind natural_kind(const FormulaNode &literal) {
    return numeric_text(literal.text) ? FormulaKind::Number : FormulaKind::Text;
}

// Gives every node its kind, settling what an Input box means from where it stands, and refuses operands of
// the wrong kind.
class Typer {
public:
    // Works bottom-up from each parent: leaves already carry their kind, and a Literal stays Any
    // until the node above settles it. The five leaf types are returned at once.
    void type(FormulaNode &node) {
        switch (node.op) {
        case FormulaNode::Op::Column:
        case FormulaNode::Op::LinkedColumn:
        case FormulaNode::Op::Rollup:
        case FormulaNode::Op::Today:
        case FormulaNode::Op::Literal:
            return;
        case FormulaNode::Op::Negate:
            number_operand(node, node.args[0], "only numbers can be negated.");
            node.kind = FormulaKind::Number;
            return;
        case FormulaNode::Op::Arithmetic:
            arithmetic(node);
            return;
        case FormulaNode::Op::Compare:
            compare(node);
            return;
        // A literal on either side stays Any and is refused, so typing "true" into a box can't
        // serve as a condition.
        case FormulaNode::Op::And:
        case FormulaNode::Op::Or:
            for (auto &side : node.args) {
                type(side);
                if (side.kind != FormulaKind::Condition) {
                    refuse(node, "both sides must be conditions (such as [ARR] > 100).");
                }
            }
            node.kind = FormulaKind::Condition;
            return;
        case FormulaNode::Op::If:
            choice(node);
            return;
        case FormulaNode::Op::Call:
            call(node);
            return;
        }
    }

    // An Input box becomes a value of `kind`, if what was typed can be one.
    static void settle(FormulaNode &literal, FormulaKind kind) {
        if (kind == FormulaKind::Any) {
            kind = natural_kind(literal);
        }
        if (kind == FormulaKind::Number && !numeric_text(literal.text)) {
            refuse(literal, "needs a number here.");
        }
        if (kind == FormulaKind::Date && !date_text(literal.text)) {
            refuse(literal, "needs a date here, written YYYY-MM-DD.");
        }
        if (kind == FormulaKind::Condition) {
            refuse(literal, "needs a condition here (such as [ARR] > 100).");
        }
        literal.kind = kind;
    }

    // Settles the literal of a pair from the other side; answers the kinds both sides end with.
    static void settle_pair(FormulaNode &a, FormulaNode &b) {
        const bool la = a.op == FormulaNode::Op::Literal;
        const bool lb = b.op == FormulaNode::Op::Literal;
        if (la && lb) {
            const auto kind = natural_kind(a) == natural_kind(b) ? natural_kind(a) : FormulaKind::Text;
            settle(a, kind);
            settle(b, kind);
        } else if (la) {
            settle(a, b.kind);
        } else if (lb) {
            settle(b, a.kind);
        }
    }

private:
    // Every kind is accepted because Emitter writes any value as text; only a literal needs
    // settling.
    void text_operand(FormulaNode &arg) {
        type(arg);
        if (arg.op == FormulaNode::Op::Literal) {
            settle(arg, FormulaKind::Text);
        }
    }

    // Any passes here, such as a MIN rollup, because Emitter casts it to numeric.
    void number_operand(const FormulaNode &at, FormulaNode &arg, std::string_view why) {
        type(arg);
        if (arg.op == FormulaNode::Op::Literal) {
            settle(arg, FormulaKind::Number);
        }
        if (arg.kind != FormulaKind::Number && arg.kind != FormulaKind::Any) {
            refuse(at, describe(arg) + " is " + kind_words(arg.kind) + "; " + std::string(why));
        }
    }

    // Both sides are typed before either is settled, so each literal can look at the kind of the
    // side it is paired with.
    void arithmetic(FormulaNode &node) {
        auto &a = node.args[0];
        auto &b = node.args[1];
        type(a);
        type(b);
        const auto &op = node.text;
        // A date typed into a box is a date only where a date is subtracted from it or it from a date.
        const auto literal_kind = [&](const FormulaNode &literal, const FormulaNode &other) {
            // With [Due] a date, [Due] - "2024-01-31" settles the box as a date and counts days,
            // and [Due] + "30" settles it as a number. [Due] + "2024-01-31" is refused, because
            // with + the box must be a number.
            return other.kind == FormulaKind::Date && op == "-" && !numeric_text(literal.text) &&
                           date_text(literal.text)
                       ? FormulaKind::Date
                       : FormulaKind::Number;
        };
        if (a.op == FormulaNode::Op::Literal) {
            // Two literals are always numbers here, so "3" + "4" adds and "a" + "b" is refused as
            // needing a number.
            settle(a, b.op == FormulaNode::Op::Literal ? FormulaKind::Number : literal_kind(a, b));
        }
        if (b.op == FormulaNode::Op::Literal) {
            settle(b, literal_kind(b, a));
        }
        for (const auto *side : {&a, &b}) {
            if (side->kind == FormulaKind::Text) {
                refuse(node, describe(*side) + " is text, and arithmetic needs numbers (CONCAT joins text).");
            }
            if (side->kind == FormulaKind::Condition) {
                refuse(node, describe(*side) + " is a condition (true or false), and arithmetic needs numbers.");
            }
        }
        const bool date_a = a.kind == FormulaKind::Date;
        const bool date_b = b.kind == FormulaKind::Date;
        // Any on either side counts as a number here and is cast when emitted.
        if (!date_a && !date_b) {
            node.kind = FormulaKind::Number;
            return;
        }
        if (op == "*" || op == "/") {
            refuse(node, "dates can only be added to or subtracted from.");
        }
        if (op == "+" && date_a && date_b) {
            refuse(node, "two dates can't be added; subtract them to count the days between.");
        }
        // Reached only with b a date: "5 - [Due]" is refused, while "5 + [Due]" moves the date.
        if (op == "-" && !date_a) {
            refuse(node, "a date can't be subtracted from a number.");
        }
        // date - date counts days; date ± number moves by days.
        node.kind = date_a && date_b ? FormulaKind::Number : FormulaKind::Date;
    }

    // Operands of any kind but Condition can be compared as long as the kinds match; Any matches
    // everything, and Emitter casts it to the other side's kind.
    void compare(FormulaNode &node) {
        auto &a = node.args[0];
        auto &b = node.args[1];
        type(a);
        type(b);
        for (const auto *side : {&a, &b}) {
            if (side->kind == FormulaKind::Condition) {
                refuse(node, "conditions can't be compared; join them with AND or OR.");
            }
        }
        settle_pair(a, b);
        if (a.kind != b.kind && a.kind != FormulaKind::Any && b.kind != FormulaKind::Any) {
            refuse(node, "compares " + kind_words(a.kind) + " (" + describe(a) + ") with " + kind_words(b.kind) + " (" +
                             describe(b) + "); compare like with like.");
        }
        node.kind = FormulaKind::Condition;
    }

    // The test must be a condition; the two branches must agree in kind, and the IF takes that
    // kind.
    void choice(FormulaNode &node) {
        auto &test = node.args[0];
        type(test);
        if (test.kind != FormulaKind::Condition) {
            refuse(node, "needs a condition (such as [ARR] > 100) between IF and THEN.");
        }
        auto &yes = node.args[1];
        auto &no = node.args[2];
        type(yes);
        type(no);
        settle_pair(yes, no);
        if (yes.kind != no.kind && yes.kind != FormulaKind::Any && no.kind != FormulaKind::Any) {
            refuse(node.else_block, "ELSE",
                   "THEN gives " + kind_words(yes.kind) + " and ELSE gives " + kind_words(no.kind) +
                       "; both must give the same kind of value.");
        }
        // The IF takes the branch kind that isn't Any, so IF … THEN [Due] ELSE MIN-rollup is a
        // date.
        node.kind = yes.kind == FormulaKind::Any ? no.kind : yes.kind;
    }

    // SUMMARIZE is handled by read_formula before typing when it is the whole formula, so reaching
    // it here means it sits inside something else.
    void call(FormulaNode &node) {
        const auto &name = node.text;
        auto &args = node.args;
        if (name == "SUMMARIZE") {
            refuse(node, "it must be the whole formula: SUMMARIZE(column) alone.");
        }
        // The flag refuses SUM(AVG([x])). It is only reset on success, which is enough because a
        // refusal abandons the whole typing.
        if (is_aggregate(name)) {
            if (m_in_aggregate) {
                refuse(node, "can't be inside another aggregate (SUM, AVG, COUNT, MIN, MAX).");
            }
            m_in_aggregate = true;
            aggregate(node);
            m_in_aggregate = false;
            return;
        }
        if (name == "LEFT" || name == "RIGHT") {
            text_operand(args[0]);
            number_operand(node, args[1], "the count must be a number.");
        } else if (name == "SUBSTR") {
            text_operand(args[0]);
            number_operand(node, args[1], "the start must be a number.");
            number_operand(node, args[2], "the end must be a number.");
        } else if (name == "ROUND") {
            number_operand(node, args[0], "only numbers can be rounded.");
            number_operand(node, args[1], "the digits must be a number.");
            node.kind = FormulaKind::Number;
            return;
        } else {
            // CONCAT, TRIM, UPPER, LOWER, DATA-LABEL: anything reads as its text.
            for (auto &arg : args) {
                text_operand(arg);
            }
        }
        node.kind = FormulaKind::Text;
    }

    // SUM and AVG need numbers and COUNT gives a number from anything. MIN and MAX give their
    // argument's kind, with a literal settled to its natural kind, and refuse conditions.
    void aggregate(FormulaNode &node) {
        const auto &name = node.text;
        auto &arg = node.args[0];
        if (name == "SUM" || name == "AVG") {
            number_operand(node, arg, "only numbers can be summed or averaged.");
            node.kind = FormulaKind::Number;
            return;
        }
        type(arg);
        if (arg.op == FormulaNode::Op::Literal) {
            settle(arg, FormulaKind::Any);
        }
        if (name == "COUNT") {
            node.kind = FormulaKind::Number;
            return;
        }
        if (arg.kind == FormulaKind::Condition) {
            refuse(node, "conditions have no smallest or largest value.");
        }
        node.kind = arg.kind;
    }

    bool m_in_aggregate = false;
};

} // namespace

// Any other type, "STRING" among them, is treated as text.
FormulaKind kind_of_column(std::string_view data_type) {
    if (data_type == "NUMBER" || data_type == "NUMERIC" || data_type == "INTEGER" || data_type == "FLOAT" ||
        data_type == "PERCENT") {
        return FormulaKind::Number;
    }
    if (data_type == "DATE") {
        return FormulaKind::Date;
    }
    return FormulaKind::Text;
}

// columns.at(index) throws std::out_of_range for a bad index, outside the Refusal handler. Any
// Refusal from reading, parsing or typing becomes a failed Result carrying its message.
Result<Formula> read_formula(const std::vector<ColumnSpec> &columns, std::size_t index) {
    const auto &column = columns.at(index);
    try {
        const auto tokens = read_blocks(column.expression_blocks);
        Formula formula;
        Parser parser(tokens, columns, index);
        formula.root = parser.parse();
        formula.reads = parser.reads();
        auto &root = formula.root;
        // SUMMARIZE must be the whole formula. Its argument is typed on its own, and a bare Input
        // box inside it is read as text.
        if (root.op == FormulaNode::Op::Call && root.text == "SUMMARIZE") {
            Typer typer;
            auto &input = root.args[0];
            typer.type(input);
            if (input.op == FormulaNode::Op::Literal) {
                Typer::settle(input, FormulaKind::Text);
            }
            // The type must be exactly "STRING"; any other type, even one kind_of_column also
            // treats as text, is refused.
            if (column.data_type != "STRING") {
                refuse(root, "it gives text, so the column must be a String column.");
            }
            root.kind = FormulaKind::Text;
            formula.summarize = true;
            return formula;
        }
        Typer typer;
        typer.type(root);
        const auto wanted = kind_of_column(column.data_type);
        // A bare Input box is settled to the column's kind, so "12" suits a Number column and
        // "abc" is refused there.
        if (root.op == FormulaNode::Op::Literal) {
            Typer::settle(root, wanted);
        }
        // Text columns accept any kind, which as_text converts, and Any passes and is cast on
        // emit. A Number column whose formula is IF … THEN "a" ELSE "b" fails here.
        if (wanted != FormulaKind::Text && root.kind != wanted && root.kind != FormulaKind::Any) {
            return failed("The formula gives " + kind_words(root.kind) + ", but this is a " +
                          (wanted == FormulaKind::Number ? "Number" : "Date") + " column.");
        }
        return formula;
    } catch (const Refusal &refusal) {
        return failed(refusal.message);
    }
}

std::string SqlParams::bind(std::string value, std::string_view sql_type) {
    m_values.push_back(std::move(value));
    // The placeholder number is the count after the push: the first bind gives "$1::numeric", the
    // next "$2::text".
    return "$" + std::to_string(m_values.size()) + "::" + std::string(sql_type);
}

// Only shrinks, so emit_formula can restore an earlier size after a refusal.
void SqlParams::truncate(std::size_t size) {
    if (size < m_values.size()) {
        m_values.resize(size);
    }
}

namespace {

// Writes a checked formula as SQL over `t`; refusals (a link that no longer leads anywhere) name their block.
class Emitter {
public:
    // Holds references to the columns, links and output; `sql` collects the bound parameters and
    // the joins that rollups add.
    Emitter(const std::vector<ColumnSpec> &columns, FormulaLinks &links, FormulaSql &sql)
        : m_columns(columns), m_links(links), m_sql(sql) {}

    std::string emit(const FormulaNode &node) {
        const auto &args = node.args;
        switch (node.op) {
        case FormulaNode::Op::Column:
            // Reads the column's physical name on the alias t, quoted.
            return "t." + quoted_column(m_columns[node.column].physical);
        case FormulaNode::Op::LinkedColumn: {
            const auto found = m_links.linked_column(node.value);
            if (!found) {
                // The link is only resolved here, so a link removed after the formula was saved
                // fails at emit time, naming the block.
                refuse(node, "there is no column \"" + short_label(node.text) +
                                 "\" in this entity or the entities it links to.");
            }
            return "(" + *found + ")";
        }
        case FormulaNode::Op::Rollup:
            return rollup(node);
        case FormulaNode::Op::Literal:
            // Numbers and dates are trimmed before binding and cast in SQL; text is bound exactly
            // as typed.
            if (node.kind == FormulaKind::Number || node.kind == FormulaKind::Date) {
                return m_sql.params.bind(std::string(trim(node.text)),
                                         node.kind == FormulaKind::Number ? "numeric" : "date");
            }
            return m_sql.params.bind(node.text, "text");
        case FormulaNode::Op::Today:
            return "current_date";
        case FormulaNode::Op::Negate:
            return "(-" + as_kind(args[0], FormulaKind::Number) + ")";
        case FormulaNode::Op::Arithmetic:
            return arithmetic(node);
        case FormulaNode::Op::Compare: {
            // Both sides are written in the kind of the side that isn't Any; when both are Any, no
            // cast is added.
            const auto kind = args[0].kind == FormulaKind::Any ? args[1].kind : args[0].kind;
            return "(" + as_kind(args[0], kind) + " " + (node.text == "!=" ? std::string("<>") : node.text) + " " +
                   as_kind(args[1], kind) + ")";
        }
        case FormulaNode::Op::And:
            return "(" + emit(args[0]) + " AND " + emit(args[1]) + ")";
        case FormulaNode::Op::Or:
            return "(" + emit(args[0]) + " OR " + emit(args[1]) + ")";
        case FormulaNode::Op::If:
            return "(CASE WHEN " + emit(args[0]) + " THEN " + as_kind(args[1], node.kind) + " ELSE " +
                   as_kind(args[2], node.kind) + " END)";
        case FormulaNode::Op::Call:
            return call(node);
        }
        return "NULL";
    }

    // A value where a value of `kind` is needed: a value only the database knows the type of is cast.
    std::string as_kind(const FormulaNode &node, FormulaKind kind) {
        if (kind == FormulaKind::Text) {
            return as_text(node);
        }
        auto sql = emit(node);
        // A cast is added only when the node's kind is Any and a definite kind is wanted; known
        // kinds are written as they are.
        if (node.kind != FormulaKind::Any || kind == FormulaKind::Any) {
            return sql;
        }
        switch (kind) {
        case FormulaKind::Number:
            return "(" + sql + ")::numeric";
        case FormulaKind::Date:
            return "(" + sql + ")::date";
        case FormulaKind::Condition:
            return "(" + sql + ")::boolean";
        default:
            return sql;
        }
    }

    // Any value as text: numbers as the database writes them, dates as YYYY-MM-DD, conditions as true/false.
    std::string as_text(const FormulaNode &node) {
        auto sql = emit(node);
        switch (node.kind) {
        case FormulaKind::Text:
            return sql;
        case FormulaKind::Date:
            return "to_char(" + sql + ", 'YYYY-MM-DD')";
        default:
            return "(" + sql + ")::text";
        }
    }

private:
    std::string rollup(const FormulaNode &node) {
        try {
            return "(" + m_links.rollup(node.value, m_sql.joins) + ")";
        } catch (const ApiError &error) {
            refuse(node, error.message());
        }
    }

    std::string arithmetic(const FormulaNode &node) {
        const auto &a = node.args[0];
        const auto &b = node.args[1];
        const auto &op = node.text;
        // Subtracting one date from another gives whole days, as an integer.
        if (a.kind == FormulaKind::Date && b.kind == FormulaKind::Date) {
            return "((" + emit(a) + ")::date - (" + emit(b) + ")::date)";
        }
        if (a.kind == FormulaKind::Date) {
            // op is + or - here, since Typer refused * and / with a date.
            return "((" + emit(a) + ")::date " + op + " formula_int(" + as_kind(b, FormulaKind::Number) + "))";
        }
        // Typer allowed only number + date in this order, so the date goes first and the number is
        // added.
        if (b.kind == FormulaKind::Date) {
            return "((" + emit(b) + ")::date + formula_int(" + as_kind(a, FormulaKind::Number) + "))";
        }
        const auto left = as_kind(a, FormulaKind::Number);
        const auto right = as_kind(b, FormulaKind::Number);
        if (op == "/") {
            // Division by zero leaves the record without a value rather than failing the column.
            return "(" + left + " / NULLIF(" + right + ", 0))";
        }
        return "(" + left + " " + op + " " + right + ")";
    }

    std::string call(const FormulaNode &node) {
        const auto &name = node.text;
        const auto &args = node.args;
        // A negative count is raised to 0 by greatest, so LEFT(x, -2) gives an empty string.
        if (name == "LEFT") {
            return "left(" + as_text(args[0]) + ", greatest(formula_int(" + as_kind(args[1], FormulaKind::Number) +
                   "), 0))";
        }
        // RIGHT(column, n) is "from position n" (counted from 1), as the builder's help text tells the user.
        if (name == "RIGHT") {
            // The start is raised to at least 1: RIGHT("ABCDEF", 3) gives "CDEF", and
            // RIGHT("ABCDEF", 0) gives all of it.
            return "substr(" + as_text(args[0]) + ", greatest(formula_int(" + as_kind(args[1], FormulaKind::Number) +
                   "), 1))";
        }
        if (name == "SUBSTR") {
            return "formula_substr(" + as_text(args[0]) + ", " + as_kind(args[1], FormulaKind::Number) + ", " +
                   as_kind(args[2], FormulaKind::Number) + ")";
        }
        if (name == "CONCAT") {
            std::string parts;
            for (const auto &arg : args) {
                parts += (parts.empty() ? "" : ", ") + as_text(arg);
            }
            return "concat(" + parts + ")";
        }
        if (name == "ROUND") {
            return "formula_round(" + as_kind(args[0], FormulaKind::Number) + ", " +
                   as_kind(args[1], FormulaKind::Number) + ")";
        }
        if (name == "TRIM") {
            return "btrim(" + as_text(args[0]) + ")";
        }
        if (name == "UPPER" || name == "LOWER") {
            // The formula name lower-cased is the SQL function name: UPPER becomes upper(…).
            return ascii_lower(name) + "(" + as_text(args[0]) + ")";
        }
        // DATA-LABEL(value, label): the value as text followed by a space and its label ("1200.50 USD"); a
        // record without a value stays without one.
        if (name == "DATA-LABEL") {
            return "formula_label(" + as_text(args[0]) + ", " + as_text(args[1]) + ")";
        }
        // The aggregates run over every record of the entity: a window over the whole table.
        const auto input = name == "SUM" || name == "AVG" ? as_kind(args[0], FormulaKind::Number) : emit(args[0]);
        return ascii_lower(name) + "(" + input + ") OVER ()";
    }

    const std::vector<ColumnSpec> &m_columns;
    FormulaLinks &m_links;
    FormulaSql &m_sql;
};

} // namespace

// The parameter count and join count are noted first and restored on a refusal, so a failed column
// leaves `sql` as it was for the other columns that share it. SUMMARIZE emits only its argument as
// text. Text columns get as_text, and other columns are cast to column.sql_type().
Result<std::string> emit_formula(const Formula &formula, const std::vector<ColumnSpec> &columns, std::size_t index,
                                 FormulaLinks &links, FormulaSql &sql) {
    const auto params = sql.params.values().size();
    const auto joins = sql.joins.size();
    try {
        Emitter emitter(columns, links, sql);
        if (formula.summarize) {
            return emitter.as_text(formula.root.args[0]);
        }
        const auto &column = columns.at(index);
        const auto kind = kind_of_column(column.data_type);
        if (kind == FormulaKind::Text) {
            return emitter.as_text(formula.root);
        }
        return "(" + emitter.as_kind(formula.root, kind) + ")::" + column.sql_type();
    } catch (const Refusal &refusal) {
        sql.params.truncate(params);
        sql.joins.resize(joins);
        return failed(refusal.message);
    }
}

namespace {

// Messages name columns by their display name in quotes.
std::string quoted_name(const std::vector<ColumnSpec> &columns, std::size_t position) {
    return "\"" + columns[position].display_name + "\"";
}

// Puts the formulas in layers: a column goes in once everything it reads is computed before it; one reading a
// column at fault is blocked. Answers the columns that could not be placed (they read themselves back, or read
// a column that does).
std::vector<std::size_t> layer_formulas(const std::vector<ColumnSpec> &columns, FormulaPlan &plan) {
    const auto failing = [&](std::size_t position) {
        return plan.errors.contains(position) || plan.blocked.contains(position);
    };
    std::set<std::size_t> placed;
    std::vector<std::size_t> pending;
    // Only formulas that parsed and typed are here; columns with errors were never put in
    // plan.formulas.
    for (const auto &[position, formula] : plan.formulas) {
        if (!failing(position)) {
            pending.push_back(position);
        }
    }
    for (bool progress = true; progress && !pending.empty();) {
        std::vector<std::size_t> layer;
        std::vector<std::size_t> waiting;
        const auto blocked_before = plan.blocked.size();
        for (const auto position : pending) {
            const auto &reads = plan.formulas.at(position).reads;
            const auto broken =
                std::find_if(reads.begin(), reads.end(), [&](const auto &read) { return failing(read.first); });
            if (broken != reads.end()) {
                plan.blocked.emplace(position,
                                     "It reads " + quoted_name(columns, broken->first) + ", which can't be computed.");
            } else if (std::all_of(reads.begin(), reads.end(),
                                   [&](const auto &read) { return placed.contains(read.first); })) {
                layer.push_back(position);
            } else {
                waiting.push_back(position);
            }
        }
        // A newly blocked column also counts as progress, because columns waiting on it must be
        // blocked in the next pass.
        progress = !layer.empty() || plan.blocked.size() != blocked_before;
        if (!layer.empty()) {
            placed.insert(layer.begin(), layer.end());
            plan.layers.push_back(std::move(layer));
        }
        pending = std::move(waiting);
    }
    return pending;
}

// The shortest way from column `from` back to column `to` over what the columns `among` read; empty when
// there is none.
std::vector<std::size_t> path_between(const FormulaPlan &plan, const std::set<std::size_t> &among, std::size_t from,
                                      std::size_t to) {
    // A breadth-first walk over the reads, limited to `among`, so the path found has the fewest
    // steps; `from` points to itself as the start marker.
    std::map<std::size_t, std::size_t> came_from = {{from, from}};
    std::vector<std::size_t> queue = {from};
    for (std::size_t at = 0; at < queue.size(); ++at) {
        for (const auto &read : plan.formulas.at(queue[at]).reads) {
            if (among.contains(read.first) && !came_from.contains(read.first)) {
                came_from[read.first] = queue[at];
                queue.push_back(read.first);
            }
        }
    }
    std::vector<std::size_t> path;
    if (!came_from.contains(to)) {
        return path;
    }
    // Follows came_from back from `to` and reverses the result; for A reading B and B reading A,
    // the path from B to A is [B, A].
    for (auto at = to; at != from; at = came_from[at]) {
        path.push_back(at);
    }
    path.push_back(from);
    std::reverse(path.begin(), path.end());
    return path;
}

// The columns left over by the layering: each that reads itself back is at fault (the message shows the way
// round), the others read one that does.
void refuse_cycles(const std::vector<ColumnSpec> &columns, FormulaPlan &plan, const std::vector<std::size_t> &left) {
    const std::set<std::size_t> among(left.begin(), left.end());
    for (const auto position : left) {
        for (const auto &[read, block] : plan.formulas.at(position).reads) {
            const auto path =
                among.contains(read) ? path_between(plan, among, read, position) : std::vector<std::size_t>();
            if (path.empty()) {
                continue;
            }
            std::string round = quoted_name(columns, position);
            for (const auto step : path) {
                round += " → " + quoted_name(columns, step);
            }
            plan.errors.emplace(position, "Block " + std::to_string(block) + " " + quoted_name(columns, read) +
                                              ": this column reads itself back (" + round + ").");
            break;
        }
    }
    // Left-over columns that are not themselves on a cycle are blocked, naming the first of their
    // reads that is also left over.
    for (const auto position : left) {
        if (plan.errors.contains(position)) {
            continue;
        }
        const auto &reads = plan.formulas.at(position).reads;
        const auto broken =
            std::find_if(reads.begin(), reads.end(), [&](const auto &read) { return among.contains(read.first); });
        plan.blocked.emplace(position,
                             "It reads " + quoted_name(columns, broken->first) + ", which can't be computed.");
    }
}

} // namespace

// Every calculated column is read first, so one with a broken formula is already in `errors`
// before layering blocks the columns that read it.
FormulaPlan plan_formulas(const std::vector<ColumnSpec> &columns) {
    FormulaPlan plan;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].is_calculated_field) {
            continue;
        }
        auto formula = read_formula(columns, i);
        if (formula) {
            plan.formulas.emplace(i, std::move(*formula));
        } else {
            plan.errors.emplace(i, formula.error());
        }
    }
    refuse_cycles(columns, plan, layer_formulas(columns, plan));
    return plan;
}

} // namespace vantlock::api::foundry
