#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction_base>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

// What the first rows of a staged file say about one of its text columns: values filled, those that look like
// e-mail addresses, web addresses, bare domain names, distinct values (in any case), values made of words, and
// amounts written with a currency sign.
struct TextColumnFacts {
    std::int64_t filled = 0;
    std::int64_t emails = 0;
    std::int64_t urls = 0;
    std::int64_t domains = 0;
    std::int64_t distinct = 0;
    std::int64_t wordy = 0; // letters, and a space or no digit
    std::int64_t money = 0;

    // At least four in five filled values.
    [[nodiscard]] bool mostly(std::int64_t count) const { return filled > 0 && count * 5 >= filled * 4; }
    // Repeats its values, and has few of them (at most 50, or on average four rows a value): a grouping.
    [[nodiscard]] bool few_repeated_values() const;
};

// One aggregate query over the first 5,000 rows of a staging table for the text columns at `columns` (1-based
// positions, c<n>); the facts in the same order.
std::vector<TextColumnFacts> read_text_column_facts(pqxx::transaction_base &tx, const std::string &table,
                                                    const std::vector<std::size_t> &columns);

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
