#pragma once

#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction_base>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

// The tags suggested for the columns of a stored file (its record, as stored_file_record answers it):
// {header: [tags]}. The name rule of tag_rules.hpp first, then what the staged rows show, read in one
// aggregate query over the first rows of the staging table:
//   - a text column the rule left untagged or called a grouping is tagged "email", "url" or "domain" when at
//     least four in five of its filled values are e-mail addresses, web addresses or bare domain names;
//   - a grouping must repeat its values and have few of them (at most 50, or on average four rows a value):
//     a text column with a repeat or two among thousands of names is no grouping;
//   - at most one column is the primary name: the first the rule names so; when none is, the first text
//     column that is filled in every row with no repeats, has no other tag, has no key-like name and holds
//     words (letters, and a space or no digits: "Acme Corp", not "AC-0042");
//   - a text column of distinct values with no tag stays untagged: it is a key candidate, and "primary_key"
//     is never suggested here.
// When the staged rows are gone, the name rule alone answers.
nlohmann::json stored_file_column_tags(pqxx::transaction_base &tx, const nlohmann::json &record);

// The columns of a stored file that could be its entity's key, best first (see rank_primary_keys).
std::vector<std::string> stored_file_primary_keys(const nlohmann::json &record);

} // namespace vantlock::api::foundry
