/*
 * Serves the time series endpoints: list and read, create, update, delete and clear, the
 * configuration view, preview, export, append and distinct column values. Create and update read
 * the body into a SeriesSpec, check the column roles against the columns and the entity mapping
 * against the stored entity, and gather every problem in FieldErrors, checked once before anything
 * is written. They then write the series row, its columns and data table, and its dependency on
 * the mapped entity in one transaction. Writes mark the facts stale and, after commit, start a
 * refresh job; a queued or running refresh is what the records show as training.
 */
#include "modules/foundry/series.hpp"

#include "app/config.hpp"
#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/ds_services/data_version.hpp"
#include "modules/foundry/data_object.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/hierarchy_jobs.hpp"
#include "modules/foundry/object_append.hpp"
#include "modules/foundry/object_columns.hpp"
#include "modules/foundry/object_load.hpp"
#include "modules/foundry/object_table.hpp"
#include "modules/foundry/pipeline_status.hpp"
#include "modules/foundry/series_load.hpp"
#include "modules/foundry/series_model.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// Used when no limit is asked; page_number caps any asked limit at kMaxSeriesPage, cutting a
// larger one rather than refusing it.
constexpr long long kDefaultSeriesPage = 200;
constexpr long long kMaxSeriesPage = 1000;
// The most distinct values series_column_values returns.
constexpr int kMaxColumnValues = 1000;
// The noun used in load logs and in messages about a series' columns.
constexpr std::string_view kSeriesNoun = "time series";

// The record of every series, or of one, as the API shows it, less its columns and training status (added from
// the catalog and the job queue). Rows: id, facts_stale, record.
const std::string kSeriesSelect =
    "SELECT s.id::text, s.facts_stale, (jsonb_build_object('id', s.id, 'display_name', s.display_name, "
    "'object_name', o.object_name, 'description', s.description, 'source_file_type', s.source_file_type, "
    "'category', s.source_file_type, 'aggregation_type', s.aggregation_type, "
    "'source_type', coalesce(nullif(s.metadata ->> 'source_type', ''), s.source_type), 'source', s.source, "
    "'records_count', s.row_count, 'unmatched_count', s.unmatched_count, 'is_hidden', s.is_hidden, "
    "'created_by', CASE WHEN u.id IS NULL THEN NULL ELSE jsonb_build_object('name', coalesce(nullif(btrim("
    "u.first_name || ' ' || u.last_name), ''), u.email)) END, "
    "'created_on', s.created_at, 'modified_on', s.modified_on, 'facts_built_at', s.facts_built_at, "
    "'metadata', s.metadata, 'entity_mapping', (SELECT coalesce(jsonb_agg(jsonb_build_object('entity', s.entity_id, "
    "'entity_column', p ->> 'entity_column', 'source_column', p ->> 'source_column') ORDER BY n), '[]') FROM "
    "jsonb_array_elements(s.entity_mapping) WITH ORDINALITY AS m (p, n))) || "
    // A connector's settings, when the import gave some, name the source type they came from.
    "CASE WHEN s.source ? 'config' THEN jsonb_build_object('source_config', CASE WHEN jsonb_typeof(s.source -> "
    "'config') = 'object' THEN s.source -> 'config' ELSE '{}' END || jsonb_build_object('source', s.source ->> "
    "'type')) ELSE '{}' END)::text "
    "FROM series s JOIN data_objects o ON o.id = s.id LEFT JOIN users u ON u.id = s.created_by ";

std::string series_param(RequestContext &ctx) {
    return std::string(ctx.param("id"));
}

// The unsigned char cast keeps toupper defined for bytes above 127; "metric" becomes "METRIC", the
// form kSourceFileTypes is compared in.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Only a JSON true counts; the string "true" or the number 1 read as false.
bool flag_of(const nlohmann::json &object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The entity mapping a body sends: one entity for the whole mapping and its complete pairs.
struct SentMapping {
    std::string entity;
    std::vector<MappingPair> pairs;
};

// What a create or update body states.
struct SeriesSpec {
    std::string object_name;
    std::string display_name;
    std::string description;
    nlohmann::json source = nlohmann::json::object();
    std::string source_file_type; // create: required; update: `category`, which must not change
    std::string source_type;      // the body's own, "" when not sent
    std::string aggregation_type;
    bool discard_failed_rows = false;
    std::vector<ColumnSpec> columns;
    nlohmann::json metadata = nlohmann::json::object();
    std::optional<SentMapping> mapping; // nullopt when the body leaves the mapping out
};

std::string text_of(const nlohmann::json &value) {
    return value.is_string() ? std::string(trim(value.get<std::string>())) : std::string();
}

// `entity_mapping`: one {entity, entity_column, source_column} or a list of them (`source_field` read as
// `source_column`). Rows with neither side are skipped; a half-filled row is refused.
SentMapping read_mapping(const nlohmann::json &value, FieldErrors &errors) {
    SentMapping mapping;
    // A single object is wrapped in an array, so one mapping and a list of them go through the
    // same loop and item i reports its errors under entity_mapping.i.
    const auto items = value.is_array() ? value : nlohmann::json::array({value});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto &item = items[i];
        const auto at = "entity_mapping." + std::to_string(i);
        if (!item.is_object()) {
            errors.add(at, "Each mapping pairs an entity field with a file column.");
            continue;
        }
        // A missing, null or non-string field reads as "" through text_of.
        const auto entity = text_of(item.value("entity", nlohmann::json()));
        auto source = text_of(item.value("source_column", nlohmann::json()));
        if (source.empty()) {
            source = text_of(item.value("source_field", nlohmann::json()));
        }
        const auto entity_column = text_of(item.value("entity_column", nlohmann::json()));
        // Rows that leave out the entity share whichever entity another row names; two different
        // entities raise one error.
        if (!entity.empty()) {
            if (!mapping.entity.empty() && mapping.entity != entity) {
                errors.add("entity_mapping", "Map the whole file to one entity.");
            }
            mapping.entity = entity;
        }
        // A row empty on both sides is skipped silently, so a form's blank trailing row is no
        // error.
        if (entity_column.empty() && source.empty()) {
            continue;
        }
        if (entity_column.empty() || source.empty()) {
            errors.add(at, "Pick both the entity field and the file column of mapping " + std::to_string(i + 1) + ".");
            continue;
        }
        const MappingPair pair{entity_column, source};
        // An exact duplicate pair is kept once rather than refused.
        if (std::none_of(mapping.pairs.begin(), mapping.pairs.end(), [&](const MappingPair &seen) {
                return seen.entity_column == pair.entity_column && seen.source_column == pair.source_column;
            })) {
            mapping.pairs.push_back(pair);
        }
    }
    return mapping;
}

