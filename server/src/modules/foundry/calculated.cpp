/*
 * Computes the calculated columns of an entity or a time series into its data table, and checks an
 * entity's formulas before it is saved. A Materializer walks the plan layer by layer. The plain
 * formulas of a layer are written by one UPDATE, and SUMMARIZE formulas are handled one at a time.
 * Each statement runs under a savepoint, so a database refusal fails only its column and the
 * refresh goes on. Failures, kept by column position, decide which later columns are skipped,
 * which columns are emptied at the end, and what goes into object_columns.formula_error.
 */
#include "modules/foundry/calculated.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"
#include "http/api_error.hpp"
#include "modules/foundry/facts_build.hpp"
#include "modules/foundry/formula.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/series_model.hpp"
#include "modules/foundry/text_summary.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// Text of a summarised value read at most: a summary of a very long note comes from its beginning.
constexpr int kSummaryInputChars = 20000;

// The reason a statement failed, as the database gave it: "date out of range".
std::string database_reason(const pqxx::sql_error &error) {
    // Keeps the first line only, then drops the "ERROR:" prefix and the surrounding blanks:
    // "ERROR:  date out of range\nCONTEXT: …" gives "date out of range".
    std::string_view text = error.what();
    text = text.substr(0, text.find('\n'));
    if (text.starts_with("ERROR:")) {
        text.remove_prefix(6);
    }
    return std::string(trim(text));
}

// Runs `statements` between a savepoint and its release: when the database refuses one, what they did is undone
// and the refusal answered, and the refresh goes on. (A libpqxx 6 subtransaction opens its savepoint on its
// first plain exec only, so one whose statements all bind parameters would not protect anything.)
template <typename Statements> std::optional<std::string> guarded(pqxx::work &work, Statements &&statements) {
    // One fixed name serves because no caller nests guarded. Rolling back to it undoes whatever
    // `statements` did before the failure, and the transaction stays usable for the next column.
    work.exec0("SAVEPOINT formula_attempt");
    try {
        statements();
    } catch (const pqxx::sql_error &error) {
        work.exec0("ROLLBACK TO SAVEPOINT formula_attempt");
        return database_reason(error);
    }
    work.exec0("RELEASE SAVEPOINT formula_attempt");
    return std::nullopt;
}

// Each join is prefixed with a space so the result follows "FROM <table> AS t" directly; no joins
// gives "".
std::string joined(const std::vector<std::string> &joins) {
    std::string out;
    for (const auto &join : joins) {
        out += " " + join;
    }
    return out;
}

// A formula ready to run: its index in the target's columns and its SQL expression over the row
// alias `t`.
struct Computed {
    std::size_t position;
    std::string sql;
};

// The table calculated columns are written into: an entity's, whose rows are keyed by its primary key, or a
// time series', keyed by `_row`, whose rows the facts already hold are marked when their values change.
struct CalculatedTable {
    std::string id;
    std::string label; // "entity accounts", for the log
    std::string table;
    std::string key; // the quoted key column
    // A reference: the loaded entity or series must outlive the target, which holds because each
    // calling function keeps it in scope through run().
    const std::vector<ColumnSpec> &columns;
    // Set for a series only; it makes changed_rows mark the facts rows each UPDATE changed.
    bool touches_facts = false;
};

// A time series' formulas read its own row: there are no lookups from a series to follow.
class SeriesLinks final : public FormulaLinks {
public:
    // No linked column resolves, and any rollup is refused with bad_request "rollup_unavailable".
    std::optional<std::string> linked_column(const nlohmann::json & /*column_item*/) override { return std::nullopt; }
    std::string rollup(const nlohmann::json & /*rollup*/, std::vector<std::string> & /*joins*/) override {
        throw ApiError::bad_request("rollup_unavailable", "A time series column can't roll up linked records.");
    }
};

class Materializer {
public:
    Materializer(pqxx::work &work, const CalculatedTable &target, FormulaLinks &links)
        : m_work(work), m_target(target), m_links(links) {}

