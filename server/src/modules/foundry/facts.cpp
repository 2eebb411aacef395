/*
 * Reads the prebuilt facts of a time series: rows keyed by record, grain and period, holding for
 * each measure a count, sum, min, max and last value in columns suffixed with the measure's
 * number. facts_of loads a series' facts catalog (measures, whether the table exists, whether it
 * is stale) and callers pass that to measure_over_records, record_facts or facts_json, which all
 * filter through range_where. When the table is not built, reads answer no rows. facts_json
 * assembles its whole answer in SQL and caps the rows at a limit.
 */
#include "modules/foundry/facts.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"

#include <algorithm>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// Measure n = 3 gives "_3", so its columns are count_3, sum_3, min_3, max_3 and last_3.
std::string suffix(const FactMeasure &measure) {
    return "_" + std::to_string(measure.n);
}

// The columns of one measure, in the order `read_value` takes them.
std::string value_columns(const FactMeasure &measure) {
    const auto k = suffix(measure);
    return "count" + k + ", sum" + k + ", min" + k + ", max" + k + ", last" + k;
}

// A null stays empty rather than becoming zero.
std::optional<double> number(const pqxx::field &field) {
    return field.is_null() ? std::nullopt : std::optional<double>(field.as<double>());
}

// The WHERE clause of a range of the (record, grain, period) index, binding its values to `params`.
std::string range_where(std::string_view record, Grain grain, const PeriodRange &range,
                        std::vector<std::string> &params) {
    // Record is always $1 and grain $2; each bound given then takes the next number, so "from"
    // alone is $3, and both are $3 and $4. An empty bound leaves that side open.
    params = {std::string(record), std::string(1, grain_code(grain))};
    std::string where = " WHERE record = $1 AND grain = $2::\"char\"";
    if (!range.from.empty()) {
        params.push_back(range.from);
        where += " AND period >= $" + std::to_string(params.size()) + "::date";
    }
    if (!range.to.empty()) {
        params.push_back(range.to);
        where += " AND period <= $" + std::to_string(params.size()) + "::date";
    }
    return where;
}

std::vector<FactRow> read_rows(pqxx::transaction_base &tx, const FactsTable &facts, std::string_view record,
                               Grain grain, const PeriodRange &range,
                               const std::vector<const FactMeasure *> &measures) {
    std::vector<FactRow> rows;
    // An unbuilt facts table is never queried.
    if (!facts.built) {
        return rows;
    }
    std::string select = "SELECT period::text, record, n";
    for (const auto *measure : measures) {
        select += ", " + value_columns(*measure);
    }
    std::vector<std::string> params;
    const auto where = range_where(record, grain, range, params);
    const auto found = tx.exec_params(select + " FROM " + facts.table() + where + " ORDER BY period",
                                      pqxx::prepare::make_dynamic_params(params));
    rows.reserve(found.size());
    for (const auto &row : found) {
        FactRow fact{.period = row[0].as<std::string>(),
                     .record = row[1].as<std::string>(),
                     .n = row[2].as<long long>(),
                     .values = {}};
        for (std::size_t i = 0; i < measures.size(); ++i) {
            // Three leading columns, then five per measure: measure 1 starts at column 8. A null
            // count reads as 0.
            const auto at = static_cast<int>(3 + i * 5);
            fact.values.push_back({.count = row[at].is_null() ? 0 : row[at].as<long long>(),
                                   .sum = number(row[at + 1]),
                                   .min = number(row[at + 2]),
                                   .max = number(row[at + 3]),
                                   .last = number(row[at + 4])});
        }
        rows.push_back(std::move(fact));
    }
    return rows;
}

const FactMeasure &known_measure(const FactsTable &facts, std::string_view key) {
    const auto *measure = facts.measure(key);
    if (measure == nullptr) {
        // Unknown measure keys are a 400 tied to the "measure" field.
        throw ApiError(400, "invalid", "This time series has no measure \"" + std::string(key) + "\".")
            .with_field("measure", "Pick one of the series' measures.");
    }
    return *measure;
}

nlohmann::json measures_json(const std::vector<const FactMeasure *> &measures) {
    auto out = nlohmann::json::array();
    for (const auto *measure : measures) {
        out.push_back({{"key", measure->key}, {"name", measure->name}});
    }
    return out;
}

} // namespace

std::optional<Grain> read_grain(std::string_view code) {
    if (code == "D") {
        return Grain::Day;
    }
    if (code == "W") {
        return Grain::Week;
    }
    if (code == "M") {
        return Grain::Month;
    }
    return std::nullopt;
}

char grain_code(Grain grain) {
    switch (grain) {
    case Grain::Day:
        return 'D';
    case Grain::Week:
        return 'W';
    case Grain::Month:
        return 'M';
    }
    // Only a value outside the three grains reaches here; it reads as Day.
    return 'D';
}

std::string FactsTable::table() const {
    return "facts.\"" + object_name + "\"";
}

const FactMeasure *FactsTable::measure(std::string_view key) const {
    const auto found = std::find_if(measures.begin(), measures.end(), [&](const auto &m) { return m.key == key; });
    return found == measures.end() ? nullptr : &*found;
}

std::optional<double> FactValue::mean() const {
    // No mean without rows or without a sum; count 4 and sum 10 give 2.5.
    if (count == 0 || !sum) {
        return std::nullopt;
    }
    return *sum / static_cast<double>(count);
}

