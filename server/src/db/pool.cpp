/*
 * Hands out pqxx connections per database through Leases that return them to their pool when
 * destroyed. acquire waits on the condition variable until the pool is closed, has an idle
 * connection, or has fewer than the cap open. It then reuses the most recently returned connection
 * or opens a new one outside the mutex. m_open counts every connection opened and not yet dropped,
 * whether idle or leased, so give_back, close_idle and close each lower it for the connections
 * they drop and wake waiters. PoolSet maps database names to pools, makes each pool on first lease
 * and closes them on discard or close_all.
 */
#include "db/pool.hpp"

#include <algorithm>
#include <iterator>
#include <pqxx/pqxx>

namespace vantlock::api {

ConnectionPool::Lease::Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<pqxx::connection> connection)
    : m_pool(std::move(pool)), m_connection(std::move(connection)) {}

// A moved-from Lease has null members and returns nothing. Because the lease holds a shared_ptr,
// the pool outlives every connection it lent, even after PoolSet has dropped it.
ConnectionPool::Lease::~Lease() {
    if (m_pool && m_connection) {
        m_pool->give_back(std::move(m_connection));
    }
}

// max_size is raised to at least 1, so a pool built with 0 can still open one connection instead
// of timing out on every acquire.
ConnectionPool::ConnectionPool(std::string connection_string, std::string database, std::size_t max_size)
    : m_connection_string(std::move(connection_string)), m_database(std::move(database)),
      m_max_size(std::max<std::size_t>(1, max_size)) {}

ConnectionPool::Lease ConnectionPool::acquire(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    // A closed pool counts as ready, so its waiters wake at once and throw instead of waiting out
    // the timeout.
    const auto ready = [&] { return m_closed || !m_idle.empty() || m_open < m_max_size; };
    if (!m_available.wait_for(lock, wait, ready)) {
        throw DatabaseBusy("every connection to " + m_database + " is in use");
    }
    if (m_closed) {
        throw pqxx::broken_connection("the connection pool of " + m_database + " is closed");
    }
    if (!m_idle.empty()) {
        auto connection = std::move(m_idle.back().connection);
        m_idle.pop_back();
        return {shared_from_this(), std::move(connection)};
    }
    // The slot is reserved before unlocking so that concurrent acquires cannot overshoot
    // m_max_size while this thread connects, and the slow connect blocks no other thread.
    ++m_open;
    lock.unlock();
    try {
        return {shared_from_this(), std::make_unique<pqxx::connection>(m_connection_string)};
    } catch (...) {
        // A failed connect gives its reserved slot back and wakes one waiter, which may now open
        // its own connection.
        lock.lock();
        --m_open;
        m_available.notify_one();
        throw;
    }
}

void ConnectionPool::give_back(std::unique_ptr<pqxx::connection> connection) {
    std::unique_lock lock(m_mutex);
    // A connection returned after close, or one no longer open, is not kept, and dropping it frees
    // its slot in m_open.
    if (m_closed || !connection->is_open()) {
        --m_open;
        lock.unlock();
        connection.reset(); // a broken connection is dropped, and the next lease opens a fresh one
        m_available.notify_one();
        return;
    }
    // Appending with the return time keeps m_idle oldest first for close_idle, and acquire takes
    // the most recently returned connection from the back.
    m_idle.push_back({std::move(connection), std::chrono::steady_clock::now()});
    lock.unlock();
    m_available.notify_one();
}

void ConnectionPool::close_idle(std::chrono::steady_clock::duration max_idle) {
    std::vector<Idle> stale;
    {
        const std::lock_guard lock(m_mutex);
        // Example: idle ages of 30 s, 12 s and 3 s with max_idle 10 s make find_if stop at the 3 s
        // entry, so two connections close and m_open drops by 2.
        const auto cutoff = std::chrono::steady_clock::now() - max_idle;
        // Oldest first: the front of the list has waited longest.
        const auto keep =
            std::find_if(m_idle.begin(), m_idle.end(), [&](const Idle &idle) { return idle.since > cutoff; });
        // The stale entries are moved out under the lock and disconnect when `stale` is destroyed
        // after the lock is released, so acquire is not held up meanwhile.
        stale.assign(std::make_move_iterator(m_idle.begin()), std::make_move_iterator(keep));
        m_idle.erase(m_idle.begin(), keep);
        m_open -= stale.size();
    }
    if (!stale.empty()) {
        m_available.notify_all();
    }
}

void ConnectionPool::close() {
    std::vector<Idle> idle;
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        // Leased connections stay counted; give_back sees m_closed and drops each one when its
        // lease ends.
        m_open -= m_idle.size();
        idle.swap(m_idle);
    }
    // Every waiter wakes and throws broken_connection, and the idle connections are closed outside
    // the lock.
    m_available.notify_all();
    idle.clear();
}

PoolSet::PoolSet(DatabaseSettings settings, std::size_t per_database)
    : m_settings(std::move(settings)), m_per_database(per_database) {}

ConnectionPool::Lease PoolSet::lease(const std::string &database, std::chrono::milliseconds wait) {
    std::shared_ptr<ConnectionPool> pool;
    {
        const std::lock_guard lock(m_mutex);
        // operator[] inserts an empty slot for an unknown name, and that slot is filled just
        // below.
        auto &slot = m_pools[database];
        if (!slot) {
            slot = std::make_shared<ConnectionPool>(connection_string(m_settings, database), database, m_per_database);
        }
        pool = slot;
    }
    // acquire runs outside the set's mutex, so a long wait on one database blocks no other, and a
    // pool discarded meanwhile stays alive through the copied shared_ptr.
    return pool->acquire(wait);
}

void PoolSet::discard(const std::string &database) {
    std::shared_ptr<ConnectionPool> pool;
    {
        const std::lock_guard lock(m_mutex);
        if (auto found = m_pools.find(database); found != m_pools.end()) {
            // The pool is removed from the map first so that the next lease makes a fresh pool,
            // and it is closed outside the set's lock.
            pool = std::move(found->second);
            m_pools.erase(found);
        }
    }
    if (pool) {
        pool->close();
    }
}

void PoolSet::close_idle(std::chrono::steady_clock::duration max_idle) {
    std::vector<std::shared_ptr<ConnectionPool>> pools;
    {
        const std::lock_guard lock(m_mutex);
        // Pools are copied out so their own locking runs without holding the set's mutex.
        for (const auto &[name, pool] : m_pools) {
            pools.push_back(pool);
        }
    }
    for (const auto &pool : pools) {
        pool->close_idle(max_idle);
    }
}

void PoolSet::close_all() {
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools;
    {
        const std::lock_guard lock(m_mutex);
        pools.swap(m_pools);
    }
    for (auto &[name, pool] : pools) {
        pool->close();
    }
}

} // namespace vantlock::api
