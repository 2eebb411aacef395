#pragma once

#include "common/result.hpp"
#include "modules/foundry/entity_model.hpp"

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

class FormulaLinks;

// The kind of value a formula, or a part of one, gives. `Any` is a value whose type only the database knows
// (a rollup's MIN, MAX or LATEST): it is cast to whatever its place needs.
enum class FormulaKind { Number, Text, Date, Condition, Any };

// A calculated column's formula, read from its blocks and checked: a tree of operations whose every value
// has a kind. Reading it needs nothing but the entity's columns; the SQL comes later (`emit_formula`), when
// the columns of linked entities and rollups can be asked for.
struct FormulaNode {
    enum class Op {
        Column,       // a column of the entity (`column` is its position)
        LinkedColumn, // a column of a linked entity (`value` is the COLUMN_ITEM's value)
        Rollup,       // an aggregate over linked records (`value` is the ROLLUP block's value)
        Literal,      // an Input box (`text`)
        Today,        // SYSTEM_DATE
        Negate,
        Arithmetic, // `text` is + - * /
        Compare,    // `text` is = != < > <= >=
        And,
        Or,
        If, // args: condition, THEN value, ELSE value; `else_block` is where ELSE stands
        Call,
    };
    Op op = Op::Literal;
    std::size_t block = 0; // 1-based position of the block it comes from
    FormulaKind kind = FormulaKind::Any;
    std::string text;
    std::string label; // how error messages name it
    std::size_t column = 0;
    std::size_t else_block = 0;
    nlohmann::json value;
    std::vector<FormulaNode> args;
};

struct Formula {
    FormulaNode root;
    // The calculated columns of the entity it reads: their position, and the block that names each first.
    std::vector<std::pair<std::size_t, std::size_t>> reads;
    // SUMMARIZE(x) as the whole formula: the value is a summary of the text of x, made by the server.
    bool summarize = false;
};

// Reads and checks the formula of `columns[index]` against the entity's columns: blocks the builder does not
// save (slots) or does not know, balanced parentheses, argument counts, the IF … THEN … ELSE shape, columns
// that exist, and the kind of every operand (no text in arithmetic, like compared with like, conditions
// where conditions belong, and a result the column can hold). A refusal names the block at fault by its
// position: Block 4 ")": no parenthesis is open here.
Result<Formula> read_formula(const std::vector<ColumnSpec> &columns, std::size_t index);

// The values a statement binds, in order: what a user typed reaches SQL only as a parameter.
class SqlParams {
public:
    // "$<n>::<sql_type>" for a new parameter holding `value`.
    std::string bind(std::string value, std::string_view sql_type);
    const std::vector<std::string> &values() const { return m_values; }
    // Forgets the parameters after the first `size` (those of a formula that could not be written).
    void truncate(std::size_t size);

private:
    std::vector<std::string> m_values;
};

// What the formulas of one statement share: the parameters and the joins their rollups add.
struct FormulaSql {
    SqlParams params;
    std::vector<std::string> joins;
};

// One SQL expression for a formula over the entity's data table aliased `t` (and the joins it adds to
// `sql`), giving the value cast to the column's type; for SUMMARIZE, the text to summarise. Linked columns
// and rollups are asked of `links`; when one cannot be had, the refusal names its block, and `sql` is left as
// it was.
Result<std::string> emit_formula(const Formula &formula, const std::vector<ColumnSpec> &columns, std::size_t index,
                                 FormulaLinks &links, FormulaSql &sql);

// The calculated columns of an entity, read together and put in an order they can be computed in: a layer
// reads only the entity's plain columns and the calculated columns of earlier layers.
struct FormulaPlan {
    std::map<std::size_t, Formula> formulas;      // by column position: every formula that reads well
    std::map<std::size_t, std::string> errors;    // formulas at fault themselves (a cycle included), with why
    std::map<std::size_t, std::string> blocked;   // sound formulas that read a column at fault, with why
    std::vector<std::vector<std::size_t>> layers; // the positions that can be computed, in computing order
};
FormulaPlan plan_formulas(const std::vector<ColumnSpec> &columns);

// The kind the values of a column have.
FormulaKind kind_of_column(std::string_view data_type);

} // namespace vantlock::api::foundry