SeriesSpec read_series_body(const nlohmann::json &object, bool creating, FieldErrors &errors) {
    SeriesSpec spec;
    // Length limits are enforced by text_field; the name's character rules apply only on create,
    // since update refuses any change of the name anyway.
    spec.object_name = text_field(object, "object_name", "Object name", 200, errors);
    if (creating && !valid_object_name(spec.object_name)) {
        // A name over 55 characters gets the length message; any other invalid name gets the
        // character rule.
        errors.add("object_name", spec.object_name.size() > 55 ? "The object name can be at most 55 characters long."
                                                               : "Lowercase letters, digits and underscores.");
    }
    spec.display_name = text_field(object, "display_name", "Display name", 200, errors);
    // utf8_length counts characters, not bytes, so a two-letter name in any script passes.
    if (utf8_length(spec.display_name) < 2) {
        errors.add("display_name", "Enter a display name.");
    }
    spec.description = text_field(object, "description", "Description", 5000, errors);
    if (const auto source = object.find("source"); source != object.end() && source->is_object()) {
        spec.source = *source;
    }
    // source_file_type wins; category is read as the same field when it is absent, both
    // upper-cased.
    spec.source_file_type = upper(text_field(object, "source_file_type", "Source file type", 40, errors));
    if (spec.source_file_type.empty()) {
        spec.source_file_type = upper(text_field(object, "category", "Source file type", 40, errors));
    }
    const bool known_type = std::find(std::begin(kSourceFileTypes), std::end(kSourceFileTypes),
                                      spec.source_file_type) != std::end(kSourceFileTypes);
    // On update an empty type means keep the stored one, but a sent type must still be a known
    // one.
    if ((creating || !spec.source_file_type.empty()) && !known_type) {
        errors.add("source_file_type", "Select the source file type.");
    }
    spec.source_type = ascii_lower(text_field(object, "source_type", "Source type", 60, errors));
    spec.aggregation_type = ascii_lower(text_field(object, "aggregation_type", "Aggregation", 20, errors));
    // Read as aggregated when a new series does not say; an update that does not say keeps what is stored.
    if (spec.aggregation_type.empty()) {
        // On update the empty value stands for the stored aggregation, which update_series
        // substitutes when it writes.
        spec.aggregation_type = creating ? "aggregated" : "";
    } else if (spec.aggregation_type != "event" && spec.aggregation_type != "aggregated") {
        errors.add("aggregation_type", "Select the aggregation.");
    }
    // Either spelling of the flag turns it on.
    spec.discard_failed_rows = flag_of(object, "discard_failed_rows") || flag_of(object, "discardFailedRows");

    // Series columns carry no tags and no key: the metadata gives them their roles.
    spec.columns = read_columns(object, "A time series", errors);
    // Duplicate column names are reported against the index of the second occurrence.
    std::set<std::string> names;
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        auto &column = spec.columns[i];
        // Whatever tags, key flag or link the body sends for a series column is dropped.
        column.tags.clear();
        column.is_primary_key = false;
        column.hyper_link.clear();
        if (!names.insert(column.name).second) {
            errors.add("columns." + std::to_string(i) + ".name", "Column \"" + column.name + "\" is listed twice.");
        }
    }
    // A null metadata counts as absent and leaves the empty object.
    if (const auto metadata = object.find("metadata"); metadata != object.end() && !metadata->is_null()) {
        if (metadata->is_object()) {
            spec.metadata = *metadata;
        } else {
            errors.add("metadata", "The column roles are a record of role names and columns.");
        }
    }
    // On create a missing mapping becomes an empty SentMapping, which check_mapping refuses with
    // "Choose an entity"; on update nullopt means the stored mapping stays.
    if (const auto mapping = object.find("entity_mapping"); mapping != object.end() && !mapping->is_null()) {
        spec.mapping = read_mapping(*mapping, errors);
    } else if (creating) {
        spec.mapping = SentMapping{};
    }
    return spec;
}

// The pointer points into `columns` and is valid only while that vector is unchanged.
const ColumnSpec *named(const std::vector<ColumnSpec> &columns, std::string_view name) {
    const auto found =
        std::find_if(columns.begin(), columns.end(), [&](const ColumnSpec &c) { return c.name == name; });
    return found == columns.end() ? nullptr : &*found;
}

