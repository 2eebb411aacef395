#include "modules/foundry/facts_build.hpp"

#include <algorithm>
#include <chrono>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// Five columns a measure: the facts table stays well under PostgreSQL's 1600 columns.
constexpr std::size_t kMaxMeasures = 250;
// A build adds to the facts while the new rows are at most a quarter of the series (or few in any case); beyond
// that building anew is quicker than recomputing key by key.
constexpr long long kIncrementalShare = 4;
constexpr long long kIncrementalRows = 10000;
// Memory a full build's sorts and index builds may take before they spill to disk.
constexpr std::string_view kBuildMemory = "256MB";

// A derived table of a series and its two indexes, as built and as kept. The upper-case suffixes can never be
// an object name (those are lower case), so no other series' table can clash with them.
struct DerivedNames {
    std::string schema;
    std::string name;

    std::string table() const { return schema + ".\"" + name + "\""; }
    std::string building() const { return schema + ".\"" + name + "_NEW\""; }
    std::string key_index(bool new_one) const { return "\"" + name + (new_one ? "_NEW" : "") + "_PK\""; }
    std::string second_index(bool new_one) const { return "\"" + name + (new_one ? "_NEW" : "") + "_REC\""; }
};

// Builds the indexes of a table made under its building name, then puts it in place of the one in use. Readers
// keep the old table until the step commits.
void swap_in(pqxx::work &work, const DerivedNames &names, const std::string &key, const std::string &second) {
    work.exec0("ALTER TABLE " + names.building() + " ADD CONSTRAINT " + names.key_index(true) + " PRIMARY KEY (" + key +
               ")");
    work.exec0("CREATE INDEX " + names.second_index(true) + " ON " + names.building() + " (" + second + ")");
    work.exec0("DROP TABLE IF EXISTS " + names.table());
    work.exec0("ALTER TABLE " + names.building() + " RENAME TO \"" + names.name + "\"");
    work.exec0("ALTER INDEX " + names.schema + "." + names.key_index(true) + " RENAME TO " + names.key_index(false));
    work.exec0("ALTER INDEX " + names.schema + "." + names.second_index(true) + " RENAME TO " +
               names.second_index(false));
    work.exec0("ANALYZE " + names.table());
}

std::string k_of(const FactMeasure &measure) {
    return std::to_string(measure.n);
}

std::string fact_columns(const FactsPlan &plan) {
    std::string columns = "grain, period, record, n";
    for (const auto &measure : plan.measures) {
        const auto k = k_of(measure);
        columns += ", sum_" + k + ", count_" + k + ", min_" + k + ", max_" + k + ", last_" + k;
    }
    return columns;
}

std::string fact_definition(const FactsPlan &plan) {
    std::string definition = "grain \"char\" NOT NULL, period date NOT NULL, record text NOT NULL, n bigint NOT NULL";
    for (const auto &measure : plan.measures) {
        const auto k = k_of(measure);
        definition += ", sum_" + k + " double precision, count_" + k + " bigint, min_" + k + " double precision, max_" +
                      k + " double precision, last_" + k + " double precision";
    }
    return definition;
}

// The values a group's aggregates give, in table order, from a subquery `g` holding s<k>, c<k>, i<k>, a<k> and
// the array `l` whose element k + 1 is measure k's last value.
std::string grouped_values(const FactsPlan &plan) {
    std::string values;
    for (const auto &measure : plan.measures) {
        const auto k = k_of(measure);
        values +=
            ", g.s" + k + ", g.c" + k + ", g.i" + k + ", g.a" + k + ", g.l[" + std::to_string(measure.n + 1) + "]";
    }
    return values;
}

