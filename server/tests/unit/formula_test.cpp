// Formulas are checked before anything runs them: each refusal names the block at fault and why, calculated
// columns are ordered so each reads only what is computed before it, and what a user typed reaches SQL only as
// a bound parameter.
#include "http/api_error.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/formula.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/text_summary.hpp"
#include "support/formula_blocks.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::testing {
namespace {

using foundry::ColumnSpec;

// Builds an ordinary column whose storage name is f followed by the given number; DATE columns get
// a YYYY-MM-DD format.
ColumnSpec plain(const std::string &name, const std::string &type, int physical) {
    ColumnSpec column;
    column.name = name;
    column.display_name = name;
    column.data_type = type;
    column.physical = "f" + std::to_string(physical);
    if (type == "DATE") {
        column.date_format = "YYYY-MM-DD";
    }
    return column;
}

// A calculated column built from formula text by formula_blocks. Its physical name is replaced
// when entity_with appends it.
ColumnSpec calculated(const std::string &name, const std::string &type, const std::string &formula) {
    auto column = plain(name, type, 0);
    column.is_calculated_field = true;
    column.expression_blocks = formula_blocks(formula);
    return column;
}

// Six fixed columns stored as f1 to f6, followed by the extras. The extras take f7 onward, so the
// emitted SQL can be checked by storage name, e.g. seats is t."f4".
std::vector<ColumnSpec> entity_with(std::vector<ColumnSpec> extra) {
    std::vector<ColumnSpec> columns = {plain("id", "STRING", 1),   plain("name", "STRING", 2),
                                       plain("arr", "NUMBER", 3),  plain("seats", "NUMBER", 4),
                                       plain("tier", "STRING", 5), plain("renewal", "DATE", 6)};
    for (auto &column : extra) {
        column.physical = "f" + std::to_string(columns.size() + 1);
        columns.push_back(std::move(column));
    }
    return columns;
}

// Answers for the columns of a linked entity "acc" and for rollups; a rollup over "gone" fails as a removed
// lookup does.
class FakeLinks final : public foundry::FormulaLinks {
public:
    // Only acc.region resolves, to a correlated subquery on the row alias t; any other linked name
    // is unknown to this fake.
    std::optional<std::string> linked_column(const nlohmann::json &item) override {
        if (item.value("name", "") == "acc.region") {
            return "SELECT a.f2 FROM data.acc a WHERE a.f1 = t.f1";
        }
        return std::nullopt;
    }
    // Each successful rollup appends one join and returns its alias. A rollup over the column gone
    // throws ApiError, which emit_formula is expected to turn into a message naming the block.
    std::string rollup(const nlohmann::json &rollup, std::vector<std::string> &joins) override {
        if (rollup.value("column", "") == "gone") {
            throw ApiError(400, "invalid", "The lookup this rollup went through was removed.");
        }
        joins.push_back("LEFT JOIN (SELECT 1) r1 ON true");
        return "r1.total";
    }
};

TEST(FormulaTest, RefusalsNameTheBlockAtFaultAndWhy) {
    struct Case {
        std::string formula;
        std::string type;
        std::string message;
    };
    // Block numbers count from 1, one per token, so in "[arr] + 1 )" the parenthesis is block 4.
    // Each formula goes into a calculated column named calc of the case's type, and the formula's
    // result is checked against that type.
    const std::vector<Case> cases = {
        {"[arr] + 1 )", "NUMBER", "Block 4 \")\": no parenthesis is open here."},
        {"( [arr] + 1", "NUMBER", "Block 1 \"(\": this parenthesis is never closed."},
        {"LEFT ( [name] , 2", "STRING", "Block 1 \"LEFT\": its parenthesis is never closed."},
        {"[name] + 1", "NUMBER", "Block 2 \"+\": \"name\" is text, and arithmetic needs numbers (CONCAT joins text)."},
        {"[arr] * 'ten'", "NUMBER", "Block 3 \"ten\": needs a number here."},
        {"LEFT ( [name] )", "STRING", "Block 1 \"LEFT\": takes 2 arguments, not 1."},
        {"SUBSTR ( [name] , 1 )", "STRING", "Block 1 \"SUBSTR\": takes 3 arguments, not 2."},
        {"CONCAT ( [name] )", "STRING", "Block 1 \"CONCAT\": takes 2 or more arguments, not 1."},
        {"UPPER ( [name] , [tier] )", "STRING", "Block 1 \"UPPER\": takes 1 argument, not 2."},
        {"ROUND [arr] , 2", "NUMBER", "Block 1 \"ROUND\": its arguments must follow in parentheses."},
        {"[nope] * 2", "NUMBER", "Block 1 \"nope\": there is no column \"nope\" in this entity."},
        {"IF [arr] > 1 THEN 1", "NUMBER", "Block 1 \"IF\": ELSE is missing."},
        {"IF [arr] > 1 ELSE 1", "NUMBER", "Block 1 \"IF\": THEN is missing."},
        {"[arr] THEN 1", "NUMBER", "Block 2 \"THEN\": there is no IF before it."},
        {"IF [arr] THEN 1 ELSE 2", "NUMBER",
         "Block 1 \"IF\": needs a condition (such as [ARR] > 100) between IF and THEN."},
        {"IF [arr] > 1 THEN [arr] ELSE [name]", "STRING",
         "Block 7 \"ELSE\": THEN gives a number and ELSE gives text; both must give the same kind of value."},
        {"[tier] = [arr]", "STRING",
         "Block 2 \"=\": compares text (\"tier\") with a number (\"arr\"); compare like with like."},
        {"[arr] > 1 AND [arr]", "STRING", "Block 4 \"AND\": both sides must be conditions (such as [ARR] > 100)."},
        {"[arr] < [seats] < 3", "STRING",
         "Block 4 \"<\": a comparison can't follow another; join them with AND or OR."},
        {"[arr] [seats]", "NUMBER", "Block 2 \"seats\": an operator is missing before it."},
        {"[arr] + , 1", "NUMBER", "Block 3 \",\": commas only separate the arguments of a function."},
        {"[arr] +", "NUMBER", "The formula ends where a value is expected (after block 2 \"+\")."},
        {"[renewal] * 2", "NUMBER", "Block 2 \"*\": dates can only be added to or subtracted from."},
        {"SUM ( AVG ( [arr] ) )", "NUMBER",
         "Block 3 \"AVG\": can't be inside another aggregate (SUM, AVG, COUNT, MIN, MAX)."},
        {"CONCAT ( SUMMARIZE ( [name] ) , 'x' )", "STRING",
         "Block 3 \"SUMMARIZE\": it must be the whole formula: SUMMARIZE(column) alone."},
        {"SUMMARIZE ( [name] )", "NUMBER",
         "Block 1 \"SUMMARIZE\": it gives text, so the column must be a String column."},
        {"[arr] + ?", "NUMBER",
         "Block 3 is an empty placeholder or an unknown block (\"SLOT\"): fill it or remove it."},
        {"NTH ( [arr] )", "NUMBER", "Block 1 \"NTH\": there is no such function."},
        {"[arr] % 2", "NUMBER", "Block 2 \"%\": is not an operator."},
        {"[name]", "NUMBER", "The formula gives text, but this is a Number column."},
        {"[arr] > 2", "DATE", "The formula gives a condition (true or false), but this is a Date column."},
        {"[renewal] > 'soon'", "STRING", "Block 3 \"soon\": needs a date here, written YYYY-MM-DD."},
        {"[calc] + 1", "NUMBER", "Block 1 \"calc\": a formula can't read its own column."},
        {"", "NUMBER", "The formula is empty: build it from at least one column."},
    };
    for (const auto &c : cases) {
        const auto columns = entity_with({calculated("calc", c.type, c.formula)});
        // The calculated column is appended last, so its index is columns.size() - 1.
        const auto read = foundry::read_formula(columns, columns.size() - 1);
        ASSERT_FALSE(read.ok()) << c.formula;
        EXPECT_EQ(read.error(), c.message) << c.formula;
    }

    auto blank_input = formula_blocks("[arr] + 1");
    // Block index 2 is the literal 1. With its value emptied it becomes an empty Input box,
    // refused by its 1-based position, 3.
    blank_input[2]["value"] = "";
    auto columns = entity_with({calculated("calc", "NUMBER", "")});
    columns.back().expression_blocks = blank_input;
    EXPECT_EQ(foundry::read_formula(columns, columns.size() - 1).error(),
              "Block 3 is an empty Input box: give it a value.");

    // Deep nesting is refused before it can exhaust the stack.
    std::string deep;
    // 200 opening parentheses go far past the 64-level limit, so the depth check must stop reading
    // before the nesting goes that deep.
    for (int i = 0; i < 200; ++i) {
        deep += "( ";
    }
    columns.back().expression_blocks = formula_blocks(deep + "1");
    EXPECT_EQ(foundry::read_formula(columns, columns.size() - 1).error(),
              "The formula nests too deeply (at most 64 levels).");
}

TEST(FormulaTest, WellFormedFormulasReadWithTheKindTheyGive) {
    struct Case {
        std::string formula;
        std::string type;
        foundry::FormulaKind kind;
    };
    using Kind = foundry::FormulaKind;
    // A bare literal takes the type of the other side, so [tier] = 5 and [renewal] - '2024-01-01'
    // are accepted, while [tier] = [arr] is refused. A condition may fill a STRING column, date
    // minus date gives a number, and a date plus a number gives a date.
    const std::vector<Case> cases = {
        {"IF [tier] = 'Enterprise' THEN [arr] * 1.1 ELSE [arr]", "NUMBER", Kind::Number},
        {"<( [arr] + 1 <) * 2", "NUMBER", Kind::Number}, // parentheses saved as operators by older builders
        {"IF [arr] > 1 AND [seats] != 0 THEN IF [tier] = 'A' THEN 'big A' ELSE 'big' ELSE 'small'", "STRING",
         Kind::Text},
        {"SYSTEM_DATE - [renewal]", "NUMBER", Kind::Number},
        {"[renewal] + 30", "DATE", Kind::Date},
        {"[renewal] - '2024-01-01'", "NUMBER", Kind::Number},
        {"[tier] = 5", "STRING", Kind::Condition},
        {"- [arr] / SUM ( [arr] )", "NUMBER", Kind::Number},
        {"MAX ( [renewal] )", "DATE", Kind::Date},
        {"DATA-LABEL ( [arr] , 'USD' )", "STRING", Kind::Text},
        {"42", "NUMBER", Kind::Number},
    };
    for (const auto &c : cases) {
        const auto columns = entity_with({calculated("calc", c.type, c.formula)});
        const auto read = foundry::read_formula(columns, columns.size() - 1);
        ASSERT_TRUE(read.ok()) << c.formula << ": " << read.error();
        EXPECT_EQ(read->root.kind, c.kind) << c.formula;
    }
}

TEST(FormulaTest, InputsAreBoundAndLinksAnswerForTheirBlocks) {
    const std::string hostile = "'); DROP TABLE x; --";
    auto blocks = formula_blocks("CONCAT ( [name] , [acc.region] )");
    // The input block and a comma go after [name] and its comma, so the call reads CONCAT([name],
    // input, [acc.region]).
    blocks.insert(blocks.begin() + 4, nlohmann::json{{"type", "INPUT"}, {"value", hostile}});
    blocks.insert(blocks.begin() + 5, nlohmann::json{{"type", "COMMA"}, {"value", ","}});
    auto columns = entity_with({calculated("calc", "STRING", "")});
    columns.back().expression_blocks = blocks;
    const auto read = foundry::read_formula(columns, columns.size() - 1);
    ASSERT_TRUE(read.ok()) << read.error();
    FakeLinks links;
    foundry::FormulaSql sql;
    const auto written = foundry::emit_formula(*read, columns, columns.size() - 1, links, sql);
    ASSERT_TRUE(written.ok()) << written.error();
    // Text typed into an INPUT block appears in the SQL only as the placeholder $1, with its value
    // in sql.params; the linked column is inlined as the subquery FakeLinks returned.
    EXPECT_EQ(*written, "concat(t.\"f2\", $1::text, (SELECT a.f2 FROM data.acc a WHERE a.f1 = t.f1))");
    EXPECT_EQ(sql.params.values(), std::vector<std::string>{hostile});

    // A rollup adds its join; one whose lookup is gone is refused by its block and leaves the statement as it was.
    auto rollup = [](const std::string &column) {
        return nlohmann::json{{"type", "ROLLUP"},
                              {"value", {{"agg", "SUM"}, {"column", column}, {"path", {"7"}}, {"label", "SUM(x)"}}}};
    };
    // The same sql collector is reused, so params keep the $1 from above and joins accumulate
    // across emits.
    columns.back().data_type = "NUMBER";
    columns.back().expression_blocks = {
        rollup("amount"), {{"type", "OPERATOR"}, {"value", "/"}}, formula_blocks("[seats]")[0]};
    const auto ratio = foundry::read_formula(columns, columns.size() - 1);
    ASSERT_TRUE(ratio.ok()) << ratio.error();
    const auto divided = foundry::emit_formula(*ratio, columns, columns.size() - 1, links, sql);
    ASSERT_TRUE(divided.ok()) << divided.error();
    // The divisor is wrapped in NULLIF(..., 0), so a zero seat count gives NULL rather than a
    // division error, and the whole result is cast to numeric.
    EXPECT_EQ(*divided, "(((r1.total) / NULLIF(t.\"f4\", 0)))::numeric");
    EXPECT_EQ(sql.joins.size(), 1U);

    columns.back().expression_blocks = formula_blocks("[arr] + 1");
    columns.back().expression_blocks.push_back({{"type", "OPERATOR"}, {"value", "+"}});
    // "[arr] + 1 +" is four blocks, so the rollup is block 5, and its label SUM(x) names it in the
    // message.
    columns.back().expression_blocks.push_back(rollup("gone"));
    const auto broken = foundry::read_formula(columns, columns.size() - 1);
    ASSERT_TRUE(broken.ok()) << broken.error();
    const auto refused = foundry::emit_formula(*broken, columns, columns.size() - 1, links, sql);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Block 5 \"SUM(x)\": The lookup this rollup went through was removed.");
    // The refused emit leaves the collector unchanged: one bound value and one join, both from the
    // earlier emits.
    EXPECT_EQ(sql.params.values().size(), 1U);
    EXPECT_EQ(sql.joins.size(), 1U);
}

