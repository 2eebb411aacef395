/*
 * Guesses whether lower or higher values of a field are better and stores that guess per column.
 * infer_direction decides from a field's names, type and one data fact. It splits each name into
 * words (name_words) and looks for phrases from three word lists, where a later word may carry a
 * plural ending or a trailing "*" matches any continuation. infer_directions gathers the clues for
 * all columns of one data object, fills values_vary for number columns through a single aggregate
 * query, and writes the results back in one UPDATE. It needs an open transaction from the caller
 * and never commits.
 */
#include "modules/relevancy/field_directions.hpp"

#include "common/text.hpp"
#include "modules/foundry/tag_rules.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::relevancy {

namespace {

// Phrases of one or more words. A word matches itself and its plurals ("ticket" → tickets, "loss" → losses);
// a word ending in "*" matches every word it begins ("cancel*" → cancelled, cancellations).
constexpr std::array kLowerIsBetter = {
    "churn*",     "cancel*",    "ticket",        "complain*",  "complaint",       "escalat*",      "bug",
    "incident",   "outage",     "downtime",      "latency",    "overdue",         "cost",          "refund*",
    "detractor",  "risk",       "error",         "fail*",      "defect",          "inactive",      "unused",
    "late",       "past due",   "lost",          "loss",       "downgrad*",       "contraction",   "attrition",
    "backlog",    "unresolved", "breach*",       "delinquen*", "to resolve*",     "to resolution", "to close",
    "to respond", "to first*",  "time to value", "days since", "resolution time", "response time", "wait time",
    "handle time"};
constexpr std::array kHigherIsBetter = {
    "usage",       "login",    "signin",     "session", "adopt*",       "active",    "dau",    "wau",
    "mau",         "user",     "revenue",    "arr",     "mrr",          "acv",       "tcv",    "nps",
    "csat",        "health",   "seat",       "licence", "license",      "expansion", "upsell", "renewal rate",
    "retention",   "retained", "engagement", "engaged", "satisfaction", "promoter",  "uptime", "utilization",
    "utilisation", "profit",   "margin",     "rating"};
// Numbers that count nothing: a year, a postal code, a position on the map.
constexpr std::array kNotAMeasure = {"year", "zip",      "zipcode", "postcode",  "postal", "phone",
                                     "fax",  "latitude", "lat",     "longitude", "lng",    "lon"};

// "cancel*" matches "cancelled"; "ticket" matches "ticket" and "tickets"; "loss" matches "losses".
bool word_matches(std::string_view token, std::string_view word) {
    if (word.ends_with('*')) {
        return token.starts_with(word.substr(0, word.size() - 1));
    }
    if (!token.starts_with(word)) {
        return false;
    }
    const auto rest = token.substr(word.size());
    // Any other remainder fails, so "user" does not match "username" and "arr" does not match
    // "arrears".
    return rest.empty() || rest == "s" || rest == "es";
}

bool has_phrase(const std::vector<std::string> &tokens, std::string_view phrase) {
    std::vector<std::string_view> words;
    // Splits the phrase at single spaces. For "past due", the first pass takes "past" and moves
    // start to 5; find then returns npos, clamped to 8, which gives "due", and start becomes 9,
    // ending the loop.
    for (std::size_t start = 0; start <= phrase.size();) {
        const auto end = std::min(phrase.find(' ', start), phrase.size());
        words.push_back(phrase.substr(start, end - start));
        start = end + 1;
    }
    if (words.size() > tokens.size()) {
        return false;
    }
    // Words must match consecutive tokens, so the window slides over every start from which the
    // whole phrase still fits.
    for (std::size_t at = 0; at + words.size() <= tokens.size(); ++at) {
        bool all = true;
        for (std::size_t i = 0; i < words.size() && all; ++i) {
            all = word_matches(tokens[at + i], words[i]);
        }
        if (all) {
            return true;
        }
    }
    return false;
}

template <std::size_t N>
bool has_any_phrase(const std::vector<std::string> &tokens, const std::array<const char *, N> &phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&tokens](const char *phrase) { return has_phrase(tokens, phrase); });
}