// The roles each source file type needs.
void check_required_roles(const SeriesMetadata &roles, const std::string &file_type, FieldErrors &errors) {
    // The ID and primary date roles are required whatever the file type.
    if (roles.id_column.empty()) {
        errors.add("metadata.id_column", "Choose the ID column.");
    }
    if (roles.primary_date_column.empty()) {
        errors.add("metadata.primary_date_column", "Choose the primary date column.");
    }
    // At most one type-specific rule applies: OUTCOME accepts a status or a stage column, and
    // ACTIVITY_HISTORY needs only the two common roles.
    if (file_type == "METRIC" && roles.measure_column.empty()) {
        errors.add("metadata.measure_column", "Choose at least one measure column.");
    } else if (file_type == "SURVEY" && roles.measure_column.empty()) {
        errors.add("metadata.measure_column", "Choose the score column as a measure.");
    } else if (file_type == "TEXTUAL" && roles.text_column.empty()) {
        errors.add("metadata.text_column", "Choose the text column.");
    } else if (file_type == "OUTCOME" && roles.status_column.empty() && roles.stage_column.empty()) {
        errors.add("metadata.status_column", "Choose the status (or stage) column.");
    }
}

// The column roles against the columns they name, and the roles each source file type needs.
void check_roles(const SeriesMetadata &roles, const std::string &file_type, const std::vector<ColumnSpec> &columns,
                 FieldErrors &errors) {
    check_required_roles(roles, file_type, errors);
    // The column a role names, or null (with the error) when the series has none of that name.
    const auto column_for = [&](std::string_view role, const std::string &name) -> const ColumnSpec * {
        const auto *column = named(columns, name);
        if (column == nullptr) {
            errors.add("metadata." + std::string(role), "\"" + name + "\" is not a column of this time series.");
        }
        return column;
    };
    const std::array<std::pair<std::string_view, const std::string *>, 11> singles = {{
        {"id_column", &roles.id_column},
        {"primary_date_column", &roles.primary_date_column},
        {"text_column", &roles.text_column},
        {"question_column", &roles.question_column},
        {"stage_column", &roles.stage_column},
        {"status_column", &roles.status_column},
        {"type_column", &roles.type_column},
        {"subject_column", &roles.subject_column},
        {"body_column", &roles.body_column},
        {"from_email_column", &roles.from_email_column},
        {"to_email_column", &roles.to_email_column},
    }};
    for (const auto &[role, name] : singles) {
        // An empty name means the role is unset and is not looked up.
        const auto *column = name->empty() ? nullptr : column_for(role, *name);
        // The primary date must be a DATE column read from the file, not a calculated one.
        if (column != nullptr && role == "primary_date_column" &&
            (column->data_type != "DATE" || column->is_calculated_field)) {
            errors.add("metadata.primary_date_column", "The primary date column \"" + column->display_name +
                                                           "\" must be a Date column read from the file.");
        }
    }
    const std::array<std::pair<std::string_view, const std::vector<std::string> *>, 4> lists = {{
        {"grouping_column", &roles.grouping_column},
        {"measure_column", &roles.measure_column},
        {"other_date_column", &roles.other_date_column},
        {"currency_column", &roles.currency_column},
    }};
    for (const auto &[role, names] : lists) {
        // Measure and currency columns must be NUMBER; grouping and other date columns may be of
        // any type.
        const bool numeric = role == "measure_column" || role == "currency_column";
        for (const auto &name : *names) {
            const auto *column = column_for(role, name);
            if (column != nullptr && numeric && column->data_type != "NUMBER") {
                errors.add("metadata." + std::string(role),
                           std::string(role == "measure_column" ? "Measure" : "Currency") +
                               " columns must be Number or Percent; \"" + column->display_name + "\" is not.");
            }
        }
    }
}

// The mapping against the entity as it is now and the series' columns.
void check_mapping(pqxx::transaction_base &tx, const SentMapping &mapping, const std::vector<ColumnSpec> &columns,
                   FieldErrors &errors) {
    // Both early returns avoid a further error per pair, since the pair checks need an entity and
    // at least one pair.
    if (mapping.entity.empty()) {
        errors.add("entity_mapping", "Choose an entity.");
        return;
    }
    if (mapping.pairs.empty()) {
        errors.add("entity_mapping", "Min. 1 Mapping is required");
        return;
    }
    std::optional<StoredEntity> entity;
    try {
        // load_entity throws ApiError when the entity is gone; that becomes a field error so it is
        // reported with the rest instead of ending the request.
        entity = load_entity(tx, mapping.entity);
    } catch (const ApiError &) {
        errors.add("entity_mapping", "The entity this file is mapped to no longer exists; choose another.");
        return;
    }
    for (std::size_t i = 0; i < mapping.pairs.size(); ++i) {
        const auto &pair = mapping.pairs[i];
        const auto at = "entity_mapping." + std::to_string(i);
        // refuse_mapped_removals matches stored entity_column values against object_columns ids,
        // so a pair must name a field the entity has now.
        if (entity->column(pair.entity_column) == nullptr) {
            errors.add(at + ".entity_column", "Mapping " + std::to_string(i + 1) + " names a field " +
                                                  entity->display_name + " does not have.");
        }
        const auto *column = named(columns, pair.source_column);
        if (column == nullptr) {
            errors.add(at + ".source_column", "\"" + pair.source_column + "\" is not a column of this time series.");
        } else if (column->is_calculated_field) {
            errors.add(at + ".source_column",
                       "\"" + column->display_name + "\" is calculated; map a column read from the file.");
        }
    }
}

