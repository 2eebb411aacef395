#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vantlock::api {
struct Services;
struct WorkspaceRef;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// POST foundry/import/filter {file_id, filters: [{column, operator, value}], logic "AND"/"OR"}: the rows of a
// stored file that pass become a new stored file; answers {file, rows, total}. Numbers compare as numbers
// and dates as dates where detection typed the column so; text compares without regard to case.
nlohmann::json filter_rows(Services &services, RequestContext &ctx);
// The same for work outside a request (a watched source's saved filter): `body` as the request's.
nlohmann::json filter_stored_file(Services &services, const WorkspaceRef &workspace, long long user,
                                  const nlohmann::json &body);

// A row filter kept for later loads (an object's ingest filter, a watched source's own): its conditions
// [{column, operator, value}] and how they combine ("AND" or "OR").
struct SavedRowFilter {
    nlohmann::json filters;
    std::string logic;
};
// Reads {filters, logic} as a saved filter takes them: at most 50 conditions, each a column and a known
// operator (a value that is not text or a number becomes ""); logic AND when left out. No conditions is no
// filter. Throws ApiError 400 naming the conditions at fault.
SavedRowFilter read_saved_row_filter(const nlohmann::json &body);

} // namespace vantlock::api::foundry