// The day rows of every (record, day) of the series' rows up to `bound` (of those `scope` joins, when given).
// The last value is the one of the highest `_row`: the array's first element orders it.
std::string day_rows_sql(const FactsPlan &plan, const std::string &data, const std::string &target,
                         const std::string &scope, long long bound) {
    std::string inner = "SELECT t._row, t._record, t._date";
    std::string aggregates = "count(*) AS n";
    std::string last = "ARRAY[_row::double precision";
    for (std::size_t i = 0; i < plan.measures.size(); ++i) {
        const auto k = k_of(plan.measures[i]);
        inner += ", " + plan.values[i] + " AS v" + k;
        aggregates += ", sum(v" + k + ") AS s" + k + ", count(v" + k + ") AS c" + k + ", min(v" + k + ") AS i" + k +
                      ", max(v" + k + ") AS a" + k;
        last += ", v" + k;
    }
    aggregates += ", max(" + last + "]) AS l";
    return "INSERT INTO " + target + " (" + fact_columns(plan) + ") SELECT 'D', g._date, g._record, g.n" +
           grouped_values(plan) + " FROM (SELECT _record, _date, " + aggregates + " FROM (" + inner + " FROM " + data +
           " t" + scope + " WHERE t._record IS NOT NULL AND t._row <= " + std::to_string(bound) +
           ") r GROUP BY _record, _date) g";
}

// The week or month rows of each record from its day rows: sums of sums and counts, the least minimum, the
// greatest maximum, and the last value of the latest day.
std::string period_rows_sql(const FactsPlan &plan, const std::string &target, Grain grain, const std::string &scope) {
    const auto unit = grain == Grain::Week ? "week" : "month";
    std::string aggregates = "sum(d.n)::bigint AS n";
    std::string last = "ARRAY[(d.period - DATE '2000-01-01')::double precision";
    for (const auto &measure : plan.measures) {
        const auto k = k_of(measure);
        aggregates += ", sum(d.sum_" + k + ") AS s" + k + ", sum(d.count_" + k + ")::bigint AS c" + k + ", min(d.min_" +
                      k + ") AS i" + k + ", max(d.max_" + k + ") AS a" + k;
        last += ", d.last_" + k;
    }
    aggregates += ", max(" + last + "]) AS l";
    return "INSERT INTO " + target + " (" + fact_columns(plan) + ") SELECT '" + std::string(1, grain_code(grain)) +
           "', g.period, g.record, g.n" + grouped_values(plan) + " FROM (SELECT d.record, date_trunc('" + unit +
           "', d.period::timestamp)::date AS period, " + aggregates + " FROM " + target + " d" + scope +
           " WHERE d.grain = 'D' AND d.record <> '' GROUP BY 1, 2) g";
}

// The all-records rows ('') of each period from the records' rows; their last value is the records' last values
// added up (the total at the period's end).
std::string all_records_sql(const FactsPlan &plan, const std::string &target, const std::string &scope) {
    std::string values = "sum(f.n)::bigint";
    for (const auto &measure : plan.measures) {
        const auto k = k_of(measure);
        values += ", sum(f.sum_" + k + "), sum(f.count_" + k + ")::bigint, min(f.min_" + k + "), max(f.max_" + k +
                  "), sum(f.last_" + k + ")";
    }
    return "INSERT INTO " + target + " (" + fact_columns(plan) + ") SELECT f.grain, f.period, '', " + values +
           " FROM " + target + " f" + scope + " WHERE f.record <> '' GROUP BY f.grain, f.period";
}

std::string event_select(const FactsPlan &plan, const std::string &data, const std::string &scope, long long bound) {
    return "SELECT t._row, t._record AS record, t._date AS date, " + plan.status + " AS status, " + plan.stage +
           " AS stage, " + plan.type + " AS type, " + plan.amount + " AS amount FROM " + data + " t" + scope +
           " WHERE t._record IS NOT NULL AND t._row <= " + std::to_string(bound);
}

long long rows_of(const pqxx::result &result) {
    return static_cast<long long>(result.affected_rows());
}

