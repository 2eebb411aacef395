/*
 * Suggests which columns of an uploaded file should play each role of a time series.
 * suggest_series_roles builds one SuggestColumn per header from the stored record's detected types
 * and unique list. If the file's staging table still exists, it adds value facts to the text
 * columns and marks text or integer columns whose sampled values are mostly entity keys. Each
 * column is then sorted into the role lists by its type, its name and those facts. id_like_column
 * is the name-only test used both while building columns and by the id rule.
 */
#include "modules/foundry/series_suggest.hpp"

#include "common/text.hpp"
#include "modules/foundry/column_tags.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/tag_rules.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// Caps the staging rows read by the entity-key check, so its cost does not grow with file size.
constexpr int kSuggestSampleRows = 5000;

struct SuggestColumn {
    std::string name;
    std::string detected; // "integer", "number", "percent", "date", "datetime", "text"
    // True when the record's unique_columns lists this name; without staged rows a unique text
    // column is not offered as a grouping.
    bool unique = false;
    // Set only for text columns, and only when the staging table exists.
    std::optional<TextColumnFacts> facts;
    bool entity_keys = false; // its sampled values are mostly keys of an entity
    bool id_like = false;

    [[nodiscard]] bool text() const { return detected == "text"; }
    [[nodiscard]] bool numeric() const {
        return detected == "integer" || detected == "number" || detected == "percent";
    }
    [[nodiscard]] bool date() const { return detected == "date" || detected == "datetime"; }
};

// Which of the candidate columns (1-based positions) hold, in their first rows, mostly values that are the key of
// some entity of the workspace: one query joining the sampled distinct values with every entity's keys.
std::set<std::size_t> entity_key_columns(pqxx::transaction_base &tx, const std::string &staging,
                                         const std::vector<std::size_t> &candidates) {
    std::set<std::size_t> matched;
    if (candidates.empty()) {
        return matched;
    }
    // Builds one UNION of every entity's primary-key column cast to text; UNION drops duplicates,
    // so a value that keys two entities still matches only once below.
    std::string keys;
    for (const auto &row : tx.exec("SELECT o.object_name, c.physical FROM object_columns c JOIN data_objects o ON "
                                   "o.id = c.object_id WHERE o.kind = 'entity' AND c.is_primary_key ORDER BY "
                                   "o.object_name")) {
        keys += (keys.empty() ? "" : " UNION SELECT ") + quoted_column(row[1].as<std::string>()) + "::text FROM " +
                data_table(row[0].as<std::string>());
    }
    // With no entity primary key there is nothing to match, and the query below would get an empty
    // keys clause.
    if (keys.empty()) {
        return matched;
    }
    std::string picked;
    std::string values;
    // Staging columns are named c1, c2, … by the same 1-based position; each becomes a (position,
    // trimmed value) pair so one LATERAL VALUES unpivots them all.
    for (const auto position : candidates) {
        const auto column = "c" + std::to_string(position);
        picked += (picked.empty() ? "" : ", ") + column;
        values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(position) + ", btrim(" + column + "))";
    }
    // Per column, count(*) is the number of distinct non-blank sampled values and count(k.k) how
    // many of them are keys.
    const auto rows = tx.exec(
        "WITH sampled AS (SELECT " + picked + " FROM " + staging + " LIMIT " + std::to_string(kSuggestSampleRows) +
        "), seen AS (SELECT DISTINCT x.col, x.v FROM sampled CROSS JOIN LATERAL (VALUES " + values +
        ") AS x (col, v) WHERE x.v <> ''), keys AS (SELECT " + keys +
        ") SELECT s.col, count(*), count(k.k) FROM seen s LEFT JOIN keys k (k) ON k.k = s.v GROUP BY s.col");
    for (const auto &row : rows) {
        const auto seen = row[1].as<long long>();
        const auto found = row[2].as<long long>();
        // Four in five or more: with 100 distinct values, 80 keys gives 400 >= 400 and matches,
        // while 79 gives 395 and does not; a column with no matches is never kept.
        if (found > 0 && found * 5 >= seen * 4) {
            matched.insert(row[0].as<std::size_t>());
        }
    }
    return matched;
}

std::vector<SuggestColumn> suggest_columns_of(const nlohmann::json &record) {
    std::set<std::string> unique;
    for (const auto &name : record.value("unique_columns", nlohmann::json::array())) {
        unique.insert(name.get<std::string>());
    }
    const auto types = record.value("columns", nlohmann::json::object());
    std::vector<SuggestColumn> columns;
    for (const auto &header : record.value("headers", nlohmann::json::array())) {
        SuggestColumn column;
        column.name = header.get<std::string>();
        // A column the record gives no type for, or a record without a types object, counts as
        // text.
        column.detected = types.is_object() ? types.value(column.name, std::string("text")) : "text";
        column.unique = unique.contains(column.name);
        column.id_like = id_like_column(column.name);
        columns.push_back(std::move(column));
    }
    return columns;
}

} // namespace

