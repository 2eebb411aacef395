/*
 * Turns a column's name, detected type text and uniqueness into suggested tags and primary-key
 * candidates, and serves the fixed tag list as JSON. tag_type_of reduces the type text to one of
 * four TagType values, and both name_rule_tags and rank_primary_keys build on it. Names are
 * lowercased and trimmed and then matched by substring or word ending through the small helpers in
 * the anonymous namespace. The tag list is the only shared state.
 */
#include "modules/foundry/tag_rules.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {

namespace {

struct TagDefinition {
    std::string_view name;
    std::vector<std::string_view> datatype;
};

// The tags the platform sets or reads, then a few a customer-success team puts on its own columns (the
// renewal and start dates of a contract, a phone number, where the customer is).
const std::vector<TagDefinition> &tag_definitions() {
    // A function-local static, so the list is built once on the first call and shared after that;
    // its order is the order tag_catalogue emits.
    static const std::vector<TagDefinition> definitions = {
        {"primary_key", {"*"}},     {"primary_name", {"STRING"}}, {"id", {"STRING", "NUMBER"}},
        {"date", {"DATE"}},         {"email", {"STRING"}},        {"url", {"STRING"}},
        {"domain", {"STRING"}},     {"owner", {"STRING"}},        {"kpi", {"NUMERIC"}},
        {"currency", {"NUMERIC"}},  {"textual", {"STRING"}},      {"grouping", {"STRING", "NUMBER"}},
        {"renewal_date", {"DATE"}}, {"start_date", {"DATE"}},     {"phone", {"STRING", "NUMBER"}},
        {"location", {"STRING"}},
    };
    return definitions;
}

bool has_text(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Matches anywhere in the text, so a short word also hits inside a longer one: "int" matches
// "integer".
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [text](std::string_view word) { return has_text(text, word); });
}

bool word_separator(char c) {
    return c == '_' || c == ' ';
}

// "customer_id", "account key", "id": the word ends the name and starts it or follows "_" or a space.
bool ends_in_id_word(std::string_view name) {
    // "paid" ends in "id" but has 'a' before it, so it is rejected; "customer_id" passes through
    // the '_' before "id".
    for (const std::string_view word : {"id", "key"}) {
        if (name.ends_with(word) &&
            (name.size() == word.size() || word_separator(name[name.size() - word.size() - 1]))) {
            return true;
        }
    }
    return false;
}

// "account name", "company_name", "fullname", "name".
bool names_the_record(std::string_view name) {
    if (name == "name") {
        return true;
    }
    if (!name.ends_with("name")) {
        return false;
    }
    // Drops the four letters of "name" and one separator, so "account name", "account_name" and
    // "accountname" all leave "account".
    auto before = name.substr(0, name.size() - 4);
    if (!before.empty() && word_separator(before.back())) {
        before.remove_suffix(1);
    }
    constexpr std::array<std::string_view, 5> kWhose = {"account", "company", "customer", "full", "user"};
    return std::any_of(kWhose.begin(), kWhose.end(),
                       [before](std::string_view whose) { return before.ends_with(whose); });
}

} // namespace

nlohmann::json tag_catalogue() {
    auto catalogue = nlohmann::json::array();
    for (const auto &definition : tag_definitions()) {
        catalogue.push_back({{"name", definition.name}, {"datatype", definition.datatype}});
    }
    return catalogue;
}

TagType tag_type_of(std::string_view detected) {
    const auto type = ascii_lower(trim(detected));
    // Date is tested first, so "datetime" and "timestamp" are Date before any number word is
    // looked at.
    if (has_text(type, "date") || has_text(type, "time")) {
        return TagType::Date;
    }
    if (has_text(type, "percent")) {
        return TagType::Percent;
    }
    if (contains_any(type, {"number", "int", "float", "double", "decimal", "numeric"})) {
        return TagType::Number;
    }
    return TagType::String;
}

std::vector<std::string> name_rule_tags(std::string_view name, TagType type, bool unique, bool primary_name_taken) {
    const auto lower = ascii_lower(trim(name));
    // The type check comes before every name check, so a DATE column named "owner_email" gets only
    // "date".
    if (type == TagType::Date) {
        return {"date"};
    }
    if (contains_any(lower, {"email", "e-mail"})) {
        return {"email"};
    }
    if (contains_any(lower, {"website", "url", "link"})) {
        return {"url"};
    }
    if (has_text(lower, "domain")) {
        return {"domain"};
    }
    if (has_text(lower, "owner")) {
        return {"owner"};
    }
    // Comes after the email, url, domain and owner lines, so "owner_id" gets "owner", not "id".
    if (ends_in_id_word(lower)) {
        return {"id"};
    }
    // With primary_name_taken true, a name-like column falls through, e.g. a non-unique string
    // "customer name" then gets grouping.
    if (!primary_name_taken && names_the_record(lower)) {
        return {"primary_name"};
    }
    // Number only: a Percent named "price change" skips this line and gets kpi alone.
    if (type == TagType::Number && money_like_name(lower)) {
        return {"kpi", "currency"};
    }
    if (type == TagType::Number || type == TagType::Percent) {
        return {"kpi"};
    }
    if (contains_any(lower, {"notes", "comment", "description", "feedback", "summary"})) {
        return {"textual"};
    }
    if (!unique) {
        return {"grouping"};
    }
    return {};
}

bool money_like_name(std::string_view name) {
    return contains_any(ascii_lower(trim(name)),
                        {"arr", "mrr", "revenue", "amount", "price", "cost", "value", "spend", "acv", "tcv"});
}

bool key_like_name(std::string_view name) {
    if (ends_in_id_word(ascii_lower(trim(name)))) {
        return true;
    }
    constexpr std::array<std::string_view, 9> kKeyWords = {"id",   "key", "uuid",      "guid", "identifier",
                                                           "code", "ref", "reference", "sku"};
    const auto words = name_words(name);
    return std::any_of(words.begin(), words.end(), [&kKeyWords](const std::string &word) {
        return std::find(kKeyWords.begin(), kKeyWords.end(), word) != kKeyWords.end();
    });
}

std::vector<std::string> rank_primary_keys(const std::vector<KeyCandidate> &columns) {
    std::vector<std::string> key_like;
    std::vector<std::string> others;
    for (const auto &column : columns) {
        if (!column.unique) {
            continue;
        }
        const auto detected = ascii_lower(trim(column.detected));
        // Integers and text only: a date, a percent or a number with decimals makes a poor record key.
        const auto type = tag_type_of(detected);
        // A Number is kept only when its type text holds "int": "integer" stays, while "number"
        // and "decimal" are dropped.
        if (type == TagType::Date || type == TagType::Percent ||
            (type == TagType::Number && !has_text(detected, "int"))) {
            continue;
        }
        (key_like_name(column.name) ? key_like : others).push_back(column.name);
    }
    // Others are appended after the key-like names, each group in file order; e.g. unique columns
    // email, account_id give account_id, email.
    key_like.insert(key_like.end(), others.begin(), others.end());
    return key_like;
}

} // namespace vantlock::api::foundry