    CalculatedOutcome run() {
        const auto &columns = m_target.columns;
        auto plan = plan_formulas(columns);
        forget_other_summaries(plan);
        // Columns the plan rejected or blocked start out failed, so nothing that reads them is
        // computed.
        m_errors = plan.errors;
        m_errors.insert(plan.blocked.begin(), plan.blocked.end());
        // Layers come in dependency order, so every column a layer reads has already either got
        // its values or failed in m_errors.
        for (const auto &layer : plan.layers) {
            std::vector<std::size_t> plain;
            std::vector<std::size_t> summarised;
            for (const auto position : layer) {
                // A formula reading a failed column fails too, naming that column, and is never
                // emitted or run.
                if (const auto broken = failed_read(plan.formulas.at(position))) {
                    m_errors[position] = "It reads \"" + columns[*broken].display_name + "\", which can't be computed.";
                } else if (plan.formulas.at(position).summarize) {
                    summarised.push_back(position);
                } else {
                    plain.push_back(position);
                }
            }
            // The layer's plain formulas run together first; the summarised ones follow, each with
            // its own selection and write-back.
            update(plan, plain);
            for (const auto position : summarised) {
                summarise(plan.formulas.at(position), position);
            }
        }
        // Each failed column is emptied in every record still holding a value. This goes through
        // changed_rows so a series also marks its facts rows; the row count is discarded.
        for (const auto &[position, why] : m_errors) {
            const auto column = quoted_column(columns[position].physical);
            SqlParams params;
            changed_rows("UPDATE " + m_target.table + " AS d SET " + column + " = NULL WHERE d." + column +
                             " IS NOT NULL",
                         params);
        }
        // One entry per column: null clears an earlier formula_error, and text records the reason.
        // Rows already equal are left untouched.
        auto errors = nlohmann::json::object();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto error = m_errors.find(i);
            errors[columns[i].column_id] = error == m_errors.end() ? nlohmann::json() : nlohmann::json(error->second);
        }
        m_work.exec_params0("UPDATE object_columns c SET formula_error = v.error FROM jsonb_each_text($2::jsonb) AS "
                            "v(id, error) WHERE c.object_id = $1::uuid AND c.id::text = v.id AND c.formula_error IS "
                            "DISTINCT FROM v.error",
                            m_target.id, errors.dump());
        m_outcome.failed = static_cast<int>(m_errors.size());
        return m_outcome;
    }

