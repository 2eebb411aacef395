/*
 * Keeps, for each entity, one hidden series whose rows are dated snapshots of the entity's table.
 * write_snapshot finds that series, locking it, or makes it, and keeps one series column per
 * entity column. On first creation it moves an older history table into the series, then renames
 * every column and replaces the period's rows with a copy of the entity's current rows. The map of
 * which series column copies which entity column lives in the series' source JSON, rewritten on
 * each write. drop_snapshot_series removes these series with their tables, and
 * stale_snapshot_series lists those whose facts await recomputation.
 */
#include "modules/foundry/snapshot_series.hpp"

#include "common/text.hpp"
#include "modules/foundry/data_object.hpp"
#include "modules/foundry/facts_build.hpp"
#include "modules/foundry/object_columns.hpp"
#include "modules/foundry/object_load.hpp"

#include <algorithm>
#include <optional>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// "<entity object name cut to 40>_snapshots", with "_<n>" when taken: at most 55 characters.
constexpr std::size_t kNameStem = 40;
// The period column's name; if an entity column already bears it, the period column becomes
// "Snapshot date (2)".
constexpr std::string_view kDateColumn = "Snapshot date";

// The snapshot series of one entity as its snapshots keep it: which series column copies which entity column.
struct Owned {
    std::string id;
    std::string object_name;
    std::string date_column;                   // the series column holding the period
    std::map<std::string, std::string> copies; // entity column id → series column id
    bool made = false;                         // made by this write

    std::string table() const { return data_table(object_name); }
};

nlohmann::json source_of(const std::string &entity_id, const Owned &owned) {
    // This JSON is the series' source, and find_owned reads date_column and columns back from it.
    return {{"type", "SNAPSHOT"}, {"entity", entity_id}, {"date_column", owned.date_column}, {"columns", owned.copies}};
}

std::optional<Owned> find_owned(pqxx::work &work, const std::string &entity_id) {
    // FOR UPDATE OF s locks the found series row, so two snapshot writes for one entity in
    // parallel transactions run one after the other; the filters match is_snapshot_series.
    const auto found = work.exec_params(
        "SELECT s.id::text, o.object_name, s.source::text FROM series s JOIN data_objects o ON o.id = s.id WHERE "
        "s.is_hidden AND s.source ->> 'type' = 'SNAPSHOT' AND s.source ->> 'entity' = $1 FOR UPDATE OF s",
        entity_id);
    // No row means the entity has no snapshot series yet, and the caller makes one.
    if (found.empty()) {
        return std::nullopt;
    }
    const auto source = nlohmann::json::parse(found[0][2].as<std::string>());
    Owned owned{.id = found[0][0].as<std::string>(),
                .object_name = found[0][1].as<std::string>(),
                .date_column = source.value("date_column", std::string()),
                .copies = source.value("columns", std::map<std::string, std::string>()),
                .made = false};
    return owned;
}

// Adds a column to the series' table and catalog under a provisional name (the naming pass gives the real one).
std::string add_column(pqxx::work &work, const Owned &owned, const std::string &data_type,
                       const std::optional<std::string> &date_format, bool measure) {
    ColumnSpec column;
    column.physical = next_physical(work, owned.id);
    // A random uuid as name cannot clash with a real column name; name_columns replaces it, and
    // treats any name still uuid-shaped as a removed column.
    column.name = work.exec1("SELECT gen_random_uuid()::text")[0].as<std::string>();
    column.display_name = column.name;
    column.data_type = data_type;
    column.date_format = date_format;
    column.is_business_relevant = measure;
    work.exec0("ALTER TABLE " + owned.table() + " ADD COLUMN " + quoted_column(column.physical) + " " +
               column.sql_type());
    // The current column count is the next position, which places the new column after all
    // existing ones.
    const auto position =
        work.exec_params1("SELECT count(*) FROM object_columns WHERE object_id = $1::uuid", owned.id)[0].as<int>();
    insert_column(work, owned.id, column, position);
    // The catalog id is looked up by the physical name just chosen; that id is what copies and
    // date_column store.
    return work
        .exec_params1("SELECT id::text FROM object_columns WHERE object_id = $1::uuid AND physical = $2", owned.id,
                      column.physical)[0]
        .as<std::string>();
}