nlohmann::json mapping_json(const std::vector<MappingPair> &pairs) {
    // The stored form holds only the pairs; the entity id is kept in its own column of the series
    // row.
    auto stored = nlohmann::json::array();
    for (const auto &pair : pairs) {
        stored.push_back({{"entity_column", pair.entity_column}, {"source_column", pair.source_column}});
    }
    return stored;
}

bool same_mapping(const StoredSeries &stored, const SentMapping &sent) {
    // The comparison keeps pair order, so the same pairs in another order count as a remap and are
    // subject to refuse_if_depended_on.
    return stored.entity_id == sent.entity && stored.mapping.size() == sent.pairs.size() &&
           std::equal(stored.mapping.begin(), stored.mapping.end(), sent.pairs.begin(),
                      [](const MappingPair &a, const MappingPair &b) {
                          return a.entity_column == b.entity_column && a.source_column == b.source_column;
                      });
}

// The business category: the metadata's when it names one, else the body's, else `fallback`.
std::string resolved_source_type(nlohmann::json &metadata, const std::string &sent, const std::string &fallback) {
    // Metadata without a source_type and a body sending "churn" gives "churn"; with neither it
    // falls back ("generic" on create, the stored type on update). The result is written back so
    // the stored metadata always names it.
    auto type = SeriesMetadata::read(metadata).source_type;
    if (type.empty()) {
        type = !sent.empty() ? sent : fallback;
    }
    metadata["source_type"] = type;
    return type;
}

// The series shows under its entity's dependencies (and blocks the entity's deletion) while it is mapped.
void register_mapping(pqxx::work &work, const std::string &series_id, const std::string &entity_id,
                      const std::string &name, bool hidden) {
    // Delete then insert keeps at most one foundry dependency per series; an unmapped series ends
    // up with none.
    work.exec_params0("DELETE FROM object_dependencies WHERE kind = 'foundry' AND dependent_id = $1", series_id);
    if (!entity_id.empty()) {
        // blocks_delete makes the entity's deletion refuse while this series is mapped to it.
        work.exec_params0("INSERT INTO object_dependencies (object_id, kind, dependent_id, name, hidden, "
                          "blocks_delete) VALUES ($1::uuid, 'foundry', $2, $3, $4, true)",
                          entity_id, series_id, name, hidden);
    }
}

// A mapping the scorecards or root analyses built on the series rely on cannot change under them.
void refuse_if_depended_on(pqxx::transaction_base &tx, const StoredSeries &series) {
    auto scorecards = nlohmann::json::array();
    auto analyses = nlohmann::json::array();
    std::string listed;
    // ORDER BY kind DESC lists scorecards before root analyses, and each kind by name, in the
    // message and the lists alike.
    for (const auto &row : tx.exec_params("SELECT kind, name FROM object_dependencies WHERE object_id = $1::uuid AND "
                                          "kind IN ('scorecard', 'root_analysis') ORDER BY kind DESC, name",
                                          series.id)) {
        const auto kind = row[0].as<std::string>();
        const auto name = row[1].as<std::string>();
        (kind == "scorecard" ? scorecards : analyses).push_back(name);
        listed +=
            (listed.empty() ? "" : ", ") + std::string(kind == "scorecard" ? "scorecard " : "root analysis ") + name;
    }
    if (listed.empty()) {
        return;
    }
    const nlohmann::json dependents = {{"scorecards", scorecards}, {"root_analyses", analyses}};
    // 409 in_use names the dependents in the text and, split by kind, in the dependents JSON.
    throw ApiError(409, "in_use",
                   "The entity mapping of " + series.display_name +
                       " can't change while these are built on it: " + listed + ".")
        .with_json("dependents", dependents.dump());
}

// Whose series are being refreshed now: a refresh queued or running means training is under way.
std::set<std::string> refreshing(Services &services, const std::string &workspace,
                                 const std::vector<std::string> &ids) {
    std::set<std::string> busy;
    // No ids means no query and no lease of the control database, where the jobs table lives.
    if (ids.empty()) {
        return busy;
    }
    auto lease = services.pools.lease(services.config.control_database);
    pqxx::read_transaction read(*lease);
    for (const auto &row :
         read.exec_params("SELECT DISTINCT object_id FROM jobs WHERE workspace = $1 AND kind = $2 AND "
                          "status IN ('queued', 'running') AND object_id IN (SELECT "
                          "jsonb_array_elements_text($3::jsonb))",
                          workspace, std::string(kRefreshJob), nlohmann::json(ids).dump())) {
        busy.insert(row[0].as<std::string>());
    }
    return busy;
}

// The records of `rows` (as kSeriesSelect reads them), with their columns and training status.
nlohmann::json series_records(Services &services, RequestContext &ctx, pqxx::transaction_base &tx,
                              const pqxx::result &rows) {
    std::vector<std::string> ids;
    for (const auto &row : rows) {
        ids.push_back(row[0].as<std::string>());
    }
    // Columns for all rows are loaded in one call and picked per id below.
    auto columns = load_columns(tx, ids);
    const auto busy = refreshing(services, ctx.current_workspace().id, ids);
    auto records = nlohmann::json::array();
    for (const auto &row : rows) {
        const auto id = row[0].as<std::string>();
        auto record = nlohmann::json::parse(row[2].as<std::string>());
        // Training status comes from the stale flag and whether a refresh is queued or running for
        // this id.
        record["training_status"] = training_status_of(row[1].as<bool>(), busy.contains(id));
        auto shown = columns_json(columns[id]);
        // Drops the fields series columns never use, mirroring what read_series_body clears on
        // input.
        for (auto &column : shown) {
            column.erase("tags");
            column.erase("is_primary_key");
            column.erase("hyper_link");
        }
        record["columns"] = std::move(shown);
        records.push_back(std::move(record));
    }
    return records;
}