private:
    // A column that no longer summarises loses its hashes, so summarising again later starts afresh.
    void forget_other_summaries(const FormulaPlan &plan) {
        auto keep = nlohmann::json::array();
        for (const auto &[position, formula] : plan.formulas) {
            if (formula.summarize) {
                keep.push_back(m_target.columns[position].column_id);
            }
        }
        // With no summarising column `keep` is [], and NOT IN an empty set removes every hash of
        // the target.
        m_work.exec_params0(
            "DELETE FROM formula_summaries s USING object_columns c WHERE c.id = s.column_id AND "
            "c.object_id = $1::uuid AND c.id::text NOT IN (SELECT jsonb_array_elements_text($2::jsonb))",
            m_target.id, keep.dump());
    }

    // Answers the position of a column the formula reads that has already failed, or nullopt.
    std::optional<std::size_t> failed_read(const Formula &formula) const {
        for (const auto &[read, block] : formula.reads) {
            if (m_errors.contains(read)) {
                return read;
            }
        }
        return std::nullopt;
    }

    // One statement for the columns of a layer; when it fails, each column alone, to find the one at fault.
    void update(const FormulaPlan &plan, const std::vector<std::size_t> &positions) {
        if (positions.empty()) {
            return;
        }
        // One FormulaSql gathers the joins and parameters of all expressions, since they share one
        // statement.
        FormulaSql sql;
        std::vector<Computed> computed;
        for (const auto position : positions) {
            auto expression = emit_formula(plan.formulas.at(position), m_target.columns, position, m_links, sql);
            if (expression) {
                computed.push_back({position, std::move(*expression)});
            } else {
                m_errors[position] = expression.error();
            }
        }
        if (computed.empty()) {
            return;
        }
        const auto failure = try_update(computed, sql);
        if (!failure) {
            m_outcome.computed += static_cast<int>(computed.size());
            return;
        }
        // With a single formula the combined reason is that column's own.
        if (computed.size() == 1) {
            m_errors[computed.front().position] = "The values could not be computed: " + *failure + ".";
            return;
        }
        // Each formula is re-emitted into a fresh FormulaSql, because the shared one holds every
        // column's joins and parameters. The savepoint has already undone the combined attempt, so
        // only the columns that fail alone are marked.
        for (const auto &one : computed) {
            FormulaSql alone;
            auto expression =
                emit_formula(plan.formulas.at(one.position), m_target.columns, one.position, m_links, alone);
            if (!expression) {
                m_errors[one.position] = expression.error();
            } else if (const auto failure = try_update({{one.position, *expression}}, alone)) {
                m_errors[one.position] = "The values could not be computed: " + *failure + ".";
            } else {
                ++m_outcome.computed;
            }
        }
    }

    // Computes the columns for every record in one SELECT (so aggregates see the whole table) and writes the
    // records whose value differs; answers the database's reason when it refuses.
    std::optional<std::string> try_update(const std::vector<Computed> &computed, FormulaSql &sql) {
        const auto &key = m_target.key;
        std::string set;
        std::string select;
        std::string changed;
        // For columns a and b this gives SET a = c.a, b = c.b. The subquery selects t.<key> AS
        // _vl_key, <expr a> AS a, <expr b> AS b, and records are written only where d.a or d.b IS
        // DISTINCT FROM its computed value.
        for (const auto &[position, expression] : computed) {
            const auto column = quoted_column(m_target.columns[position].physical);
            set += (set.empty() ? "" : ", ") + column + " = c." + column;
            select += ", " + expression + " AS " + column;
            changed += (changed.empty() ? "" : " OR ") + ("d." + column + " IS DISTINCT FROM c." + column);
        }
        const auto statement = "UPDATE " + m_target.table + " AS d SET " + set + " FROM (SELECT t." + key +
                               " AS _vl_key" + select + " FROM " + m_target.table + " AS t" + joined(sql.joins) +
                               ") AS c WHERE d." + key + " = c._vl_key AND (" + changed + ")";
        long long rows = 0;
        // changed_rows runs inside the savepoint, so for a series the facts marking is undone with
        // the UPDATE.
        auto refused = guarded(m_work, [&] { rows = changed_rows(statement, sql.params); });
        if (refused) {
            log_warn(m_target.label + ": the database refused a formula: " + *refused);
            return refused;
        }
        m_outcome.rows_changed += rows;
        return std::nullopt;
    }

    // SUMMARIZE: the records whose text changed since their summary was made (or that have none), at most
    // kSummariesPerRun of them, are summarised here and written back with the hash of their text.
    void summarise(const Formula &formula, std::size_t position) {
        const auto &column = m_target.columns[position];
        FormulaSql sql;
        auto input = emit_formula(formula, m_target.columns, position, m_links, sql);
        if (!input) {
            m_errors[position] = input.error();
            return;
        }
        const auto key = "t." + m_target.key;
        const auto target = quoted_column(column.physical);
        const auto column_id = sql.params.bind(column.column_id, "uuid");
        // A record qualifies when the md5 of its whole input (null counted as '') differs from the
        // stored hash or none is stored. It also qualifies when its value is empty but its input
        // is not blank, as after a failed column was emptied. Ordering by key makes each run take
        // the lowest keys still pending. One row beyond the limit is fetched to learn that more
        // remain.
        const auto select = "SELECT i.k, left(i.input, " + std::to_string(kSummaryInputChars) +
                            "), md5(coalesce(i.input, '')) FROM (SELECT " + key + "::text AS k, " + *input +
                            " AS input, t." + target + " AS current FROM " + m_target.table + " AS t" +
                            joined(sql.joins) + ") AS i LEFT JOIN formula_summaries s ON s.column_id = " + column_id +
                            " AND s.record_key = i.k WHERE s.input_hash IS DISTINCT FROM md5(coalesce(i.input, '')) "
                            "OR (i.current IS NULL AND nullif(btrim(i.input), '') IS NOT NULL) ORDER BY i.k LIMIT " +
                            std::to_string(kSummariesPerRun + 1);
        long long changed = 0;
        const auto refused = guarded(m_work, [&] {
            const auto rows = m_work.exec_params(select, pqxx::prepare::make_dynamic_params(sql.params.values()));
            auto made = nlohmann::json::array();
            for (const auto &row : rows) {
                // Only the extra row reaches this: more records qualify than one run may
                // summarise, so summaries_left rises by one and the rest wait.
                if (static_cast<long long>(made.size()) == kSummariesPerRun) {
                    ++m_outcome.summaries_left;
                    break;
                }
                // A null input, and likewise an empty summary, is written as null.
                const auto summary = row[1].is_null() ? std::string() : summarize_text(row[1].as<std::string>());
                made.push_back({{"k", row[0].as<std::string>()},
                                {"s", summary.empty() ? nlohmann::json() : nlohmann::json(summary)},
                                {"h", row[2].as<std::string>()}});
            }
            // The same batch feeds three statements: values written where they differ, hashes
            // upserted per record, and hashes of records gone from the table deleted. A refusal
            // undoes all three together.
            const auto batch = made.dump();
            changed = static_cast<long long>(
                m_work
                    .exec_params("UPDATE " + m_target.table + " AS t SET " + target +
                                     " = v.s FROM jsonb_to_recordset($1::jsonb) AS v(k text, s text, h text) WHERE " +
                                     key + "::text = v.k AND t." + target + " IS DISTINCT FROM v.s",
                                 batch)
                    .affected_rows());
            m_work.exec_params0("INSERT INTO formula_summaries (column_id, record_key, input_hash) SELECT $2::uuid, "
                                "v.k, v.h FROM jsonb_to_recordset($1::jsonb) AS v(k text, s text, h text) ON CONFLICT "
                                "(column_id, record_key) DO UPDATE SET input_hash = EXCLUDED.input_hash",
                                batch, column.column_id);
            m_work.exec_params0("DELETE FROM formula_summaries s WHERE s.column_id = $1::uuid AND NOT EXISTS (SELECT "
                                "1 FROM " +
                                    m_target.table + " AS t WHERE " + key + "::text = s.record_key)",
                                column.column_id);
        });
        // The column stays failed, so run() empties it at the end and records the reason.
        if (refused) {
            m_errors[position] = "The values could not be computed: " + *refused + ".";
            return;
        }
        m_outcome.rows_changed += changed;
        ++m_outcome.computed;
    }

    // Runs an UPDATE of the table aliased `d`; answers the rows it changed. For a series, those the facts hold
    // are marked for the next facts build.
    long long changed_rows(const std::string &update, SqlParams &params) {
        // The update must alias its table `d`; the series form returns d._row, d._record and
        // d._date from it.
        if (!m_target.touches_facts) {
            return static_cast<long long>(
                m_work.exec_params(update, pqxx::prepare::make_dynamic_params(params.values())).affected_rows());
        }
        // The id is bound into the same parameters as the update's. The data-modifying CTE
        // `touched` runs even though the final SELECT reads only `changed`.
        const auto id = params.bind(m_target.id, "uuid");
        return m_work
            .exec_params1("WITH changed AS (" + update + " RETURNING d._row, d._record, d._date), touched AS (" +
                              touch_facts_sql(id, "changed") + ") SELECT count(*) FROM changed",
                          pqxx::prepare::make_dynamic_params(params.values()))[0]
            .as<long long>();
    }

    pqxx::work &m_work;
    const CalculatedTable &m_target;
    FormulaLinks &m_links;
    // Failure reason per column position, filled across all layers and read by failed_read and the
    // end of run().
    std::map<std::size_t, std::string> m_errors;
    CalculatedOutcome m_outcome;
};