TEST(FormulaTest, CalculatedColumnsAreOrderedByWhatTheyReadAndCyclesAreRefused) {
    const auto columns = entity_with({
        calculated("c1", "NUMBER", "[c2] + 1"),    // 6: after c2
        calculated("c2", "NUMBER", "[arr] * 2"),   // 7
        calculated("c3", "NUMBER", "[c4]"),        // 8: c3 and c4 read each other
        calculated("c4", "NUMBER", "[c3] - 1"),    // 9
        calculated("c5", "NUMBER", "[c3] + 1"),    // 10: reads a column in the circle
        calculated("c6", "NUMBER", "[name] + 1"),  // 11: at fault itself
        calculated("c7", "NUMBER", "[c6]"),        // 12: reads a column at fault
        calculated("c8", "NUMBER", "[c1] + [c2]"), // 13: after both
    });
    const auto plan = foundry::plan_formulas(columns);
    // Layers list column indices that can be computed together, each layer after all earlier ones.
    // c2 (7) reads only stored columns, c1 (6) needs c2, and c8 (13) needs both.
    EXPECT_EQ(plan.layers, (std::vector<std::vector<std::size_t>>{{7}, {6}, {13}}));
    // Each column in a cycle gets its own error, traced from itself, and the block named is its
    // own reference into the cycle.
    EXPECT_EQ(plan.errors.at(8), "Block 1 \"c4\": this column reads itself back (\"c3\" → \"c4\" → \"c3\").");
    EXPECT_EQ(plan.errors.at(9), "Block 1 \"c3\": this column reads itself back (\"c4\" → \"c3\" → \"c4\").");
    EXPECT_EQ(plan.errors.at(11), "Block 2 \"+\": \"name\" is text, and arithmetic needs numbers (CONCAT joins text).");
    // errors holds columns whose own formula fails; blocked holds those that read a failing
    // column, whether it fails by a cycle or by its own fault.
    EXPECT_EQ(plan.blocked.at(10), "It reads \"c3\", which can't be computed.");
    EXPECT_EQ(plan.blocked.at(12), "It reads \"c6\", which can't be computed.");
    EXPECT_EQ(plan.errors.size() + plan.blocked.size(), 5U);
}

