/*
 * Reads and normalises a series' role metadata, creates and indexes series data tables, reads a
 * series from the catalog, and matches series rows to entity records. Role JSON goes through
 * single_role and list_role into SeriesMetadata, and merge stores it back in that normal form.
 * Matching turns the mapping into value pairs (pair_sql), a grouped subquery of entity keys
 * (entity_keys_sql) and an ON clause (pairs_on). record_join_sql joins these into one LEFT JOIN,
 * used by a load's INSERT and by resolve_records' UPDATE, so both give equal values the same
 * record.
 */
#include "modules/foundry/series_model.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"

#include <algorithm>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// The two tables together are the keys merge accepts from `over`. source_type counts as a single
// role even though it holds a category, not a column name.
constexpr std::string_view kSingleRoles[] = {
    "id_column",   "primary_date_column", "text_column", "question_column",   "stage_column",    "status_column",
    "type_column", "subject_column",      "body_column", "from_email_column", "to_email_column", "source_type",
};
constexpr std::string_view kListRoles[] = {"grouping_column", "measure_column", "other_date_column", "currency_column"};

// For example, "Date" gives "Date", ["", 5, "Date"] gives "Date", and a number or an object gives
// "".
std::string single_role(const nlohmann::json &metadata, std::string_view key) {
    const auto found = metadata.find(key);
    if (found == metadata.end()) {
        return "";
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    if (found->is_array()) {
        for (const auto &item : *found) {
            if (item.is_string() && !item.get<std::string>().empty()) {
                return item.get<std::string>();
            }
        }
    }
    return "";
}

// For example, "Region" gives ["Region"], ["a", "", 3, "b"] gives ["a", "b"], and "" gives [].
std::vector<std::string> list_role(const nlohmann::json &metadata, std::string_view key) {
    std::vector<std::string> out;
    const auto found = metadata.find(key);
    if (found == metadata.end()) {
        return out;
    }
    if (found->is_string() && !found->get<std::string>().empty()) {
        out.push_back(found->get<std::string>());
    } else if (found->is_array()) {
        for (const auto &item : *found) {
            if (item.is_string() && !item.get<std::string>().empty()) {
                out.push_back(item.get<std::string>());
            }
        }
    }
    return out;
}

bool is_role(std::string_view key) {
    return std::find(std::begin(kSingleRoles), std::end(kSingleRoles), key) != std::end(kSingleRoles) ||
           std::find(std::begin(kListRoles), std::end(kListRoles), key) != std::end(kListRoles);
}

// The SQL type two mapped columns are compared in: their own when they share it, else text.
struct PairSql {
    // SQL over the entity table alias, with a text cast when the types differ. series_value is the
    // caller's SQL for the row's value, handled the same way.
    std::string entity_value;
    std::string series_value;
};

// Builds one pair per mapping entry, in mapping order. The entity column is found by column id and
// the series column by name; a missing one on either side throws 400 "mapping_column_missing".
// When the types differ, an integer entity column and a text series column compare as text, so 42
// matches "42". The parentheses make the cast apply to the whole expression.
std::vector<PairSql> pair_sql(const StoredSeries &series, const StoredEntity &entity, std::string_view entity_alias,
                              const std::function<std::string(const ColumnSpec &)> &value_of) {
    std::vector<PairSql> pairs;
    for (const auto &pair : series.mapping) {
        const auto *entity_column = entity.column(pair.entity_column);
        if (entity_column == nullptr) {
            throw ApiError::bad_request("mapping_column_missing", "The entity mapping of \"" + series.display_name +
                                                                      "\" names a column \"" + entity.display_name +
                                                                      "\" no longer has; edit the mapping.");
        }
        const auto *series_column = series.column_named(pair.source_column);
        if (series_column == nullptr) {
            throw ApiError::bad_request("mapping_column_missing", "The entity mapping of \"" + series.display_name +
                                                                      "\" names a column \"" + pair.source_column +
                                                                      "\" the series does not have.");
        }
        auto entity_value = std::string(entity_alias) + "." + quoted_column(entity_column->physical);
        auto series_value = value_of(*series_column);
        if (entity_column->sql_type() != series_column->sql_type()) {
            entity_value = "(" + entity_value + ")::text";
            series_value = "(" + series_value + ")::text";
        }
        pairs.push_back({std::move(entity_value), std::move(series_value)});
    }
    return pairs;
}

// The entity's records by their mapped values: (k1, k2, ..., record), one row per distinct value tuple.
std::string entity_keys_sql(const StoredEntity &entity, const std::vector<PairSql> &pairs) {
    // With two pairs this gives `SELECT e."a" AS k1, e."b" AS k2, min(e."<key>"::text) AS record
    // FROM <table> e WHERE ... IS NOT NULL AND ... IS NOT NULL GROUP BY 1, 2`. The table alias `e`
    // must match the alias record_join_sql passes to pair_sql. Grouping leaves one row per tuple,
    // so the join never duplicates a series row. min on text picks the smallest key as text, for
    // which "10" sorts before "9". The callers reach this only with a non-empty mapping, so
    // `pairs` is never empty.
    std::string select;
    std::string group;
    std::string not_null;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto k = "k" + std::to_string(i + 1);
        select += pairs[i].entity_value + " AS " + k + ", ";
        group += (i == 0 ? "" : ", ") + std::to_string(i + 1);
        not_null += (i == 0 ? " WHERE " : " AND ") + pairs[i].entity_value + " IS NOT NULL";
    }
    return "SELECT " + select + "min(e." + quoted_column(entity.key().physical) + "::text) AS record FROM " +
           entity.table() + " e" + not_null + " GROUP BY " + group;
}