// Missing gives the fallback, a non-number a 400, and anything larger the cap: limit=5000 returns
// 1000.
long long page_number(const RequestContext &ctx, std::string_view key, long long fallback, long long most) {
    const auto asked = ctx.query.get(std::string(key));
    if (!asked) {
        return fallback;
    }
    const auto parsed = parse_unsigned(*asked);
    if (!parsed) {
        throw ApiError(400, "invalid_query", std::string(key) + " must be a whole number.");
    }
    return static_cast<long long>(std::min<unsigned long long>(*parsed, static_cast<unsigned long long>(most)));
}

std::string file_type_label(std::string_view type) {
    // Special-cased because the general rule would give "Activity_history".
    if (type == "ACTIVITY_HISTORY") {
        return "Activity History";
    }
    std::string label(type);
    // Lower-cases all but the first byte: "OUTCOME" becomes "Outcome". An empty type is not
    // expected here.
    std::transform(label.begin() + 1, label.end(), label.begin() + 1,
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return label;
}

// Upper-cases only the first byte: "generic" becomes "Generic".
std::string capitalised(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

} // namespace

nlohmann::json list_series(Services &services, RequestContext &ctx) {
    // The search is trimmed; an empty one matches every series through the `$1 = ''` test.
    const auto search = std::string(trim(ctx.query.get("search").value_or("")));
    const auto limit = page_number(ctx, "limit", kDefaultSeriesPage, kMaxSeriesPage);
    // The offset is capped at the int range rather than refused.
    const auto offset = page_number(ctx, "offset", 0, std::numeric_limits<int>::max());
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    // Hidden series are listed as well; the list screen leaves them out after paging, so the count is the
    // server's.
    const auto matches = std::string("WHERE $1 = '' OR strpos(lower(s.display_name || ' ' || o.object_name), "
                                     "lower($1)) > 0 ");
    // The count uses the same filter without paging, so it is the total for the search, hidden
    // series included.
    const auto count =
        read.exec_params1("SELECT count(*) FROM series s JOIN data_objects o ON o.id = s.id " + matches, search)[0]
            .as<long long>();
    // Ordering by creation time then id keeps pages stable when creation times tie.
    const auto rows = read.exec_params(kSeriesSelect + matches + "ORDER BY s.created_at, s.id LIMIT $2 OFFSET $3",
                                       search, limit, offset);
    return {{"results", series_records(services, ctx, read, rows)}, {"count", count}};
}

nlohmann::json get_series(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto series = load_series(read, series_param(ctx));
    // load_series has already found the series, so the select returns its one record and at(0)
    // takes it.
    return series_records(services, ctx, read, read.exec_params(kSeriesSelect + "WHERE s.id = $1::uuid", series.id))
        .at(0);
}

nlohmann::json create_series(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    auto spec = read_series_body(body, true, errors);
    // Roles are checked against the merged metadata, after resolved_source_type has written the
    // source type into it.
    auto metadata = SeriesMetadata::merge(nlohmann::json::object(), spec.metadata);
    const auto source_type = resolved_source_type(metadata, spec.source_type, "generic");
    check_roles(SeriesMetadata::read(metadata), spec.source_file_type, spec.columns, errors);
    const auto file_id = file_id_of(spec.source.value("object_id", nlohmann::json()));
    if (text_of(spec.source.value("type", nlohmann::json())).empty()) {
        // A source without a type is an uploaded file, which series_config shows as "Uploaded
        // file".
        spec.source["type"] = "USER";
    }
    const auto &workspace = ctx.current_workspace();
    const auto user = ctx.current_caller().id;
    // Lives outside the transaction's block so a refused load can still be reported after the
    // rollback.
    FailedRows failed(services.config);
    std::string id;
    LoadResult result;
    long long unmatched = 0;
    std::string entity_name;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        const auto headers = staged_headers(work, file_id, "source");
        for (std::size_t i = 0; i < spec.columns.size(); ++i) {
            auto &column = spec.columns[i];
            // New columns get physical names f1, f2, … by position; any column_id the body sent is
            // dropped.
            column.column_id.clear();
            column.physical = "f" + std::to_string(i + 1);
            // Position 0 means the header is not in the staged file; calculated columns are not
            // read from the file and need none.
            if (!column.is_calculated_field && header_position(headers, column.name) == 0) {
                errors.add("columns." + std::to_string(i) + ".name",
                           "Column \"" + column.name + "\" is not in the uploaded file.");
            }
        }
        // read_series_body always fills the mapping on create, so the dereference has a value.
        check_mapping(work, *spec.mapping, spec.columns, errors);
        // Any error found so far stops the request here, before anything is written.
        errors.check();

        id = claim_new_object_name(work, ObjectKind::Series, spec.object_name);
        // nullif stores NULL for an empty entity id and for user id 0.
        work.exec_params0(
            "INSERT INTO series (id, display_name, description, source_file_type, aggregation_type, "
            "source_type, source, metadata, entity_id, entity_mapping, created_by) VALUES ($1::uuid, $2, "
            "$3, $4, $5, $6, $7::jsonb, $8::jsonb, nullif($9, '')::uuid, $10::jsonb, nullif($11::bigint, 0))",
            id, spec.display_name, spec.description, spec.source_file_type, spec.aggregation_type, source_type,
            spec.source.dump(), metadata.dump(), spec.mapping->entity, mapping_json(spec.mapping->pairs).dump(), user);
        for (std::size_t i = 0; i < spec.columns.size(); ++i) {
            insert_column(work, id, spec.columns[i], static_cast<int>(i));
        }
        // next_field continues the f-numbering, so the next added column gets f(count + 1).
        work.exec_params0("UPDATE data_objects SET next_field = $2 WHERE id = $1::uuid", id,
                          static_cast<int>(spec.columns.size()) + 1);
        create_series_table(work, spec.object_name, spec.columns);
        register_mapping(work, id, spec.mapping->entity, spec.display_name, false);

        // Reloaded so the load fields carry the column ids just stored.
        const auto series = load_series(work, id);
        std::vector<LoadField> fields;
        for (const auto &column : series.columns) {
            if (!column.is_calculated_field) {
                fields.push_back({column, header_position(headers, column.name)});
            }
        }
        const auto load_id = new_load(work, id, "create", file_id, user);
        const auto started = std::chrono::steady_clock::now();
        result = load_series_rows(work, series, file_id, fields, load_id, spec.discard_failed_rows, headers,
                                  failed.writer());
        // When refused, the work is never committed and rolls back as it goes out of scope, so
        // neither the series nor its table remains.
        if (!result.refused) {
            index_series_table(work, spec.object_name);
            finish_load(work, load_id, result);
            // Read back after the load, which is what sets the unmatched count reported in the
            // message.
            unmatched =
                work.exec_params1("SELECT unmatched_count FROM series WHERE id = $1::uuid", id)[0].as<long long>();
            entity_name = load_object(work, ObjectKind::Entity, spec.mapping->entity).display_name;
            work.commit();
            log_load(workspace.id, kSeriesNoun, spec.object_name, result, started);
        }
    }
    if (result.refused) {
        // Reported after the rollback, with the failed rows gathered during the load.
        failed.refuse(services, workspace, user, spec.object_name, result);
    }
    const auto job =
        start_refresh(services, workspace.id, kind_name(ObjectKind::Series), id, "create", spec.display_name);
    return {{"id", id}, {"message", series_load_message(result, unmatched, entity_name)}, {"refresh_job", job}};
}

