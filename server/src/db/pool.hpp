#pragma once

#include "db/connection_settings.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <pqxx/connection>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantlock::api {

// Every connection of a pool is in use and none came free in time.
class DatabaseBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Connections to one database, opened on demand up to a limit and reused (a new SCRAM connection costs tens
// of milliseconds). A connection is used by one thread at a time, through a Lease.
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    class Lease {
    public:
        Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<pqxx::connection> connection);
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease(Lease &&) noexcept = default;
        Lease &operator=(Lease &&) noexcept = default;
        ~Lease();

        pqxx::connection &operator*() { return *m_connection; }
        pqxx::connection *operator->() { return m_connection.get(); }

    private:
        std::shared_ptr<ConnectionPool> m_pool;
        std::unique_ptr<pqxx::connection> m_connection;
    };

    ConnectionPool(std::string connection_string, std::string database, std::size_t max_size);

    // Throws pqxx::broken_connection when a new connection fails, DatabaseBusy when none comes free.
    Lease acquire(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Closes the idle connections; leases in use close theirs on return.
    void close();
    // Closes connections that have been idle for longer than `max_idle`.
    void close_idle(std::chrono::steady_clock::duration max_idle);
    const std::string &database() const { return m_database; }

private:
    void give_back(std::unique_ptr<pqxx::connection> connection);

    std::string m_connection_string;
    std::string m_database;
    std::size_t m_max_size;
    std::mutex m_mutex;
    std::condition_variable m_available;
    struct Idle {
        std::unique_ptr<pqxx::connection> connection;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Idle> m_idle; // most recently returned last
    std::size_t m_open = 0;
    bool m_closed = false;
};

// One pool per database, made on first use. Template databases are never pooled: cloning one fails
// while anyone is connected to it.
class PoolSet {
public:
    PoolSet(DatabaseSettings settings, std::size_t per_database);

    // A connection to `database` from its pool (see ConnectionPool::acquire for the failures).
    ConnectionPool::Lease lease(const std::string &database, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Closes a database's pool (before the database is dropped).
    void discard(const std::string &database);
    void close_all();
    // Each workspace has a pool of its own: without this, visiting many workspaces would pile up idle
    // connections until the cluster's connection limit.
    void close_idle(std::chrono::steady_clock::duration max_idle);
    const DatabaseSettings &settings() const { return m_settings; }

private:
    DatabaseSettings m_settings;
    std::size_t m_per_database;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<ConnectionPool>> m_pools;
};

} // namespace vantlock::api
