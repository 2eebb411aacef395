#pragma once

#include "modules/foundry/entity_model.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <pqxx/transaction>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// What a series file holds; fixed when the series is made.
inline constexpr std::string_view kSourceFileTypes[] = {"TEXTUAL", "METRIC", "OUTCOME", "SURVEY", "ACTIVITY_HISTORY"};
// The business categories offered, in order; a stored value outside them is kept.
inline constexpr std::string_view kSourceTypes[] = {"usage",        "engagement", "objective", "support", "sentiment",
                                                    "subscription", "renewal",    "outcome",   "generic"};

// The column roles of a series, by column name. Single roles are "" when empty.
struct SeriesMetadata {
    std::string id_column;
    std::string primary_date_column;
    std::vector<std::string> grouping_column;
    std::vector<std::string> measure_column;
    std::vector<std::string> other_date_column; // never holds the primary date column
    std::vector<std::string> currency_column;
    std::string text_column;
    std::string question_column;
    std::string stage_column;
    std::string status_column;
    std::string type_column;
    std::string subject_column;
    std::string body_column;
    std::string from_email_column;
    std::string to_email_column;
    std::string source_type;

    // Reads stored or sent metadata: a single role takes a text or the first non-empty element of a list, a
    // list role takes a list without empty entries or a non-empty text as a one-element list; anything else is
    // empty. The primary date is dropped from the other dates.
    static SeriesMetadata read(const nlohmann::json &metadata);
    // `base` with every role `over` states written over it (update: the stored metadata is kept, the form's
    // roles win). Keys of `base` that are no role are kept as they are.
    static nlohmann::json merge(const nlohmann::json &base, const nlohmann::json &over);
    nlohmann::json to_json() const;
};

// One pair of the entity mapping: the entity column (its column id) and the series column (its name) holding
// the same value.
struct MappingPair {
    std::string entity_column;
    std::string source_column;
};

// The catalog's view of one series.
struct StoredSeries {
    std::string id;
    std::string object_name;
    std::string display_name;
    std::string source_file_type;
    std::string aggregation_type; // "event" or "aggregated"
    std::string source_type;
    nlohmann::json source;
    nlohmann::json metadata; // as stored (normalised when written)
    std::string entity_id;   // empty when the series is mapped to no entity
    std::vector<MappingPair> mapping;
    bool is_hidden = false;
    long long row_count = 0;
    long long unmatched_count = 0;
    bool facts_stale = true;
    std::vector<ColumnSpec> columns;

    SeriesMetadata roles() const { return SeriesMetadata::read(metadata); }
    const ColumnSpec *column(std::string_view column_id) const;
    const ColumnSpec *column_named(std::string_view name) const;
    std::string table() const { return data_table(object_name); }
};

// Creates a series' data table data."<object_name>" with its typed columns (physical names set) and the
// bookkeeping columns every series table has (0010_series.sql), without its index: `index_series_table` adds it,
// after the first load when there is one (an index built once over the loaded rows is several times faster than
// one grown row by row in the rows' random (record, date) order).
void create_series_table(pqxx::work &work, const std::string &object_name, const std::vector<ColumnSpec> &columns);
// The (`_record`, `_date`) index every series table has.
void index_series_table(pqxx::work &work, const std::string &object_name);

// Reads a series from the catalog, locking its row FOR UPDATE when `lock`; 404 "series_missing" when there is
// none (or the id is not a uuid).
StoredSeries load_series(pqxx::transaction_base &tx, std::string_view id, bool lock = false);

// Sets `_record` of the series' rows to the key of the entity record their mapped values match (the smallest
// key when several do; null when none does), for every row or only for rows not matched yet, and updates the
// series' `unmatched_count`. A pair is compared in its columns' own type when both sides share it, else as
// text. Set-based: one UPDATE joining an aggregate of the entity table. Answers the rows it changed.
long long resolve_records(pqxx::work &work, const StoredSeries &series, bool only_unmatched);

// The same match as a join for a load's INSERT ... SELECT: `LEFT JOIN (<entity keys>) <alias> ON <pairs>`, where
// `value_of(pair)` gives the SQL of the row's value for a mapped series column (a staged, converted value), and
// `<alias>.record` is the matched key. Empty when the series is mapped to no entity (`_record` stays null).
std::string record_join_sql(pqxx::transaction_base &tx, const StoredSeries &series, std::string_view alias,
                            const std::function<std::string(const ColumnSpec &)> &value_of);

} // namespace vantlock::api::foundry