bool id_like_column(std::string_view name) {
    if (key_like_name(name)) {
        return true;
    }
    const auto lower = ascii_lower(trim(name));
    if (lower.find("email") != std::string::npos || lower.find("e-mail") != std::string::npos) {
        return true;
    }
    // "Account", "Customer Name", "Company No": whom the row is about, not a figure about them ("Company Size").
    auto words = name_words(name);
    // A two-word name ending in a naming word is cut to its first word, so "Customer Name" is
    // judged as "customer"; longer names keep all their words and fail the single-word test below.
    constexpr std::array<std::string_view, 4> kNaming = {"name", "number", "no", "num"};
    if (words.size() == 2 && std::find(kNaming.begin(), kNaming.end(), words.back()) != kNaming.end()) {
        words.pop_back();
    }
    constexpr std::array<std::string_view, 8> kWhom = {"account", "customer", "company",      "client",
                                                       "contact", "tenant",   "organization", "organisation"};
    return words.size() == 1 && std::find(kWhom.begin(), kWhom.end(), words.front()) != kWhom.end();
}

nlohmann::json suggest_series_roles(pqxx::transaction_base &tx, const nlohmann::json &record) {
    auto columns = suggest_columns_of(record);
    const auto staging = staging_table(record.at("id").get<std::string>());
    // to_regclass yields null rather than an error once the staging table is gone, so such a file
    // still gets suggestions from names and types.
    const bool staged = tx.exec_params1("SELECT to_regclass($1) IS NOT NULL", staging)[0].as<bool>();
    if (staged) {
        std::vector<std::size_t> text;
        std::vector<std::size_t> keyish;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].text()) {
                // Positions are 1-based to match the staging table's cN columns.
                text.push_back(i + 1);
            }
            if (columns[i].text() || columns[i].detected == "integer") {
                keyish.push_back(i + 1);
            }
        }
        const auto facts = read_text_column_facts(tx, staging, text);
        // facts comes back in the order of text, so facts[i] belongs to the column at position
        // text[i].
        for (std::size_t i = 0; i < text.size(); ++i) {
            columns[text[i] - 1].facts = facts[i];
        }
        for (const auto position : entity_key_columns(tx, staging, keyish)) {
            columns[position - 1].entity_keys = true;
        }
    }

    auto ids_by_data = nlohmann::json::array();
    auto ids_by_name = nlohmann::json::array();
    auto dates = nlohmann::json::array();
    auto measures = nlohmann::json::array();
    auto groupings = nlohmann::json::array();
    auto currencies = nlohmann::json::array();
    for (const auto &column : columns) {
        // Only text or whole-number columns can be ids; decimal and percent columns never are,
        // whatever their name.
        const bool id = (column.text() || column.detected == "integer") && (column.id_like || column.entity_keys);
        if (id) {
            (column.entity_keys ? ids_by_data : ids_by_name).push_back(column.name);
        }
        if (column.date()) {
            dates.push_back(column.name);
        }
        // An id-like name also keeps a decimal or percent column out of the measures, even though
        // such a column cannot be an id.
        if (column.numeric() && !id && !column.id_like) {
            measures.push_back(column.name);
        }
        // A money-named numeric column goes into both measures and currencies.
        if (column.numeric() && money_like_name(column.name)) {
            currencies.push_back(column.name);
        }
        // Everything below applies only to text columns that are not ids.
        if (!column.text() || id) {
            continue;
        }
        if (column.facts) {
            const auto &facts = *column.facts;
            if (facts.mostly(facts.money)) {
                currencies.push_back(column.name);
            } else if (facts.few_repeated_values() && !facts.mostly(facts.emails) && !facts.mostly(facts.urls) &&
                       !facts.mostly(facts.domains)) {
                groupings.push_back(column.name);
            }
        } else if (!staged && !column.unique) {
            groupings.push_back(column.name);
        }
    }
    // Ids matched by their data come before those matched only by name, each group in file order.
    ids_by_data.insert(ids_by_data.end(), ids_by_name.begin(), ids_by_name.end());
    // Example: date columns [Created, Closed, Renewed] give primary [Created, Closed, Renewed] and
    // other [Closed, Renewed].
    auto others = dates;
    if (!others.empty()) {
        others.erase(others.begin());
    }
    return {{"id_column", ids_by_data},   {"primary_date_column", dates}, {"grouping_column", groupings},
            {"measure_column", measures}, {"other_date_column", others},  {"currency_column", currencies}};
}

} // namespace vantlock::api::foundry