nlohmann::json update_series(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    auto spec = read_series_body(body, false, errors);
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // The stored series is read in the same work the update writes through.
    const auto stored = load_series(work, series_param(ctx), true);
    if (!spec.object_name.empty() && spec.object_name != stored.object_name) {
        errors.add("object_name", "The object name can't change after creation (it names the data table).");
    }
    if (!spec.source_file_type.empty() && spec.source_file_type != stored.source_file_type) {
        errors.add("category", "The source file type can't change after creation.");
    }
    match_saved_columns(spec.columns, stored.columns, kSeriesNoun, errors);
    // The columns read from the file stay as they are; only calculated ones come and go.
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        // A column without an id is new, and only calculated columns may be new.
        if (spec.columns[i].column_id.empty() && !spec.columns[i].is_calculated_field) {
            errors.add("columns." + std::to_string(i) + ".is_calculated_field",
                       "Only calculated columns can be added to a time series; \"" + spec.columns[i].display_name +
                           "\" is not one.");
        }
    }
    // Every stored file column must appear again by id; only calculated ones may be dropped.
    for (const auto &saved : stored.columns) {
        if (!saved.is_calculated_field && std::none_of(spec.columns.begin(), spec.columns.end(),
                                                       [&](const auto &c) { return c.column_id == saved.column_id; })) {
            errors.add("columns", "\"" + saved.display_name + "\" is read from the file and can't be removed.");
        }
    }
    auto metadata = SeriesMetadata::merge(stored.metadata, spec.metadata);
    const auto source_type = resolved_source_type(metadata, spec.source_type, stored.source_type);
    check_roles(SeriesMetadata::read(metadata), stored.source_file_type, spec.columns, errors);
    // Without a mapping in the body the stored one is checked again, so a field the entity lost or
    // a mapped column made calculated is caught.
    const auto mapping = spec.mapping ? *spec.mapping : SentMapping{stored.entity_id, stored.mapping};
    // A series mapped to nothing (an entity's snapshot history) stays so unless the body maps it.
    if (spec.mapping || !stored.entity_id.empty()) {
        check_mapping(work, mapping, spec.columns, errors);
    }
    errors.check();
    // Decided before any write, so dependents refuse the update while nothing has changed yet.
    const bool remapped = !same_mapping(stored, mapping);
    if (remapped) {
        refuse_if_depended_on(work, stored);
    }

    // The data table is altered against the stored columns before the new column rows replace
    // them.
    alter_data_columns(work, stored.id, stored.table(), stored.columns, spec.columns);
    write_columns(work, stored.id, spec.columns);
    // The description changes only when the body has the key: omitting it keeps the stored text,
    // while "" clears it. facts_stale is set so the refresh rebuilds the facts.
    work.exec_params0(
        "UPDATE series SET display_name = $2, description = CASE WHEN $3 THEN $4 ELSE description END, "
        "aggregation_type = $5, source_type = $6, metadata = $7::jsonb, entity_id = nullif($8, '')::uuid, "
        "entity_mapping = $9::jsonb, facts_stale = true, modified_on = now() WHERE id = $1::uuid",
        stored.id, spec.display_name, body.contains("description"), spec.description,
        spec.aggregation_type.empty() ? stored.aggregation_type : spec.aggregation_type, source_type, metadata.dump(),
        mapping.entity, mapping_json(mapping.pairs).dump());
    // The dependency keeps the stored hidden flag, since the body cannot change it here.
    register_mapping(work, stored.id, mapping.entity, spec.display_name, stored.is_hidden);
    if (remapped) {
        // Records are resolved again against the new mapping, with the series reloaded so its new
        // mapping is used.
        resolve_records(work, load_series(work, stored.id), false);
    }
    work.commit();
    const auto job =
        start_refresh(services, workspace.id, kind_name(ObjectKind::Series), stored.id, "update", spec.display_name);
    return {{"id", stored.id}, {"message", spec.display_name + " saved."}, {"refresh_job", job}};
}

