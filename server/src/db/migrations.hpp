#pragma once

#include <pqxx/connection>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantlock::api {

// One numbered file of server/migrations/control or server/migrations/workspace, compiled in.
struct Migration {
    int version;
    std::string_view name;
    std::string_view sql;
};

std::span<const Migration> control_migrations();
std::span<const Migration> workspace_migrations();

class MigrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MigrationReport {
    int applied = 0;
    int version = 0; // the schema version afterwards
};

// Applies the migrations that `connection`'s database has not recorded, in order, each file in its own
// transaction together with its row in schema_migrations, so a failure leaves the database at the last
// whole version. A database recorded at a newer version than this server knows is refused.
MigrationReport migrate(pqxx::connection &connection, std::span<const Migration> migrations, std::string_view label);

} // namespace vantlock::api
