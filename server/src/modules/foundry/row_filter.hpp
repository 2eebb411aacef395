#pragma once

#include <nlohmann/json_fwd.hpp>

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

} // namespace vantlock::api::foundry