// True only when the column existed before, with an id that `before` holds, was already
// calculated, and has the same data type and expression blocks. A new column always answers false.
bool unchanged(const ColumnSpec &column, const StoredEntity *before) {
    if (before == nullptr || column.column_id.empty()) {
        return false;
    }
    const auto *stored = before->column(column.column_id);
    return stored != nullptr && stored->is_calculated_field && stored->data_type == column.data_type &&
           stored->expression_blocks == column.expression_blocks;
}

} // namespace

CalculatedOutcome compute_calculated_columns(pqxx::work &work, const std::string &entity_id) {
    const auto entity = load_entity(work, entity_id, true);
    const auto links = links_for(work, entity);
    const CalculatedTable target{.id = entity.id,
                                 .label = "entity " + entity.object_name,
                                 .table = entity.table(),
                                 .key = quoted_column(entity.key().physical),
                                 .columns = entity.columns};
    return Materializer(work, target, *links).run();
}

CalculatedOutcome compute_series_calculated(pqxx::work &work, const std::string &series_id) {
    const auto series = load_series(work, series_id, true);
    SeriesLinks links;
    const CalculatedTable target{.id = series.id,
                                 .label = "time series " + series.object_name,
                                 .table = series.table(),
                                 .key = "_row",
                                 .columns = series.columns,
                                 .touches_facts = true};
    return Materializer(work, target, links).run();
}

void check_formulas(pqxx::transaction_base &tx, const StoredEntity &entity, const StoredEntity *before) {
    const auto plan = plan_formulas(entity.columns);
    // Nothing to check without formulas or plan errors.
    if (plan.formulas.empty() && plan.errors.empty()) {
        return;
    }
    // Position 3 gives "columns.3.expression_blocks".
    const auto field = [](std::size_t position) {
        return "columns." + std::to_string(position) + ".expression_blocks";
    };
    FieldErrors errors;
    for (const auto &[position, why] : plan.errors) {
        errors.add(field(position), why);
    }
    const auto links = links_for(tx, entity);
    // Columns the plan rejected are already reported. The others are emitted against the current
    // links only to see whether they compile, and an emission error counts unless the column is
    // unchanged since `before`.
    for (const auto &[position, formula] : plan.formulas) {
        if (plan.errors.contains(position)) {
            continue;
        }
        FormulaSql sql;
        const auto written = emit_formula(formula, entity.columns, position, *links, sql);
        if (!written && !unchanged(entity.columns[position], before)) {
            errors.add(field(position), written.error());
        }
    }
    errors.check();
}

} // namespace vantlock::api::foundry