nlohmann::json delete_series(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    const auto series = load_series(work, series_param(ctx), true);
    // Rollups over the series are computed again once it is gone, so they say why they can't be.
    std::vector<std::pair<std::string, std::string>> readers;
    // Readers are gathered before the drop, while they can still be found and named.
    for (const auto &id : entities_reading(work, series.id)) {
        readers.emplace_back(id, load_entity(work, id).display_name);
    }
    // Drops the series' tables in all three schemas; IF EXISTS covers those never built.
    for (const auto *schema : {"data", "facts", "events"}) {
        work.exec0("DROP TABLE IF EXISTS " + std::string(schema) + ".\"" + series.object_name + "\"");
    }
    work.exec_params0("DELETE FROM object_dependencies WHERE kind = 'foundry' AND dependent_id = $1", series.id);
    work.exec_params0("DELETE FROM data_objects WHERE id = $1::uuid", series.id);
    // Bumps the data version for the workspace in the same transaction as the deletion.
    ds_services::bump_data_version(work);
    work.commit();
    // Recomputes are queued only after the commit, so they run against the state with the series
    // gone.
    for (const auto &[id, name] : readers) {
        queue_recompute(services, ctx.current_workspace().id, id, name, "Recompute calculated columns");
    }
    return {{"message", series.display_name + " deleted."}};
}

nlohmann::json clear_series(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    const auto series = load_series(work, series_param(ctx), true);
    // Empties the data table and keeps the series, its columns and its mapping.
    work.exec0("TRUNCATE " + series.table());
    // Logged as a "clear" load with no file, so series_config's Last load shows it.
    new_load(work, series.id, "clear", "", ctx.current_caller().id);
    work.exec_params0("UPDATE series SET row_count = 0, unmatched_count = 0, facts_stale = true, modified_on = now() "
                      "WHERE id = $1::uuid",
                      series.id);
    work.commit();
    const auto job =
        start_refresh(services, workspace.id, kind_name(ObjectKind::Series), series.id, "clear", series.display_name);
    // series.row_count was read before the truncate, so the message gives the number removed.
    return {{"message", "Removed " + std::to_string(series.row_count) + " records; the configuration was kept."},
            {"refresh_job", job}};
}

nlohmann::json series_config(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto series = load_series(read, series_param(ctx));
    const auto roles = series.roles();
    // An empty role shows as null, a name no column has shows as stored, and a known one by its
    // display name.
    const auto shown = [&](const std::string &name) -> nlohmann::json {
        if (name.empty()) {
            return nullptr;
        }
        const auto *column = series.column_named(name);
        return column == nullptr ? name : column->display_name;
    };
    const auto shown_list = [&](const std::vector<std::string> &names) {
        auto list = nlohmann::json::array();
        for (const auto &name : names) {
            list.push_back(shown(name));
        }
        return list;
    };
    auto rows = nlohmann::json::array();
    const auto add = [&rows](std::string_view title, nlohmann::json value) {
        rows.push_back({{"title", title}, {"value", std::move(value)}});
    };
    add("Source file type", file_type_label(series.source_file_type));
    add("Aggregation", series.aggregation_type == "event" ? "Event level" : "Aggregated level");
    const auto source_type = roles.source_type.empty() ? series.source_type : roles.source_type;
    add("Source type", capitalised(source_type));
    const auto source = series.source.value("type", std::string("USER"));
    add("Source", source == "USER" ? std::string("Uploaded file") : source);
    nlohmann::json entity_name;
    auto pairs = nlohmann::json::array();
    // An unmapped series shows Entity as null and an empty mapping list.
    if (!series.entity_id.empty()) {
        const auto entity = load_entity(read, series.entity_id);
        entity_name = entity.display_name;
        for (const auto &pair : series.mapping) {
            const auto *column = entity.column(pair.entity_column);
            // Each pair reads "source column → entity field", falling back to the raw entity
            // column when the entity has no such field.
            pairs.push_back(shown(pair.source_column).get<std::string>() + " → " +
                            (column == nullptr ? pair.entity_column : column->display_name));
        }
    }
    add("Entity", entity_name);
    add("Entity mapping", pairs);
    add("ID column", shown(roles.id_column));
    add("Primary date column", shown(roles.primary_date_column));
    add("Grouping columns", shown_list(roles.grouping_column));
    add("Measure columns", shown_list(roles.measure_column));
    add("Other date columns", shown_list(roles.other_date_column));
    // Only the roles the file type uses are listed; for SURVEY the text column is shown as the
    // comment column.
    if (series.source_file_type == "OUTCOME") {
        add("Status column", shown(roles.status_column));
        add("Stage column", shown(roles.stage_column));
        add("Type column", shown(roles.type_column));
        add("Currency columns", shown_list(roles.currency_column));
    } else if (series.source_file_type == "TEXTUAL") {
        add("Text column", shown(roles.text_column));
    } else if (series.source_file_type == "SURVEY") {
        add("Question column", shown(roles.question_column));
        add("Comment column", shown(roles.text_column));
    } else if (series.source_file_type == "ACTIVITY_HISTORY") {
        add("Subject column", shown(roles.subject_column));
        add("Body column", shown(roles.body_column));
        add("From email column", shown(roles.from_email_column));
        add("To email column", shown(roles.to_email_column));
    }
    add("Records", std::to_string(series.row_count));
    add("Unmatched records", std::to_string(series.unmatched_count));
    // The latest load by id, as in "… UTC · create · 1 row"; a series with no load shows null.
    const auto last =
        read.exec_params("SELECT to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') || ' UTC · ' "
                         "|| kind || ' · ' || rows_loaded || CASE rows_loaded WHEN 1 THEN ' row' ELSE "
                         "' rows' END FROM object_loads WHERE object_id = $1::uuid ORDER BY id DESC "
                         "LIMIT 1",
                         series.id);
    add("Last load", last.empty() ? nlohmann::json() : nlohmann::json(last[0][0].as<std::string>()));
    const auto built = read.exec_params1("SELECT to_char(facts_built_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') || "
                                         "' UTC' FROM series WHERE id = $1::uuid",
                                         series.id);
    std::string facts = "Waiting for a refresh";
    // A stale series waits for a refresh; a fresh one shows when its facts were built, if that
    // time is stored.
    if (!series.facts_stale) {
        facts = built[0].is_null() ? "Up to date" : "Up to date (built " + built[0].as<std::string>() + ")";
    }
    add("Facts", facts);
    return {{"columns", rows}};
}

