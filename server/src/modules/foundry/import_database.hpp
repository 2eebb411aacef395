#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/transaction>
#include <string>

namespace vantlock::api {
struct Services;
struct WorkspaceRef;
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

// A database source as the import and a watched source take it.
struct DatabaseSource {
    std::string engine; // "postgresql" or "redshift"
    std::string host;
    int port = 0;
    std::string database;
    std::string user;
    std::string query; // as typed: a table name or one SELECT
    std::string every; // "HOURLY", "DAILY" or "WEEKLY"
};

// Reads {engine, host, port, database, user, query, every, password} with the import's defaults (engine
// postgresql, its port, DAILY); throws ApiError 400 naming the fields at fault. A typed password goes to
// `typed_password`.
DatabaseSource read_database_source(const nlohmann::json &body, std::optional<std::string> &typed_password);

// Whether a password is remembered for the source's connection.
bool source_password_saved(pqxx::transaction_base &tx, const DatabaseSource &source);
// Seals `password` and remembers it for the source's connection, in place of the one kept.
void remember_source_password(Services &services, pqxx::work &work, const DatabaseSource &source,
                              const std::string &password, long long user);

struct DatabaseRows {
    nlohmann::json file; // the uploaded-file record
    bool has_password = false;
};

// Runs the source's query (refused unless read-only) and stores its rows as an uploaded file of `user`. The
// typed password is remembered once the server accepted it; without one, the remembered one is used.
// Throws ApiError as the import answers it.
DatabaseRows store_database_rows(Services &services, const WorkspaceRef &workspace, long long user,
                                 const DatabaseSource &source, const std::optional<std::string> &typed_password);

} // namespace vantlock::api::foundry