Owned make_series(pqxx::work &work, const StoredEntity &entity) {
    const auto stem = entity.object_name.substr(0, kNameStem) + "_snapshots";
    Owned owned;
    // Tries the stem, then stem_2, stem_3, … until claim_object_name yields an id; an empty value
    // means the name was not granted.
    for (int n = 1; owned.id.empty(); ++n) {
        owned.object_name = n == 1 ? stem : stem + "_" + std::to_string(n);
        owned.id = claim_object_name(work, ObjectKind::Series, owned.object_name).value_or("");
    }
    owned.made = true;
    const auto display_name = entity.display_name + " snapshots";
    // The source written here has no date column or copies yet; name_columns writes the complete
    // one.
    work.exec_params0("INSERT INTO series (id, display_name, source_file_type, aggregation_type, source, is_hidden, "
                      "entity_id) VALUES ($1::uuid, $2, 'METRIC', 'aggregated', $3::jsonb, true, $4::uuid)",
                      owned.id, display_name, source_of(entity.id, owned).dump(), entity.id);
    create_series_table(work, owned.object_name, {});
    index_series_table(work, owned.object_name);
    // The period column is a plain DATE and not a measure.
    owned.date_column = add_column(work, owned, "DATE", "YYYY-MM-DD", false);
    // Hidden: the entity's delete takes it along instead of being refused.
    work.exec_params0("INSERT INTO object_dependencies (object_id, kind, dependent_id, name, hidden, blocks_delete) "
                      "VALUES ($1::uuid, 'foundry', $2, $3, true, true)",
                      entity.id, owned.id, display_name);
    return owned;
}

// A series column for every entity column that has none of its storage type; columns the entity no longer has
// keep their values (their copies are left out of later snapshots).
void follow_columns(pqxx::work &work, const StoredEntity &entity, Owned &owned) {
    const auto stored = load_columns(work, owned.id);
    std::map<std::string, std::string> copies;
    for (const auto &column : entity.columns) {
        const auto mapped = owned.copies.find(column.column_id);
        const auto kept = mapped == owned.copies.end() ? stored.end()
                                                       : std::find_if(stored.begin(), stored.end(), [&](const auto &c) {
                                                             return c.column_id == mapped->second;
                                                         });
        // A copy is reused only while it still exists with the entity column's storage type; an
        // entity column changed from text to number, for example, gets a new series column while
        // the old one stays with its values.
        if (kept != stored.end() && kept->sql_type() == column.sql_type()) {
            copies[column.column_id] = kept->column_id;
        } else {
            copies[column.column_id] =
                add_column(work, owned, column.data_type, column.date_format, column.data_type == "NUMBER");
        }
    }
    owned.copies = std::move(copies);
}

// The column types a history table's values come back as.
struct HistoryType {
    std::string data_type;
    std::optional<std::string> date_format;
};

// Maps an information_schema data_type to a catalog type: "numeric" to NUMBER, "date" to DATE, any
// "timestamp…" to DATE with time, anything else to STRING.
HistoryType history_type(const std::string &sql_type) {
    if (sql_type == "numeric") {
        return {"NUMBER", std::nullopt};
    }
    if (sql_type == "date") {
        return {"DATE", "YYYY-MM-DD"};
    }
    if (sql_type.starts_with("timestamp")) {
        return {"DATE", "YYYY-MM-DD HH:mm:ss"};
    }
    return {"STRING", std::nullopt};
}

// The rows of the entity's history table (snapshots written before they were kept as a series) become rows of
// the series; columns the entity no longer has, or holds in another type, come along as removed columns. The
// history table is dropped.
void take_over_history(pqxx::work &work, const StoredEntity &entity, const Owned &owned) {
    const auto history = history_table(entity.object_name);
    // Only the write that made the series takes over history, and only when such a table exists.
    if (work.exec_params1("SELECT to_regclass($1) IS NOT NULL", history)[0].as<bool>() == false) {
        return;
    }
    const auto stored = load_columns(work, owned.id);
    const auto physical_of = [&stored](const std::string &id) {
        return std::find_if(stored.begin(), stored.end(), [&](const auto &c) { return c.column_id == id; })->physical;
    };
    // Target and source column lists are built side by side, starting with the period: the
    // history's _snapshot_on fills the series' date column.
    std::string targets = quoted_column(physical_of(owned.date_column));
    std::string sources = "h._snapshot_on";
    std::string record = "NULL";
    for (const auto &row : work.exec_params("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                            "table_schema = 'history' AND table_name = $1 AND column_name <> "
                                            "'_snapshot_on' ORDER BY ordinal_position",
                                            entity.object_name)) {
        const auto physical = row[0].as<std::string>();
        const auto sql_type = row[1].as<std::string>(); // "timestamp without time zone" for timestamp
        const auto column = std::find_if(entity.columns.begin(), entity.columns.end(),
                                         [&](const auto &c) { return c.physical == physical; });
        std::string target;
        // starts_with lets "timestamp without time zone" match an entity type written "timestamp";
        // a matching column fills the copy follow_columns already made.
        if (column != entity.columns.end() && sql_type.starts_with(column->sql_type())) {
            target = physical_of(owned.copies.at(column->column_id));
        } else {
            const auto type = history_type(sql_type);
            const auto added = add_column(work, owned, type.data_type, type.date_format, type.data_type == "NUMBER");
            // Renamed at once, so that name_columns, which keeps the non-uuid names of columns no
            // entity column copies, keeps "Removed column <physical>".
            target = work.exec_params1("UPDATE object_columns SET display_name = $2, name = $2 WHERE id = $1::uuid "
                                       "RETURNING physical",
                                       added, "Removed column " + physical)[0]
                         .as<std::string>();
        }
        targets += ", " + quoted_column(target);
        sources += ", h." + quoted_column(physical);
        // The entity's key fills _record, tying history rows to their records as new snapshots
        // are; with no key column in the history, _record stays NULL.
        if (physical == entity.key().physical) {
            record = "h." + quoted_column(physical) + "::text";
        }
    }
    // All copied rows go in under one load marked "create", counted by the rows the insert
    // affected.
    const auto load = new_load(work, owned.id, "create", "", 0);
    LoadResult copied;
    copied.inserted = static_cast<long long>(
        work.exec0("INSERT INTO " + owned.table() + " (" + targets + ", _load_id, _record, _date) SELECT " + sources +
                   ", " + std::to_string(load) + ", " + record + ", h._snapshot_on FROM " + history + " h")
            .affected_rows());
    finish_load(work, load, copied);
    // Dropped in the same transaction as the copy, once its rows are in the series.
    work.exec0("DROP TABLE " + history);
}