nlohmann::json preview_series(Services &services, RequestContext &ctx) {
    const auto limit = preview_limit(ctx);
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto series = load_series(read, series_param(ctx));
    // Previews the data table ordered by the _row column, up to the asked limit.
    return preview_table(read, series.table(), series.columns, "_row", limit);
}

Response export_series(Services &services, RequestContext &ctx) {
    return export_table(services, ctx, [&ctx](pqxx::transaction_base &tx) {
        auto series = load_series(tx, series_param(ctx));
        // The view owns the columns moved out of the loaded series and names the export after the
        // object name.
        return TableView{series.table(), std::move(series.columns), "_row", series.object_name};
    });
}

nlohmann::json sync_series(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    refuse_sync(load_series(read, series_param(ctx)).source, kSeriesNoun);
}

nlohmann::json series_append_mapping(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    // Offers the series' own columns as the fields an append can fill.
    return append_fields(load_series(read, series_param(ctx)).columns);
}

nlohmann::json append_to_series(Services &services, RequestContext &ctx) {
    return append_in_request(services, ctx, ObjectKind::Series);
}

nlohmann::json series_column_values(Services &services, RequestContext &ctx) {
    const auto wanted = std::string(trim(ctx.query.get("column").value_or("")));
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto series = load_series(read, series_param(ctx));
    // The display name is tried first, then column()'s own lookup, so either way of naming the
    // column works.
    const auto *column = series.column_named(wanted);
    if (column == nullptr) {
        column = series.column(wanted);
    }
    if (column == nullptr) {
        const auto text = wanted.empty() ? std::string("Name the column whose values you want.")
                                         : "\"" + wanted + "\" is not a column of " + series.display_name + ".";
        throw ApiError(400, "invalid_query", text).with_field("column", text);
    }
    // Distinct values in the column's own order (numbers by size, dates by time), shown as the preview shows them.
    const auto physical = quoted_column(column->physical);
    auto values = nlohmann::json::array();
    // The inner query takes the first 1000 distinct non-null values by the column's own order; the
    // outer one formats them and sorts again by the raw value, so numbers 9 and 10 keep numeric
    // order after formatting.
    for (const auto &row : read.exec("SELECT " + shown_sql(*column) + " FROM (SELECT DISTINCT " + physical + " FROM " +
                                     series.table() + " WHERE " + physical + " IS NOT NULL ORDER BY 1 LIMIT " +
                                     std::to_string(kMaxColumnValues) + ") d ORDER BY d." + physical)) {
        values.push_back(shown_value(*column, row[0]));
    }
    return values;
}

void refuse_mapped_removals(pqxx::transaction_base &tx, const StoredEntity &entity,
                            const std::vector<ColumnSpec> &columns) {
    // Only columns with an id are kept existing ones; any stored column left out of `columns`
    // counts as removed.
    auto kept = nlohmann::json::array();
    for (const auto &column : columns) {
        if (!column.column_id.empty()) {
            kept.push_back(column.column_id);
        }
    }
    // Finds a series mapping to a field of this entity that the new column list drops; LIMIT 1
    // reports just the first, by series then column name.
    const auto used = tx.exec_params("SELECT s.display_name, c.display_name FROM series s CROSS JOIN LATERAL "
                                     "jsonb_array_elements(s.entity_mapping) p JOIN object_columns c ON c.id::text = "
                                     "p ->> 'entity_column' AND c.object_id = s.entity_id WHERE s.entity_id = $1::uuid "
                                     "AND NOT (p ->> 'entity_column') IN (SELECT jsonb_array_elements_text($2::jsonb)) "
                                     "ORDER BY s.display_name, c.display_name LIMIT 1",
                                     entity.id, kept.dump());
    if (used.empty()) {
        return;
    }
    const auto text = "\"" + used[0][1].as<std::string>() + "\" is mapped by the time series \"" +
                      used[0][0].as<std::string>() + "\"; change that series' entity mapping before removing it.";
    // Reported as a 400 field error on columns, so the entity update is refused until the series'
    // mapping changes.
    throw ApiError(400, "invalid", text).with_field("columns", text);
}

} // namespace vantlock::api::foundry
