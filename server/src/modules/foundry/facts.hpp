#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// The periods facts are kept for: a day, an ISO week (from Monday) and a calendar month, each named by its
// first day. Stored as 'D', 'W' and 'M'.
enum class Grain { Day, Week, Month };
std::optional<Grain> read_grain(std::string_view code);
char grain_code(Grain grain);

// One measure of a series' facts: which value it sums, and the suffix k of its columns (sum_k, count_k, min_k,
// max_k, last_k) in the facts table.
struct FactMeasure {
    std::string key; // the series column's id, or "_sentiment"
    std::string name;
    int n = 0;
};

// The sentiment a text series' refresh scores each row with; a measure of its facts under this key.
inline constexpr std::string_view kSentimentMeasure = "_sentiment";

// What a reader needs to know of a series' facts.
struct FactsTable {
    std::string series_id;
    std::string object_name;
    std::vector<FactMeasure> measures;
    bool built = false;        // the table exists (a series whose refresh never built facts has none)
    bool stale = true;         // rows or settings changed since the facts were built
    std::string built_at;      // ISO timestamp, empty when never built
    std::string table() const; // facts."<object_name>"
    const FactMeasure *measure(std::string_view key) const;
};

// Reads the facts description of a series; 404 "series_missing" when there is none.
FactsTable facts_of(pqxx::transaction_base &tx, std::string_view series_id);

// One measure in one fact row. The mean is sum ÷ count; "last" is the value of the period's latest row (on the
// all-records row, the records' last values added up).
struct FactValue {
    long long count = 0;
    std::optional<double> sum;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> last;
    std::optional<double> mean() const;
};

struct FactRow {
    std::string period; // YYYY-MM-DD, the period's first day
    std::string record; // "" for all matched records together
    long long n = 0;    // rows in the period
    std::vector<FactValue> values;
};

// A range of periods by their first day, both ends included (YYYY-MM-DD); an empty end leaves it open.
struct PeriodRange {
    std::string from;
    std::string to;
};

// One measure over all records: the all-records row of every period in the range, oldest first. One index
// range read. Throws ApiError 400 "invalid" for a key the series has no measure for.
std::vector<FactRow> measure_over_records(pqxx::transaction_base &tx, const FactsTable &facts,
                                          std::string_view measure_key, Grain grain, const PeriodRange &range);

// Every measure of one record (values in the order of `facts.measures`), every period of the range, oldest
// first. One index range read.
std::vector<FactRow> record_facts(pqxx::transaction_base &tx, const FactsTable &facts, std::string_view record,
                                  Grain grain, const PeriodRange &range);

// The answer of GET foundry/{id}/facts as JSON text, built by the database: {measures: [{key, name}], rows:
// [{period, record, n, values: {<key>: {sum, count, min, max, last, mean}}}], built_at, stale, truncated}.
// `measure_key` empty answers every measure; at most `limit` rows, oldest first.
std::string facts_json(pqxx::transaction_base &tx, const FactsTable &facts, std::string_view record, Grain grain,
                       const PeriodRange &range, std::string_view measure_key, int limit);

} // namespace vantlock::api::foundry