// Case-insensitive: with "Revenue" taken, asking for "revenue" gives "revenue (2)", then "revenue
// (3)"; the result is reserved in taken.
std::string unique_name(const std::string &wanted, std::set<std::string> &taken) {
    auto name = wanted;
    for (int n = 2; taken.contains(ascii_lower(name)); ++n) {
        name = wanted + " (" + std::to_string(n) + ")";
    }
    taken.insert(ascii_lower(name));
    return name;
}

// Names the columns after the entity's (the period first, then the copies in the entity's order, then removed
// columns), and states the series' roles and mapping from them.
void name_columns(pqxx::work &work, const StoredEntity &entity, const Owned &owned) {
    const auto stored = load_columns(work, owned.id);
    std::set<std::string> taken;
    auto named = nlohmann::json::array();
    std::map<std::string, std::string> names; // series column id → name
    // Positions follow the order of naming from 0, since named.size() is read before the push.
    const auto name = [&](const std::string &id, const std::string &wanted) {
        names[id] = unique_name(wanted, taken);
        named.push_back({{"id", id}, {"name", names[id]}, {"position", named.size()}});
    };
    // Every entity column name is reserved first, so neither the period nor a removed column can
    // take one; each entity column releases its own name just before it is named, so it keeps it.
    for (const auto &column : entity.columns) {
        taken.insert(ascii_lower(trim(column.display_name)));
    }
    name(owned.date_column, std::string(kDateColumn));
    for (const auto &column : entity.columns) {
        taken.erase(ascii_lower(trim(column.display_name)));
        name(owned.copies.at(column.column_id), std::string(trim(column.display_name)));
    }
    for (const auto &column : stored) {
        // Columns still unnamed are those no current entity column copies: taken-over history
        // columns and copies of columns since removed.
        if (!names.contains(column.column_id)) {
            name(column.column_id,
                 looks_like_uuid(column.display_name) ? "Removed column " + column.physical : column.display_name);
        }
    }
    // Every name is first set to the column's id, so the renames below never meet a name still
    // held by another column of the series.
    work.exec_params0("UPDATE object_columns SET display_name = id::text, name = id::text WHERE object_id = $1::uuid",
                      owned.id);
    work.exec_params0("UPDATE object_columns c SET display_name = v.name, name = v.name, position = v.position FROM "
                      "jsonb_to_recordset($2::jsonb) AS v(id uuid, name text, position integer) WHERE c.object_id = "
                      "$1::uuid AND c.id = v.id",
                      owned.id, named.dump());

    SeriesMetadata roles;
    // The copy of the entity's key is the series' id column, and the mapping links it back to the
    // entity's key column.
    roles.id_column = names.at(owned.copies.at(entity.key().column_id));
    roles.primary_date_column = names.at(owned.date_column);
    for (const auto &column : entity.columns) {
        if (column.data_type == "NUMBER") {
            roles.measure_column.push_back(names.at(owned.copies.at(column.column_id)));
        }
    }
    roles.source_type = "generic";
    const nlohmann::json mapping = {{{"entity_column", entity.key().column_id}, {"source_column", roles.id_column}}};
    // Also rewrites source with the final date column and copies, so the next find_owned sees this
    // write's mapping.
    work.exec_params0("UPDATE series SET metadata = $2::jsonb, entity_mapping = $3::jsonb, source = $4::jsonb, "
                      "display_name = $5, entity_id = $6::uuid WHERE id = $1::uuid",
                      owned.id, roles.to_json().dump(), mapping.dump(), source_of(entity.id, owned).dump(),
                      entity.display_name + " snapshots", entity.id);
}

} // namespace