std::string pairs_on(const std::vector<PairSql> &pairs, std::string_view alias) {
    std::string on;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Produces `m.k1 = <v1> AND m.k2 = <v2>`. A NULL series value equals nothing, so that row
        // stays unmatched. Entity NULLs were already filtered out in entity_keys_sql.
        on +=
            (i == 0 ? "" : " AND ") + std::string(alias) + ".k" + std::to_string(i + 1) + " = " + pairs[i].series_value;
    }
    return on;
}

} // namespace

SeriesMetadata SeriesMetadata::read(const nlohmann::json &metadata) {
    SeriesMetadata roles;
    // Metadata that is not an object, null included, reads as all roles empty.
    if (!metadata.is_object()) {
        return roles;
    }
    roles.id_column = single_role(metadata, "id_column");
    roles.primary_date_column = single_role(metadata, "primary_date_column");
    roles.grouping_column = list_role(metadata, "grouping_column");
    roles.measure_column = list_role(metadata, "measure_column");
    roles.other_date_column = list_role(metadata, "other_date_column");
    // The erase runs after both roles are read, so a column named as both primary and other date
    // keeps only the primary role.
    std::erase(roles.other_date_column, roles.primary_date_column);
    roles.currency_column = list_role(metadata, "currency_column");
    roles.text_column = single_role(metadata, "text_column");
    roles.question_column = single_role(metadata, "question_column");
    roles.stage_column = single_role(metadata, "stage_column");
    roles.status_column = single_role(metadata, "status_column");
    roles.type_column = single_role(metadata, "type_column");
    roles.subject_column = single_role(metadata, "subject_column");
    roles.body_column = single_role(metadata, "body_column");
    roles.from_email_column = single_role(metadata, "from_email_column");
    roles.to_email_column = single_role(metadata, "to_email_column");
    roles.source_type = single_role(metadata, "source_type");
    return roles;
}

nlohmann::json SeriesMetadata::to_json() const {
    // Every role is always written, an empty one as "" or [], so merge's update below sets each
    // role key.
    return {{"id_column", id_column},
            {"primary_date_column", primary_date_column},
            {"grouping_column", grouping_column},
            {"measure_column", measure_column},
            {"other_date_column", other_date_column},
            {"currency_column", currency_column},
            {"text_column", text_column},
            {"question_column", question_column},
            {"stage_column", stage_column},
            {"status_column", status_column},
            {"type_column", type_column},
            {"subject_column", subject_column},
            {"body_column", body_column},
            {"from_email_column", from_email_column},
            {"to_email_column", to_email_column},
            {"source_type", source_type}};
}

nlohmann::json SeriesMetadata::merge(const nlohmann::json &base, const nlohmann::json &over) {
    // For example, base {"primary_date_column": "d", "note": 1} with over {"measure_column": "m",
    // "foo": 2} keeps "note", drops "foo" and writes measure_column ["m"]. It keeps "d" and sets
    // every other role to empty. A non-object base starts from {}.
    auto merged = base.is_object() ? base : nlohmann::json::object();
    if (over.is_object()) {
        for (const auto &[key, value] : over.items()) {
            if (is_role(key)) {
                merged[key] = value;
            }
        }
    }
    // The roles themselves in their normal form; other keys ride along untouched.
    merged.update(read(merged).to_json());
    return merged;
}

void create_series_table(pqxx::work &work, const std::string &object_name, const std::vector<ColumnSpec> &columns) {
    std::string definition;
    for (const auto &column : columns) {
        // The typed columns come first, then the bookkeeping ones. `_date` is NOT NULL, so every
        // row needs a parsed date. `_record` is nullable, and null marks an unmatched row. `_row`
        // is generated and serves as the primary key that resolve_records joins on.
        definition += quoted_column(column.physical) + " " + column.sql_type() + ", ";
    }
    const auto table = data_table(object_name);
    work.exec0("CREATE TABLE " + table + " (" + definition +
               "_row bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, _load_id bigint NOT NULL, _loaded_at "
               "timestamptz NOT NULL DEFAULT now(), _record text, _date date NOT NULL, _sentiment real)");
}

void index_series_table(pqxx::work &work, const std::string &object_name) {
    // The index orders by record first, then date.
    work.exec0("CREATE INDEX ON " + data_table(object_name) + " (_record, _date)");
}