TEST(FormulaTest, SummariesKeepTheSentencesCarryingTheTextsMainWords) {
    // Runs of whitespace collapse to one space and the ends are trimmed. Text that is short enough
    // comes back whole, and blank text gives an empty summary.
    EXPECT_EQ(foundry::summarize_text("  Short\n note,   kept  as is. "), "Short note, kept as is.");
    EXPECT_EQ(foundry::summarize_text(" \n\t "), "");

    const std::string notes =
        "Renewal call went well. The weather was nice today and we talked about holidays for a while. "
        "Budget for the renewal is approved by finance. Someone mentioned a new coffee machine in the office "
        "kitchen that nobody knows how to use. The renewal needs legal review of the budget terms before signing.";
    // The long note keeps the three sentences that share the repeated words renewal and budget, in
    // their original order, and drops the two unrelated ones.
    const auto summary = foundry::summarize_text(notes);
    EXPECT_LE(summary.size(), 200U);
    EXPECT_EQ(summary, "Renewal call went well. Budget for the renewal is approved by finance. The renewal needs "
                       "legal review of the budget terms before signing.");

    // One endless sentence is cut at a word, counted in characters rather than bytes.
    std::string endless;
    for (int i = 0; i < 60; ++i) {
        endless += "über ";
    }
    // The limit counts characters: ü counts once though it is two bytes. Six "über" words with
    // five spaces make 29 characters, and the appended … brings the total to exactly 30.
    const auto cut = foundry::summarize_text(endless, 30);
    EXPECT_EQ(cut, "über über über über über über…");
}

TEST(FormulaTest, ALinkedRefreshNeverQueuesAnObjectAlreadyInItsChain) {
    // Takes the candidates, the current object and the chain so far. It drops the current object
    // (a), any object already in the chain (c) and repeats (the second b), keeping first-seen
    // order.
    EXPECT_EQ(foundry::linked_refreshes({"b", "a", "c", "b", "d"}, "a", {"c"}), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(foundry::linked_refreshes({"a"}, "b", {"a"}).empty()); // a → b → a stops here
}

} // namespace
} // namespace vantlock::api::testing
