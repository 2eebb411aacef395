/*
 * Three refresh steps for a stored time series, each run in a transaction the caller opens:
 * recounting rows, matching rows to entity records, and scoring row text for sentiment. Each loads
 * the series first and then works on the series' own data table. In the series catalog row it
 * records what it last did (row_count, resolved_mapping, sentiment_basis), so the next run can
 * compare and do only new work. The matching and sentiment steps also mark the rows they change
 * for the facts through touch_facts_sql, in the same transaction.
 */
#include "modules/foundry/timeseries_refresh.hpp"

#include "modules/foundry/facts_build.hpp"
#include "modules/foundry/sentiment.hpp"
#include "modules/foundry/series_model.hpp"
#include "modules/foundry/snapshot_series.hpp"

#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// Rows scored per statement.
constexpr long long kSentimentBatch = 2000;
// Text read of a row at most: the sentiment of a long e-mail comes from its beginning.
constexpr int kSentimentChars = 20000;

// What the rows' records were matched with: the entity, its key column and the pairs; null without a mapping.
nlohmann::json mapping_basis(pqxx::transaction_base &tx, const StoredSeries &series) {
    // With no entity or no column pairs there is nothing to match with, and this null is what gets
    // stored as the basis.
    if (series.entity_id.empty() || series.mapping.empty()) {
        return nullptr;
    }
    auto pairs = nlohmann::json::array();
    for (const auto &pair : series.mapping) {
        // Each pair becomes a two-element array [entity column, source column] in mapping order,
        // so reordering the mapping also changes the basis.
        pairs.push_back({pair.entity_column, pair.source_column});
    }
    // The entity's key column is part of the basis, so changing the key alone makes the next run
    // match every row again.
    return {{"entity", series.entity_id}, {"key", load_entity(tx, series.entity_id).key().column_id}, {"pairs", pairs}};
}

} // namespace

void count_series_rows(pqxx::work &work, const std::string &series_id) {
    const auto series = load_series(work, series_id, true);
    // The count is made in SQL and written in one statement, so no rows are read into this
    // process.
    work.exec_params0("UPDATE series SET row_count = (SELECT count(*) FROM " + series.table() + ") WHERE id = $1::uuid",
                      series.id);
}

nlohmann::json match_series_records(pqxx::work &work, const std::string &series_id) {
    const auto series = load_series(work, series_id, true);
    if (is_snapshot_series(series)) {
        return {{"rows", "kept"}, {"changed", 0}};
    }
    const auto basis = mapping_basis(work, series);
    const auto stored =
        work.exec_params1("SELECT resolved_mapping::text FROM series WHERE id = $1::uuid", series.id)[0];
    // Every row is matched again when no basis was ever stored or when the stored one differs from
    // the current one under JSON equality.
    const bool every_row = stored.is_null() || nlohmann::json::parse(stored.as<std::string>()) != basis;
    long long changed = 0;
    if (every_row) {
        changed = resolve_records(work, series, false);
    } else {
        // Rows the facts hold without a record: those that find one now are recomputed by the next facts build.
        work.exec_params0("CREATE TEMP TABLE series_unmatched ON COMMIT DROP AS SELECT _row FROM " + series.table() +
                              " WHERE _record IS NULL AND _row <= (SELECT coalesce(facts_row, 0) FROM series WHERE id "
                              "= $1::uuid)",
                          series.id);
        // The temp table was filled before this call, so it lists the rows that were unmatched,
        // and the join below picks up whatever record each now has; rows past facts_row are left
        // out because the facts do not hold them yet.
        changed = resolve_records(work, series, true);
        work.exec_params0(touch_facts_sql("$1::uuid", "(SELECT t._row, t._record, t._date FROM " + series.table() +
                                                          " t JOIN series_unmatched u ON u._row = t._row)"),
                          series.id);
    }
    // Stored in both branches after matching, so the next run compares against the basis just
    // used.
    work.exec_params0("UPDATE series SET resolved_mapping = $2::jsonb WHERE id = $1::uuid", series.id, basis.dump());
    return {{"rows", every_row ? "all" : "unmatched"}, {"changed", changed}};
}