// f1, f2, ...: the only names a data table's columns have.
bool physical_name_ok(std::string_view physical) {
    // "f1" and "f12" pass; "f", "fx" and "f1a" do not. Only names that pass are put into the
    // aggregate query.
    return physical.size() > 1 && physical.front() == 'f' &&
           std::all_of(physical.begin() + 1, physical.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::string_view> infer_direction(const DirectionClues &field) {
    // Texts, dates and identifying columns never get a direction, whatever their names say.
    if (field.data_type != "NUMBER" || field.identifies) {
        return std::nullopt;
    }
    // Names are tried in order, display name first, and the first name that settles anything wins.
    // A name that fits no list lets the next one decide.
    for (const auto &name : field.names) {
        if (foundry::key_like_name(name)) {
            return std::nullopt;
        }
        const auto tokens = name_words(name);
        if (has_any_phrase(tokens, kNotAMeasure)) {
            return std::nullopt;
        }
        // LOWER is checked before HIGHER, so "churned revenue" gives "LOWER".
        if (has_any_phrase(tokens, kLowerIsBetter)) {
            return "LOWER";
        }
        if (has_any_phrase(tokens, kHigherIsBetter)) {
            return "HIGHER";
        }
    }
    // Reached only when no name fits a list. Without the aggregate query's answer, values_vary
    // stays false and the field gets nothing.
    if (field.values_vary) {
        return "CONTEXT_DEPENDENT";
    }
    return std::nullopt;
}

void infer_directions(pqxx::work &work, const std::string &object_id) {
    const auto object = work.exec_params("SELECT object_name FROM data_objects WHERE id = $1::uuid", object_id);
    // An unknown object id leaves every column untouched.
    if (object.empty()) {
        return;
    }
    const auto table = "data." + work.quote_name(object[0][0].as<std::string>());
    struct Column {
        std::string id;
        std::string physical;
        DirectionClues clues;
    };
    std::vector<Column> columns;
    for (const auto &row :
         work.exec_params("SELECT id::text, physical, display_name, name, data_type, is_primary_key OR tags ? 'id' "
                          "OR tags ? 'primary_key' FROM object_columns WHERE object_id = $1::uuid ORDER BY position",
                          object_id)) {
        Column column;
        column.id = row[0].as<std::string>();
        column.physical = row[1].as<std::string>();
        column.clues.names = {row[2].as<std::string>(), row[3].as<std::string>()};
        column.clues.data_type = row[4].as<std::string>();
        column.clues.identifies = row[5].as<bool>();
        columns.push_back(std::move(column));
    }

    // Whether each number column holds two different values, in one pass over the table.
    std::vector<Column *> numbers;
    std::string varies;
    // numbers keeps pointers into columns, which stay valid because columns is not resized after
    // this point.
    for (auto &column : columns) {
        if (column.clues.data_type == "NUMBER" && physical_name_ok(column.physical)) {
            const auto field = work.quote_name(column.physical);
            // For number columns f1 and f3 this builds "coalesce(min("f1") < max("f1"), false),
            // coalesce(min("f3") < max("f3"), false)". On an empty table or an all-null column the
            // comparison is null and reads as false.
            varies +=
                std::string(varies.empty() ? "" : ", ") + "coalesce(min(" + field + ") < max(" + field + "), false)";
            numbers.push_back(&column);
        }
    }
    // A missing table skips the query, and every values_vary flag keeps its default of false.
    if (!numbers.empty() && work.exec_params1("SELECT to_regclass($1) IS NOT NULL", table)[0].as<bool>()) {
        const auto flags = nlohmann::json::parse(
            work.exec1("SELECT array_to_json(ARRAY[" + varies + "])::text FROM " + table)[0].as<std::string>());
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // The flags come back in the same order as numbers, e.g. "[true,false]" sets f1 to
            // varying and f3 to not.
            numbers[i]->clues.values_vary = flags[i].get<bool>();
        }
    }

    auto directions = nlohmann::json::object();
    for (const auto &column : columns) {
        const auto direction = infer_direction(column.clues);
        // Columns with no direction are sent as JSON null, which jsonb_each_text turns into SQL
        // NULL.
        directions[column.id] = direction ? nlohmann::json(std::string(*direction)) : nlohmann::json();
    }
    // IS DISTINCT FROM handles nulls on both sides, so only rows whose stored direction really
    // changes are written.
    work.exec_params0("UPDATE object_columns c SET inferred_direction = d.direction "
                      "FROM jsonb_each_text($2::jsonb) AS d (id, direction) "
                      "WHERE c.object_id = $1::uuid AND c.id = d.id::uuid "
                      "AND c.inferred_direction IS DISTINCT FROM d.direction",
                      object_id, directions.dump());
}

} // namespace vantlock::api::relevancy