long long build_anew(pqxx::work &work, const StoredSeries &series, const FactsPlan &plan, long long bound) {
    // The statements are long but run once: compiling them costs more than it saves.
    work.exec0("SET LOCAL work_mem = '" + std::string(kBuildMemory) + "'");
    work.exec0("SET LOCAL maintenance_work_mem = '" + std::string(kBuildMemory) + "'");
    work.exec0("SET LOCAL max_parallel_workers_per_gather = 0");
    work.exec0("SET LOCAL jit = off");
    const DerivedNames facts{"facts", series.object_name};
    work.exec0("DROP TABLE IF EXISTS " + facts.building());
    work.exec0("CREATE TABLE " + facts.building() + " (" + fact_definition(plan) + ")");
    // Each record's day is a group: daily data has as many groups as rows, which the planner does not expect (it
    // guesses a tenth). Hashing that many groups spills, and splitting them over parallel workers only to merge
    // them again doubles the work; one sort (or the (_record, _date) index read in order) does it once.
    work.exec0("SET LOCAL enable_hashagg = off");
    auto rows = rows_of(work.exec0(day_rows_sql(plan, series.table(), facts.building(), "", bound)));
    work.exec0("SET LOCAL enable_hashagg = on");
    work.exec0("ANALYZE " + facts.building());
    rows += rows_of(work.exec0(period_rows_sql(plan, facts.building(), Grain::Week, "")));
    rows += rows_of(work.exec0(period_rows_sql(plan, facts.building(), Grain::Month, "")));
    rows += rows_of(work.exec0(all_records_sql(plan, facts.building(), "")));
    swap_in(work, facts, "grain, period, record", "record, grain, period");
    if (plan.events) {
        const DerivedNames events{"events", series.object_name};
        work.exec0("DROP TABLE IF EXISTS " + events.building());
        work.exec0("CREATE TABLE " + events.building() + " AS " + event_select(plan, series.table(), "", bound));
        swap_in(work, events, "_row", "record, date");
    }
    return rows;
}

// Recomputes the (record, period) keys of the rows after `after` and of the touched rows, in every grain, and
// the all-records rows of their periods. Answers the facts rows written.
long long add_to(pqxx::work &work, const StoredSeries &series, const FactsPlan &plan, long long after,
                 long long bound) {
    const DerivedNames facts{"facts", series.object_name};
    const auto table = facts.table();
    work.exec0("CREATE TEMP TABLE fact_keys ON COMMIT DROP AS SELECT DISTINCT t._record AS record, t._date AS day "
               "FROM " +
               series.table() + " t WHERE t._row > " + std::to_string(after) +
               " AND t._row <= " + std::to_string(bound) + " AND t._record IS NOT NULL");
    work.exec_params0("INSERT INTO fact_keys SELECT record, day FROM fact_touches WHERE series_id = $1::uuid EXCEPT "
                      "SELECT record, day FROM fact_keys",
                      series.id);
    work.exec0("CREATE TEMP TABLE fact_periods ON COMMIT DROP AS SELECT DISTINCT k.record, g.grain, CASE g.grain WHEN "
               "'D' THEN k.day WHEN 'W' THEN date_trunc('week', k.day::timestamp)::date ELSE date_trunc('month', "
               "k.day::timestamp)::date END AS period FROM fact_keys k CROSS JOIN (VALUES ('D'::\"char\"), ('W'), "
               "('M')) g (grain)");
    work.exec0("ANALYZE fact_keys");
    work.exec0("ANALYZE fact_periods");
    work.exec0("DELETE FROM " + table +
               " f USING fact_periods p WHERE f.grain = p.grain AND f.period = p.period AND f.record = p.record");
    work.exec0("DELETE FROM " + table +
               " f USING (SELECT DISTINCT grain, period FROM fact_periods) p WHERE f.grain = p.grain AND f.period = "
               "p.period AND f.record = ''");
    auto rows = rows_of(work.exec0(day_rows_sql(
        plan, series.table(), table, " JOIN fact_keys k ON k.record = t._record AND k.day = t._date", bound)));
    rows += rows_of(work.exec0(period_rows_sql(plan, table, Grain::Week,
                                               " JOIN fact_periods p ON p.grain = 'W' AND p.record = d.record AND "
                                               "d.period >= p.period AND d.period < p.period + 7")));
    rows += rows_of(work.exec0(
        period_rows_sql(plan, table, Grain::Month,
                        " JOIN fact_periods p ON p.grain = 'M' AND p.record = d.record AND d.period >= p.period AND "
                        "d.period < (p.period + interval '1 month')::date")));
    rows += rows_of(work.exec0(
        all_records_sql(plan, table,
                        " JOIN (SELECT DISTINCT grain, period FROM fact_periods) p ON p.grain = f.grain AND p.period = "
                        "f.period")));
    if (plan.events) {
        const auto events = DerivedNames{"events", series.object_name}.table();
        work.exec0("DELETE FROM " + events + " e USING fact_keys k WHERE e.record = k.record AND e.date = k.day");
        work.exec0(
            "INSERT INTO " + events + " " +
            event_select(plan, series.table(), " JOIN fact_keys k ON k.record = t._record AND k.day = t._date", bound));
    }
    return rows;
}