bool is_snapshot_series(const StoredSeries &series) {
    // The same test the SQL queries in this file apply: hidden, with source type SNAPSHOT.
    return series.is_hidden && series.source.is_object() && series.source.value("type", nlohmann::json()) == "SNAPSHOT";
}

std::string write_snapshot(pqxx::work &work, const StoredEntity &entity, const std::string &period) {
    auto owned = find_owned(work, entity.id);
    if (!owned) {
        owned = make_series(work, entity);
    }
    // Order matters: take_over_history needs the copies follow_columns made, and name_columns runs
    // after both so it names every column, removed ones included.
    follow_columns(work, entity, *owned);
    if (owned->made) {
        take_over_history(work, entity, *owned);
    }
    name_columns(work, entity, *owned);

    // Columns are loaded again because the steps above may have added some.
    const auto stored = load_columns(work, owned->id);
    const auto physical_of = [&](const std::string &id) {
        return quoted_column(
            std::find_if(stored.begin(), stored.end(), [&](const auto &c) { return c.column_id == id; })->physical);
    };
    std::string targets = physical_of(owned->date_column);
    // $1 is the period, written into both the date column and _date of every row.
    std::string sources = "$1::date";
    for (const auto &column : entity.columns) {
        targets += ", " + physical_of(owned->copies.at(column.column_id));
        sources += ", e." + quoted_column(column.physical);
    }
    const auto load = new_load(work, owned->id, "append", "", 0);
    // The rows a second snapshot of the period replaces: the facts of their keys are computed again.
    work.exec_params0("WITH gone AS (DELETE FROM " + owned->table() +
                          " WHERE _date = $1::date RETURNING _row, _record, _date) " +
                          touch_facts_sql("$2::uuid", "gone"),
                      period, owned->id);
    LoadResult written;
    // Each current entity row becomes one row of the period, with its key as text in _record; an
    // entity of 300 rows adds 300 rows per snapshot, and writing the same period again first
    // removes the earlier 300.
    written.inserted = static_cast<long long>(work.exec_params("INSERT INTO " + owned->table() + " (" + targets +
                                                                   ", _load_id, _record, _date) SELECT " + sources +
                                                                   ", $2, e." + quoted_column(entity.key().physical) +
                                                                   "::text, $1::date FROM " + entity.table() + " e",
                                                               period, load)
                                                  .affected_rows());
    finish_load(work, load, written);
    // row_count is recounted over the whole table, and facts_stale puts the series on
    // stale_snapshot_series' list.
    work.exec_params0("UPDATE series SET row_count = (SELECT count(*) FROM " + owned->table() +
                          "), facts_stale = true, modified_on = now() WHERE id = $1::uuid",
                      owned->id);
    // greatest ignores a NULL last_snapshot_on, so the first snapshot sets it, and a snapshot of
    // an earlier period never moves it back.
    work.exec_params0("UPDATE entities SET last_snapshot_on = greatest(last_snapshot_on, $2::date) WHERE id = $1::uuid",
                      entity.id, period);
    return owned->id;
}

void drop_snapshot_series(pqxx::work &work, const std::string &entity_id) {
    // Removes every snapshot series of the entity, and goes on when a data, facts or events table
    // is absent.
    for (const auto &row : work.exec_params(
             "SELECT s.id::text, o.object_name FROM series s JOIN data_objects o ON o.id = s.id WHERE s.is_hidden AND "
             "s.source ->> 'type' = 'SNAPSHOT' AND s.source ->> 'entity' = $1",
             entity_id)) {
        const auto name = row[1].as<std::string>();
        work.exec0("DROP TABLE IF EXISTS " + data_table(name));
        work.exec0("DROP TABLE IF EXISTS facts.\"" + name + "\"");
        work.exec0("DROP TABLE IF EXISTS events.\"" + name + "\"");
        work.exec_params0("DELETE FROM data_objects WHERE id = $1::uuid", row[0].as<std::string>());
    }
}

std::vector<std::pair<std::string, std::string>> stale_snapshot_series(pqxx::transaction_base &tx) {
    std::vector<std::pair<std::string, std::string>> due;
    // Oldest series first, by creation time, as pairs of id and display name.
    for (const auto &row : tx.exec("SELECT id::text, display_name FROM series WHERE is_hidden AND source ->> 'type' = "
                                   "'SNAPSHOT' AND facts_stale ORDER BY created_at")) {
        due.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
    }
    return due;
}

} // namespace vantlock::api::foundry