const ColumnSpec *StoredSeries::column(std::string_view column_id) const {
    // Both lookups return a pointer into `columns`, or nullptr when nothing matches. The pointer
    // stays valid only while `columns` is left unchanged.
    const auto found =
        std::find_if(columns.begin(), columns.end(), [&](const auto &c) { return c.column_id == column_id; });
    return found == columns.end() ? nullptr : &*found;
}

const ColumnSpec *StoredSeries::column_named(std::string_view name) const {
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const auto &c) { return c.name == name; });
    return found == columns.end() ? nullptr : &*found;
}

StoredSeries load_series(pqxx::transaction_base &tx, std::string_view id, bool lock) {
    // Checking the id before the query turns a malformed id into the same 404 as an unknown one,
    // instead of letting the `$1::uuid` cast fail in SQL.
    if (!looks_like_uuid(id)) {
        throw ApiError::not_found("series_missing", "There is no such time series.");
    }
    // `FOR UPDATE OF s` locks only the series row, not its data_objects row. coalesce turns a
    // missing entity into "", which the callers read as "mapped to no entity".
    const auto found = tx.exec_params(
        std::string("SELECT o.object_name, s.display_name, s.source_file_type, s.aggregation_type, s.source_type, "
                    "s.source::text, s.metadata::text, coalesce(s.entity_id::text, ''), s.entity_mapping::text, "
                    "s.is_hidden, s.row_count, s.unmatched_count, s.facts_stale FROM series s JOIN data_objects o ON "
                    "o.id = s.id WHERE s.id = $1::uuid") +
            (lock ? " FOR UPDATE OF s" : ""),
        std::string(id));
    if (found.empty()) {
        throw ApiError::not_found("series_missing", "There is no such time series.");
    }
    const auto &row = found[0];
    StoredSeries series;
    series.id = std::string(id);
    series.object_name = row[0].as<std::string>();
    series.display_name = row[1].as<std::string>();
    series.source_file_type = row[2].as<std::string>();
    series.aggregation_type = row[3].as<std::string>();
    series.source_type = row[4].as<std::string>();
    series.source = nlohmann::json::parse(row[5].as<std::string>());
    series.metadata = nlohmann::json::parse(row[6].as<std::string>());
    series.entity_id = row[7].as<std::string>();
    // Each element of the stored mapping array becomes one pair, with a missing key read as "".
    for (const auto &pair : nlohmann::json::parse(row[8].as<std::string>())) {
        series.mapping.push_back(
            {pair.value("entity_column", std::string()), pair.value("source_column", std::string())});
    }
    series.is_hidden = row[9].as<bool>();
    series.row_count = row[10].as<long long>();
    series.unmatched_count = row[11].as<long long>();
    series.facts_stale = row[12].as<bool>();
    // The columns are read in the same transaction, so they agree with the row just read.
    series.columns = load_columns(tx, series.id);
    return series;
}

std::string record_join_sql(pqxx::transaction_base &tx, const StoredSeries &series, std::string_view alias,
                            const std::function<std::string(const ColumnSpec &)> &value_of) {
    // With no entity or no mapping there is nothing to join. load_series_rows then stores a NULL
    // `_record`, and resolve_records clears every record.
    if (series.entity_id.empty() || series.mapping.empty()) {
        return "";
    }
    const auto entity = load_entity(tx, series.entity_id);
    const auto pairs = pair_sql(series, entity, "e", value_of);
    // The leading space lets callers append this right after a table alias, for example `... FROM
    // t` + `" LEFT JOIN (...) m ON m.k1 = t."c"`.
    return " LEFT JOIN (" + entity_keys_sql(entity, pairs) + ") " + std::string(alias) + " ON " +
           pairs_on(pairs, alias);
}

long long resolve_records(pqxx::work &work, const StoredSeries &series, bool only_unmatched) {
    const auto table = series.table();
    long long changed = 0;
    if (series.entity_id.empty() || series.mapping.empty()) {
        // affected_rows counts only the rows that had a record.
        changed = work.exec0("UPDATE " + table + " SET _record = NULL WHERE _record IS NOT NULL").affected_rows();
    } else {
        const auto join = record_join_sql(
            work, series, "m", [](const ColumnSpec &column) { return "t." + quoted_column(column.physical); });
        // The subquery joins the table to itself on `_row`. IS DISTINCT FROM writes and counts
        // only rows whose record actually changes, including NULL to key and key to NULL. With
        // `only_unmatched`, rows that already have a record are skipped even if their match would
        // now differ.
        changed = work.exec0("UPDATE " + table + " u SET _record = r.record FROM (SELECT t._row, m.record FROM " +
                             table + " t" + join + (only_unmatched ? " WHERE t._record IS NULL" : "") +
                             ") r WHERE u._row = r._row AND u._record IS DISTINCT FROM r.record")
                      .affected_rows();
    }
    // The count covers every row whatever `only_unmatched` was, so it holds both after a partial
    // and after a full pass.
    work.exec_params0("UPDATE series SET unmatched_count = (SELECT count(*) FROM " + table +
                          " WHERE _record IS NULL) WHERE id = $1::uuid",
                      series.id);
    return changed;
}

} // namespace vantlock::api::foundry
