/*
 * Suggests tags for the columns of a stored file by combining the name rule with counts taken from
 * its staged rows. file_columns_of builds one FileColumn per header from the record's detected
 * types and unique list. stored_file_column_tags then reads TextColumnFacts for every text column
 * in one aggregate query, if the staging table still exists. It runs the name rule column by
 * column in header order, lets the facts replace or drop weak tags, and finally picks a fallback
 * primary name. stored_file_primary_keys uses the same column list but never touches the database.
 */
#include "modules/foundry/column_tags.hpp"

#include "modules/foundry/file_store.hpp"
#include "modules/foundry/tag_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// What the tags are read from: enough rows to see what a column holds, few enough that tagging a file of
// millions of rows reads a page or two. The first rows as stored; no sort over the whole table.
constexpr int kTagSampleRows = 5000;
// A grouping with more values than this is no grouping, unless each value stands for several rows on average.
constexpr std::int64_t kGroupingMaxValues = 50;
// Used with kGroupingMaxValues in few_repeated_values: a column with more than 50 distinct values
// still counts as a grouping when its filled values are at least four times its distinct ones.
constexpr std::int64_t kGroupingRowsPerValue = 4;

// These three go in as $1..$3 and are matched with ~*, so case does not matter: the domain
// pattern's lower-case classes also accept "Example.COM". The money pattern goes in as $4 and is
// matched with a plain ~.
constexpr std::string_view kEmailPattern = R"(^[^@[:space:]]+@[^@[:space:]]+\.[^@[:space:]]+$)";
constexpr std::string_view kUrlPattern = R"(^(https?://|www\.)[^[:space:]]+$)";
constexpr std::string_view kDomainPattern = R"(^([a-z0-9]([a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}$)";
// An amount written with its currency sign before or after the figure: "$1,200", "-€30.50", "99 £".
constexpr std::string_view kMoneyPattern = R"(^[+-]?\s*[$€£¥]\s*[0-9][0-9,.]*$|^[+-]?[0-9][0-9,.]*\s*[$€£¥]$)";

// The SQL of each fact, in the order of TextColumnFacts, with {v} standing for the trimmed value.
constexpr std::array<std::string_view, 7> kTextFactSql = {
    "count(NULLIF({v}, ''))",
    "count(*) FILTER (WHERE {v} ~* $1)",
    "count(*) FILTER (WHERE {v} ~* $2)",
    "count(*) FILTER (WHERE {v} ~* $3)",
    "count(DISTINCT lower(NULLIF({v}, '')))",
    "count(*) FILTER (WHERE {v} ~ '[[:alpha:]]{2}' AND ({v} LIKE '% %' OR {v} !~ '[0-9]'))",
    "count(*) FILTER (WHERE {v} ~ $4)",
};
// The stride of the answer array: the seven counts of the i-th requested column sit at i*7 ..
// i*7+6.
constexpr std::size_t kTextFactCount = kTextFactSql.size();

} // namespace

// With filled 1000, 200 distinct values pass (200*4 = 800 <= 1000) but 300 do not (1200 > 1000). A
// column whose distinct count equals its filled count has no repeat, so it is never a grouping,
// however small.
bool TextColumnFacts::few_repeated_values() const {
    return distinct < filled && (distinct <= kGroupingMaxValues || distinct * kGroupingRowsPerValue <= filled);
}

// Builds one SELECT with seven aggregates per column, each {v} becoming btrim(cN). It reads them
// over a subquery that keeps only kTagSampleRows rows, parses the single array it answers as JSON,
// and slices that array back into one TextColumnFacts per requested position. No columns means no
// query at all.
std::vector<TextColumnFacts> read_text_column_facts(pqxx::transaction_base &tx, const std::string &table,
                                                    const std::vector<std::size_t> &columns) {
    if (columns.empty()) {
        return {};
    }
    std::string aggregates;
    std::string picked;
    for (const auto position : columns) {
        const auto column = "c" + std::to_string(position);
        picked += (picked.empty() ? "" : ", ") + column;
        for (const auto fact : kTextFactSql) {
            std::string sql(fact);
            // The search resumes at the replacement, which holds no "{v}", so every placeholder in
            // the fact is replaced exactly once.
            for (auto at = sql.find("{v}"); at != std::string::npos; at = sql.find("{v}", at)) {
                sql.replace(at, 3, "btrim(" + column + ")");
            }
            aggregates += (aggregates.empty() ? "" : ", ") + sql;
        }
    }
    // An array, not a row or json_build_array: a wide file has more values than either takes.
    const auto counts = nlohmann::json::parse(
        tx.exec_params1("SELECT array_to_json(ARRAY[" + aggregates + "]::bigint[])::text FROM (SELECT " + picked +
                            " FROM " + table + " LIMIT " + std::to_string(kTagSampleRows) + ") sampled",
                        std::string(kEmailPattern), std::string(kUrlPattern), std::string(kDomainPattern),
                        std::string(kMoneyPattern))[0]
            .as<std::string>());
    // Field order of the braced list must follow kTextFactSql: filled, emails, urls, domains,
    // distinct, wordy, money.
    std::vector<TextColumnFacts> facts(columns.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const auto at = i * kTextFactCount;
        facts[i] = {counts[at].get<std::int64_t>(),     counts[at + 1].get<std::int64_t>(),
                    counts[at + 2].get<std::int64_t>(), counts[at + 3].get<std::int64_t>(),
                    counts[at + 4].get<std::int64_t>(), counts[at + 5].get<std::int64_t>(),
                    counts[at + 6].get<std::int64_t>()};
    }
    return facts;
}

