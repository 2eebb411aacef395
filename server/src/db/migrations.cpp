/*
 * Brings a database's schema up to date from an ordered list of migrations, recording each in a
 * schema_migrations table. migrate creates that table if needed and reads the applied versions in
 * one transaction. It refuses a database already beyond the last known version, then runs each
 * missing migration together with its version row in a transaction of its own. A failure therefore
 * leaves earlier migrations in place and the failing one unapplied. Errors become MigrationError
 * carrying the first line of PostgreSQL's message.
 */
#include "db/migrations.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"

#include <pqxx/pqxx>
#include <set>

namespace vantlock::api {

namespace {

// PostgreSQL's error text is "ERROR:  <message>\n<details>": the first line is the reason worth showing.
std::string first_line(std::string_view text) {
    // With no newline, find gives npos and substr keeps the whole text.
    auto line = text.substr(0, text.find('\n'));
    if (line.starts_with("ERROR:")) {
        line.remove_prefix(6);
    }
    return std::string(trim(line));
}

} // namespace

MigrationReport migrate(pqxx::connection &connection, std::span<const Migration> migrations, std::string_view label) {
    MigrationReport report;
    std::set<int> applied;
    try {
        pqxx::work setup(connection);
        setup.exec0("CREATE TABLE IF NOT EXISTS schema_migrations ("
                    "version integer PRIMARY KEY, name text NOT NULL, "
                    "applied_at timestamptz NOT NULL DEFAULT now())");
        for (const auto &row : setup.exec("SELECT version FROM schema_migrations")) {
            applied.insert(row[0].as<int>());
        }
        setup.commit();
    } catch (const pqxx::sql_error &error) {
        throw MigrationError("could not read the schema version of the " + std::string(label) + ": " +
                             first_line(error.what()));
    }
    // The last entry's version is taken as the newest, so the list is expected in ascending order;
    // an empty list counts as version 0.
    const int known = migrations.empty() ? 0 : migrations.back().version;
    // Applied versions {1, 2, 5} against a newest known version of 4 stop here, before any
    // migration runs.
    if (!applied.empty() && *applied.rbegin() > known) {
        throw MigrationError("the " + std::string(label) + " is at schema version " +
                             std::to_string(*applied.rbegin()) + ", newer than this server knows (" +
                             std::to_string(known) + ")");
    }
    for (const auto &migration : migrations) {
        if (applied.contains(migration.version)) {
            continue;
        }
        try {
            pqxx::work work(connection);
            // The migration's SQL and its version row commit together, so a version is recorded
            // only when its SQL succeeded.
            work.exec(std::string(migration.sql));
            work.exec_params0("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)", migration.version,
                              std::string(migration.name));
            work.commit();
        } catch (const pqxx::failure &error) {
            throw MigrationError("migration " + std::string(migration.name) + " of the " + std::string(label) +
                                 " failed: " + first_line(error.what()));
        }
        ++report.applied;
        log_info("applied migration " + std::string(migration.name) + " to the " + std::string(label));
    }
    // The newest known version, even when nothing ran; applied counts only the migrations run by
    // this call.
    report.version = known;
    return report;
}

} // namespace vantlock::api
