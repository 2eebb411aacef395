#pragma once

#include "common/result.hpp"

#include <string>
#include <string_view>

namespace vantlock::api::foundry {

// What a database source runs, made from what the user typed as "Table or SELECT query".
struct SourceQuery {
    std::string sql;   // the statement to run
    std::string table; // the table's own name when a table name was typed (it names the file); else empty
};

// Accepts one SELECT (WITH ... SELECT included) or a table name (`name` or `schema.name`, quoted or bare;
// bare names fold to lower case as the database folds them) and refuses anything else with a text for the
// user: a second statement, a first word other than SELECT or WITH, a WITH part that changes data,
// SELECT ... INTO and row locks (FOR UPDATE / FOR SHARE).
//
// The text is read by a tokenizer that knows the database's quoting (quoted text and names, E'' escapes,
// $tag$ quoting, nested /* */ and -- comments), so nothing inside a quote or a comment counts and nothing
// outside one can hide. Whether a backslash escapes a quote in plain quoted text depends on a server setting,
// so the text must pass read both ways. A query is run as typed; a table name becomes
// SELECT * FROM "schema"."name".
//
// This is the first of three guards: the query is also sent as one statement of the extended protocol (which
// refuses a second one) inside a READ ONLY transaction with a time limit.
Result<SourceQuery> read_only_source_query(std::string_view typed);

} // namespace vantlock::api::foundry