FactsTable facts_of(pqxx::transaction_base &tx, std::string_view series_id) {
    // An id that isn't a uuid is answered as missing before the query's uuid cast could fail.
    if (!looks_like_uuid(series_id)) {
        throw ApiError::not_found("series_missing", "There is no such time series.");
    }
    const auto found = tx.exec_params(
        "SELECT o.object_name, s.fact_measures::text, to_regclass(format('facts.%I', o.object_name)) IS NOT NULL, "
        "s.facts_stale, coalesce(to_json(s.facts_built_at) #>> '{}', '') FROM series s JOIN data_objects o ON o.id = "
        "s.id WHERE s.id = $1::uuid",
        std::string(series_id));
    if (found.empty()) {
        throw ApiError::not_found("series_missing", "There is no such time series.");
    }
    FactsTable facts;
    facts.series_id = std::string(series_id);
    facts.object_name = found[0][0].as<std::string>();
    // Measure entries missing a key read as an empty key, an empty name and n = 0.
    for (const auto &item : nlohmann::json::parse(found[0][1].as<std::string>())) {
        facts.measures.push_back(
            {item.value("key", std::string()), item.value("name", std::string()), item.value("n", 0)});
    }
    facts.built = found[0][2].as<bool>();
    facts.stale = found[0][3].as<bool>();
    facts.built_at = found[0][4].as<std::string>();
    return facts;
}

std::vector<FactRow> measure_over_records(pqxx::transaction_base &tx, const FactsTable &facts,
                                          std::string_view measure_key, Grain grain, const PeriodRange &range) {
    // The measure is checked before the read, so an unknown key is a 400 even when the table isn't
    // built.
    return read_rows(tx, facts, "", grain, range, {&known_measure(facts, measure_key)});
}

std::vector<FactRow> record_facts(pqxx::transaction_base &tx, const FactsTable &facts, std::string_view record,
                                  Grain grain, const PeriodRange &range) {
    std::vector<const FactMeasure *> measures;
    for (const auto &measure : facts.measures) {
        measures.push_back(&measure);
    }
    return read_rows(tx, facts, record, grain, range, measures);
}

std::string facts_json(pqxx::transaction_base &tx, const FactsTable &facts, std::string_view record, Grain grain,
                       const PeriodRange &range, std::string_view measure_key, int limit) {
    std::vector<const FactMeasure *> measures;
    // An empty key means every measure of the series.
    if (measure_key.empty()) {
        for (const auto &measure : facts.measures) {
            measures.push_back(&measure);
        }
    } else {
        measures.push_back(&known_measure(facts, measure_key));
    }
    // Without a table the answer is built here: the chosen measures, no rows, a null built_at and
    // the stale flag.
    if (!facts.built) {
        return nlohmann::json{{"measures", measures_json(measures)},
                              {"rows", nlohmann::json::array()},
                              {"built_at", nullptr},
                              {"stale", facts.stale},
                              {"truncated", false}}
            .dump();
    }
    std::vector<std::string> params;
    const auto where = range_where(record, grain, range, params);
    // Each bound value gets the next placeholder after range_where's, so numbers follow the order
    // of the calls. Keys go in as parameters; only the numeric suffix is spliced into the SQL.
    const auto bind = [&params](std::string value) {
        params.push_back(std::move(value));
        return "$" + std::to_string(params.size());
    };
    std::string values = "'{}'::jsonb";
    std::string columns;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const auto k = suffix(*measures[i]);
        // nullif turns a zero count into null, so the mean is null instead of a division error.
        values += " || jsonb_build_object(" + bind(measures[i]->key) + "::text, jsonb_build_object('sum', sum" + k +
                  ", 'count', count" + k + ", 'min', min" + k + ", 'max', max" + k + ", 'last', last" + k +
                  ", 'mean', sum" + k + " / nullif(count" + k + ", 0)))";
        columns += ", " + value_columns(*measures[i]);
    }
    const auto measures_param = bind(measures_json(measures).dump());
    const auto built_at = bind(facts.built_at);
    const auto stale = bind(facts.stale ? "true" : "false");
    // The inner query takes limit + 1 rows numbered by period; the outer aggregate keeps those
    // numbered up to limit and sets truncated when more came back. Limit 100 over 150 rows: 101
    // read, 100 answered, truncated true. Without GROUP BY it always returns one row, with '[]'
    // when empty.
    const auto answer = tx.exec_params1(
        "SELECT json_build_object('measures', " + measures_param +
            "::json, 'rows', coalesce(json_agg(json_build_object("
            "'period', f.period, 'record', f.record, 'n', f.n, 'values', " +
            values + ") ORDER BY f.period) FILTER (WHERE f.i <= " + std::to_string(limit) +
            "), '[]'::json), 'built_at', " + built_at + "::timestamptz, 'stale', " + stale +
            "::boolean, 'truncated', count(*) > " + std::to_string(limit) + ")::text FROM (SELECT period, record, n" +
            columns + ", row_number() OVER (ORDER BY period) AS i FROM " + facts.table() + where +
            " ORDER BY period LIMIT " + std::to_string(limit + 1) + ") f",
        pqxx::prepare::make_dynamic_params(params));
    return answer[0].as<std::string>();
}

} // namespace vantlock::api::foundry