std::string text_of(const StoredSeries &series, const std::string &role) {
    const auto *column = role.empty() ? nullptr : series.column_named(role);
    return column == nullptr ? "NULL::text" : "t." + quoted_column(column->physical) + "::text";
}

} // namespace

FactsPlan plan_facts(const StoredSeries &series) {
    FactsPlan plan;
    const auto roles = series.roles();
    const auto &type = series.source_file_type;

    std::vector<std::string> text_roles;
    if (type == "TEXTUAL") {
        text_roles = {roles.subject_column, roles.text_column};
    } else if (type == "ACTIVITY_HISTORY") {
        text_roles = {roles.subject_column, roles.body_column};
    } else if (type == "SURVEY") {
        text_roles = {roles.text_column};
    }
    for (const auto &role : text_roles) {
        const auto *column = role.empty() ? nullptr : series.column_named(role);
        if (column != nullptr &&
            std::find(plan.sentiment_text.begin(), plan.sentiment_text.end(), column) == plan.sentiment_text.end()) {
            plan.sentiment_text.push_back(column);
        }
    }

    const auto add = [&plan](const std::string &key, const std::string &name, const std::string &value) {
        if (plan.measures.size() < kMaxMeasures) {
            plan.measures.push_back({key, name, static_cast<int>(plan.measures.size()) + 1});
            plan.values.push_back(value);
        }
    };
    const auto add_columns = [&](const std::vector<std::string> &names) {
        for (const auto &name : names) {
            const auto *column = series.column_named(name);
            if (column != nullptr && column->data_type == "NUMBER" &&
                std::none_of(plan.measures.begin(), plan.measures.end(),
                             [&](const auto &m) { return m.key == column->column_id; })) {
                add(column->column_id, column->display_name,
                    "t." + quoted_column(column->physical) + "::double precision");
            }
        }
    };
    const auto add_sentiment = [&] {
        if (!plan.sentiment_text.empty()) {
            add(std::string(kSentimentMeasure), "Sentiment", "t._sentiment::double precision");
        }
    };
    if (type == "OUTCOME") {
        add_columns(roles.currency_column);
        add_columns(roles.measure_column);
    } else if (type == "TEXTUAL" || type == "ACTIVITY_HISTORY") {
        add_sentiment();
        add_columns(roles.measure_column);
    } else {
        add_columns(roles.measure_column);
        if (type == "SURVEY") {
            add_sentiment();
        }
    }

    if (type == "OUTCOME") {
        plan.events = true;
        plan.status = text_of(series, roles.status_column);
        plan.stage = text_of(series, roles.stage_column);
        plan.type = text_of(series, roles.type_column);
        plan.amount = "NULL::double precision";
        for (const auto &name : roles.currency_column) {
            const auto *column = series.column_named(name);
            if (column != nullptr && column->data_type == "NUMBER") {
                plan.amount = "t." + quoted_column(column->physical) + "::double precision";
                break;
            }
        }
    }

    auto measures = nlohmann::json::array();
    for (std::size_t i = 0; i < plan.measures.size(); ++i) {
        measures.push_back({plan.measures[i].key, plan.values[i]});
    }
    auto text = nlohmann::json::array();
    for (const auto *column : plan.sentiment_text) {
        text.push_back(column->physical);
    }
    plan.basis = {{"measures", measures}, {"sentiment", text}};
    if (plan.events) {
        plan.basis["events"] = {plan.status, plan.stage, plan.type, plan.amount};
    }
    return plan;
}

