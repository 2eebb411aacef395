#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The most rows one database import keeps; the record's notes say when a result had more.
inline constexpr std::size_t kDatabaseImportRowLimit = 200'000;

// POST foundry/import/database {engine, host, port, database, user, query, every, password (only when
// typed)}: runs one read-only query (or reads a table) on the user's PostgreSQL or Redshift server, streams
// its rows into a CSV file and stores that as an uploaded file; answers {file, watch}.
//
// The password is remembered per connection (engine, host, port, database, user), sealed with the data
// folder's secret box, once the server accepted it; without one typed, the remembered one is used. No
// other password ever reaches the connection: not the environment's, not a password file's. The password
// is never answered, logged or kept in clear.
nlohmann::json import_database(Services &services, RequestContext &ctx);

} // namespace vantlock::api::foundry