namespace {

// facts stays empty for non-text columns and when the staging table is gone; apply_text_facts and
// could_name_records both treat that as "no data to go on".
struct FileColumn {
    std::string name;
    std::string detected;
    TagType type = TagType::String;
    bool unique = false;
    std::optional<TextColumnFacts> facts;
    std::vector<std::string> tags;
};

// Header order is kept, so column i here is staged column c(i+1). A header missing from "columns",
// or a record whose "columns" is not an object, is read as "text".
std::vector<FileColumn> file_columns_of(const nlohmann::json &record) {
    std::set<std::string> unique;
    for (const auto &name : record.value("unique_columns", nlohmann::json::array())) {
        unique.insert(name.get<std::string>());
    }
    const auto types = record.value("columns", nlohmann::json::object());
    std::vector<FileColumn> columns;
    for (const auto &header : record.value("headers", nlohmann::json::array())) {
        FileColumn column;
        column.name = header.get<std::string>();
        column.detected = types.is_object() ? types.value(column.name, std::string("text")) : "text";
        column.type = tag_type_of(column.detected);
        column.unique = unique.contains(column.name);
        columns.push_back(std::move(column));
    }
    return columns;
}

bool only_grouping(const std::vector<std::string> &tags) {
    return tags.size() == 1 && tags.front() == "grouping";
}

// The data's word on a text column the name rule said little about.
void apply_text_facts(FileColumn &column) {
    // Only a column with facts and with no tag or just "grouping" is reconsidered; anything the
    // name rule tagged more firmly stays as it is.
    if (!column.facts || !(column.tags.empty() || only_grouping(column.tags))) {
        return;
    }
    const auto &facts = *column.facts;
    // Checked in this order and the first match wins: with 100 filled values, 80 e-mail matches
    // give 80*5 = 400 >= 400, so the column becomes "email" even if it also looks like URLs.
    if (facts.mostly(facts.emails)) {
        column.tags = {"email"};
    } else if (facts.mostly(facts.urls)) {
        column.tags = {"url"};
    } else if (facts.mostly(facts.domains)) {
        column.tags = {"domain"};
    } else if (only_grouping(column.tags) && !facts.few_repeated_values()) {
        column.tags.clear();
    }
}

bool could_name_records(const FileColumn &column) {
    return column.type == TagType::String && column.unique && column.tags.empty() && column.facts &&
           column.facts->mostly(column.facts->wordy) && !key_like_name(column.name);
}

} // namespace

// The flag primary_name_taken is carried from column to column, so header order decides which
// column the rule may call the primary name. Without staged rows every column lacks facts, and the
// answer is the name rule alone.
nlohmann::json stored_file_column_tags(pqxx::transaction_base &tx, const nlohmann::json &record) {
    auto columns = file_columns_of(record);
    const auto table = staging_table(record.at("id").get<std::string>());
    std::vector<std::size_t> text_positions;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].type == TagType::String) {
            // Positions are 1-based so they name c1..cN, and subtracting one below finds the
            // column again.
            text_positions.push_back(i + 1);
        }
    }
    // to_regclass answers NULL for a missing table instead of failing, so a file whose staging
    // table was dropped is tagged without an error aborting the transaction.
    if (!text_positions.empty() && tx.exec_params1("SELECT to_regclass($1) IS NOT NULL", table)[0].as<bool>()) {
        auto facts = read_text_column_facts(tx, table, text_positions);
        for (std::size_t i = 0; i < text_positions.size(); ++i) {
            columns[text_positions[i] - 1].facts = facts[i];
        }
    }

    bool primary_name_taken = false;
    for (auto &column : columns) {
        column.tags = name_rule_tags(column.name, column.type, column.unique, primary_name_taken);
        // Only a tag list that is exactly {"primary_name"} sets the flag.
        primary_name_taken = primary_name_taken || column.tags == std::vector<std::string>{"primary_name"};
        apply_text_facts(column);
    }
    if (!primary_name_taken) {
        // The first column in header order that qualifies, and only when no column took the
        // primary name through its name.
        const auto named = std::find_if(columns.begin(), columns.end(), could_name_records);
        if (named != columns.end()) {
            named->tags = {"primary_name"};
        }
    }

    auto answer = nlohmann::json::object();
    for (const auto &column : columns) {
        answer[column.name] = column.tags;
    }
    return answer;
}

// Needs no transaction: ranking uses only the names, detected types and uniqueness stored in the
// record.
std::vector<std::string> stored_file_primary_keys(const nlohmann::json &record) {
    std::vector<KeyCandidate> candidates;
    for (const auto &column : file_columns_of(record)) {
        candidates.push_back({column.name, column.detected, column.unique});
    }
    return rank_primary_keys(candidates);
}

} // namespace vantlock::api::foundry