nlohmann::json build_facts(pqxx::work &work, const std::string &series_id, bool rebuild) {
    const auto started = std::chrono::steady_clock::now();
    // The catalog row first, as loads, clears and settings changes take it: they wait for the build (or it for
    // them) rather than each holding what the other needs.
    const auto series = load_series(work, series_id, true);
    const auto plan = plan_facts(series);
    const auto state = work.exec_params1(
        "SELECT facts_basis::text, facts_load_id, facts_row, coalesce(resolved_mapping, 'null'::jsonb)::text, "
        "to_regclass(format('facts.%I', $2::text)) IS NOT NULL, to_regclass(format('events.%I', $2::text)) IS NOT "
        "NULL FROM series WHERE id = $1::uuid",
        series.id, series.object_name);
    auto basis = plan.basis;
    basis["mapping"] = nlohmann::json::parse(state[3].as<std::string>());
    // The rows this build may see: loads that commit meanwhile are for the next one.
    const auto bounds = work.exec_params1("SELECT coalesce((SELECT max(_row) FROM " + series.table() +
                                              "), 0), (SELECT max(id) FROM object_loads WHERE object_id = $1::uuid)",
                                          series.id);
    const auto bound = bounds[0].as<long long>();
    const auto load_id = bounds[1].is_null() ? std::optional<long long>() : bounds[1].as<long long>();

    std::string mode = "incremental";
    if (rebuild || !state[4].as<bool>() || (plan.events && !state[5].as<bool>()) || state[0].is_null() ||
        state[2].is_null() || nlohmann::json::parse(state[0].as<std::string>()) != basis ||
        !work.exec_params("SELECT 1 FROM object_loads WHERE object_id = $1::uuid AND kind = 'clear' AND id > $2",
                          series.id, state[1].is_null() ? 0LL : state[1].as<long long>())
             .empty()) {
        mode = "full";
    }
    long long keys = 0;
    long long rows = 0;
    if (mode == "incremental") {
        const auto after = state[2].as<long long>();
        const auto pending = work.exec_params1("SELECT (SELECT count(*) FROM " + series.table() +
                                                   " WHERE _row > $2 AND _row <= $3), (SELECT count(*) "
                                                   "FROM fact_touches WHERE series_id = $1::uuid)",
                                               series.id, after, bound);
        const auto fresh = pending[0].as<long long>();
        const auto touched = pending[1].as<long long>();
        if (fresh + touched == 0) {
            mode = "current";
        } else if (fresh > kIncrementalRows && fresh > series.row_count / kIncrementalShare) {
            mode = "full";
        } else {
            rows = add_to(work, series, plan, after, bound);
            keys = work.exec1("SELECT count(*) FROM fact_keys")[0].as<long long>();
        }
    }
    if (mode == "full") {
        rows = build_anew(work, series, plan, bound);
    }

    auto measures = nlohmann::json::array();
    for (const auto &measure : plan.measures) {
        measures.push_back({{"key", measure.key}, {"name", measure.name}, {"n", measure.n}});
    }
    work.exec_params0("UPDATE series SET fact_measures = $2::jsonb, facts_basis = $3::jsonb, facts_load_id = $4, "
                      "facts_row = $5, facts_stale = false, facts_built_at = CASE WHEN $6 THEN facts_built_at ELSE "
                      "now() END WHERE id = $1::uuid",
                      series.id, measures.dump(), basis.dump(), load_id, bound, mode == "current");
    work.exec_params0("DELETE FROM fact_touches WHERE series_id = $1::uuid", series.id);
    return {
        {"mode", mode},
        {"rows", rows},
        {"keys", keys},
        {"measures", plan.measures.size()},
        {"ms",
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()}};
}

std::string touch_facts_sql(std::string_view series_id, std::string_view source) {
    const auto id = std::string(series_id);
    return "INSERT INTO fact_touches (series_id, record, day) SELECT " + id + ", c._record, c._date FROM " +
           std::string(source) +
           " c WHERE c._record IS NOT NULL AND c._row <= (SELECT facts_row FROM series WHERE "
           "id = " +
           id + ") ON CONFLICT DO NOTHING";
}

} // namespace vantlock::api::foundry