nlohmann::json score_series_sentiment(pqxx::work &work, const std::string &series_id, SentimentScorer &scorer,
                                      long long limit) {
    const auto series = load_series(work, series_id, true); // the catalog row first, as in every step
    const auto plan = plan_facts(series);
    const auto table = series.table();
    auto columns = nlohmann::json::array();
    // Builds one SQL expression that joins the text columns with spaces and keeps at most
    // kSentimentChars characters, e.g. for columns subject and body: left(concat_ws(' ',
    // <subject>::text, <body>::text), 20000).
    std::string text = "left(concat_ws(' '";
    for (const auto *column : plan.sentiment_text) {
        columns.push_back(column->physical);
        text += ", " + quoted_column(column->physical) + "::text";
    }
    text += "), " + std::to_string(kSentimentChars) + ")";

    const auto stored_text =
        work.exec_params1("SELECT sentiment_basis::text FROM series WHERE id = $1::uuid", series.id)[0];
    const auto stored = stored_text.is_null() ? nlohmann::json() : nlohmann::json::parse(stored_text.as<std::string>());
    long long after = 0;
    // Resumes after the stored row only when the same text columns were scored before; the same
    // columns in a different order count as a change.
    if (stored.is_object() && stored.value("columns", nlohmann::json()) == columns) {
        after = stored.value("row", 0LL);
    } else if (!stored.is_null()) {
        // Other text columns: every score is made again (and the facts, whose basis names the columns, rebuilt).
        work.exec0("UPDATE " + table + " SET _sentiment = NULL WHERE _sentiment IS NOT NULL");
    }
    // With no text columns there is nothing to score, so the basis is cleared and zero counts come
    // back, after any old scores were cleared above.
    if (columns.empty()) {
        work.exec_params0("UPDATE series SET sentiment_basis = NULL WHERE id = $1::uuid", series.id);
        return {{"scorer", scorer.name()}, {"scored", 0}, {"left", 0}};
    }

    long long read = 0;
    long long scored = 0;
    // Each pass reads at most kSentimentBatch rows and never more than limit in all; e.g. limit
    // 5000 gives batches of 2000, 2000 and 1000.
    while (read < limit) {
        const auto rows =
            work.exec_params("SELECT _row, " + text + " FROM " + table + " WHERE _row > $1 ORDER BY _row LIMIT $2",
                             after, std::min(kSentimentBatch, limit - read));
        if (rows.empty()) {
            break;
        }
        std::vector<std::string> texts;
        texts.reserve(rows.size());
        for (const auto &row : rows) {
            texts.push_back(row[1].is_null() ? std::string() : row[1].as<std::string>());
        }
        const auto scores = scorer.score(texts);
        auto batch = nlohmann::json::array();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The scorer may return fewer results than texts, or an empty one for a row. Such rows
            // stay unscored but `after` still moves past them, so later runs that start from the
            // stored row do not read them again.
            if (i < scores.size() && scores[i]) {
                batch.push_back({{"r", rows[i][0].as<long long>()}, {"s", *scores[i]}});
            }
        }
        if (!batch.empty()) {
            // One statement writes the batch's scores from a JSON recordset and marks the changed
            // rows for the facts; the number of updated rows is added to scored.
            scored += work.exec_params1("WITH changed AS (UPDATE " + table +
                                            " AS d SET _sentiment = v.s FROM jsonb_to_recordset($1::jsonb) AS v(r "
                                            "bigint, s real) WHERE d._row = v.r RETURNING d._row, d._record, d._date), "
                                            "touched AS (" +
                                            touch_facts_sql("$2::uuid", "changed") + ") SELECT count(*) FROM changed",
                                        batch.dump(), series.id)[0]
                          .as<long long>();
        }
        read += static_cast<long long>(rows.size());
        // Rows come in _row order, so the last one holds the highest _row read.
        after = rows[rows.size() - 1][0].as<long long>();
    }
    // Rows past the last one read are left for a later run; this is 0 when the table was read to
    // the end.
    const auto left = work.exec_params1("SELECT count(*) FROM " + table + " WHERE _row > $1", after)[0].as<long long>();
    // The resume point and the column list are saved together, so the next run continues from here
    // only if the columns stay the same.
    work.exec_params0("UPDATE series SET sentiment_basis = $2::jsonb WHERE id = $1::uuid", series.id,
                      nlohmann::json{{"columns", columns}, {"row", after}}.dump());
    return {{"scorer", scorer.name()}, {"scored", scored}, {"left", left}};
}

} // namespace vantlock::api::foundry
