#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// The tag catalogue (GET entity/tag/): [{name, datatype}]. `datatype` lists the column types a tag fits
// ("STRING", "NUMBER", "DATE"; "NUMERIC" for any number, percent included; "*" for any type).
nlohmann::json tag_catalogue();

// A column's type as the tag rule sees it.
enum class TagType { String, Number, Percent, Date };

// The type of a column from the detected type text of an uploaded file ("integer", "number", "percent",
// "date", "datetime", "text"), read the way the entity wizard reads it: a date or time word makes a date,
// a number word a number, "percent" a percent, anything else a string.
TagType tag_type_of(std::string_view detected);

// The tags a column's name and type suggest; the first matching line wins:
//   a date → date; "email"/"e-mail" → email; "website"/"url"/"link" → url; "domain" → domain; "owner" → owner;
//   ends in id or key as a word (or is "id") → id; account/company/customer/full/user name (or "name") →
//   primary_name, unless `primary_name_taken`, when the line is skipped; a number named like money (arr, mrr,
//   revenue, amount, price, cost, value, spend, acv, tcv) → kpi and currency; any other number or a percent →
//   kpi; a string named like free text (notes, comment, description, feedback, summary) → textual; any other
//   string whose values are not all distinct (`unique` false) → grouping.
// The front-end's offline fallback follows the same lines, so both answer alike for the same file.
std::vector<std::string> name_rule_tags(std::string_view name, TagType type, bool unique,
                                        bool primary_name_taken = false);

// Whether a column name speaks of money: arr, mrr, revenue, amount, price, cost, value, spend, acv or tcv in it.
bool money_like_name(std::string_view name);

// Whether a column name says the column identifies a record: the id line of the rule above, or a word such as
// key, uuid, guid, identifier, code, ref or sku, or a camel-case "...Id"/"...ID" ending ("CustomerID").
bool key_like_name(std::string_view name);

// A column that may serve as an entity's key: filled in every row with no value twice (`unique`), of a type
// a key can have.
struct KeyCandidate {
    std::string name;
    std::string detected; // detected type text
    bool unique = false;
};

// The key suggestions among `columns` (file order): unique columns only, never dates, date-times, percents or
// fractional numbers ("number"); key-like names first, then the others, each group in file order.
std::vector<std::string> rank_primary_keys(const std::vector<KeyCandidate> &columns);

} // namespace vantlock::api::foundry
