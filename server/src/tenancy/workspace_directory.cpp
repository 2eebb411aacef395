/*
 * Resolves workspace ids to WorkspaceRef records read from the control database, keeping found
 * ones in a cache and refused ones in a separate unavailable map, both guarded by one
 * shared_mutex. find answers from either map under a shared lock and releases it before querying
 * through a leased connection, so no database work runs while the lock is held. A row it finds is
 * stored through remember. mark_unavailable moves an id from the cache into the unavailable map,
 * while forget only drops the cache entry, so the next find queries again.
 */
#include "tenancy/workspace_directory.hpp"

#include "db/pool.hpp"

#include <mutex>
#include <pqxx/pqxx>

namespace vantlock::api {

WorkspaceDirectory::WorkspaceDirectory(PoolSet &pools, std::string control_database)
    : m_pools(pools), m_control_database(std::move(control_database)) {}

std::optional<WorkspaceRef> WorkspaceDirectory::find(std::string_view id) {
    {
        const std::shared_lock lock(m_mutex);
        // Both maps use std::less<>, so the string_view id is compared directly without building a
        // std::string.
        if (auto found = m_cache.find(id); found != m_cache.end()) {
            return found->second;
        }
        // This check is what keeps a workspace hidden after mark_unavailable, even while its row
        // is still 'ready' in the control database.
        if (m_unavailable.contains(id)) {
            return std::nullopt;
        }
    }
    auto lease = m_pools.lease(m_control_database);
    pqxx::read_transaction read(*lease);
    const auto rows = read.exec_params(
        "SELECT id, company, database_name FROM workspaces WHERE id = $1 AND state = 'ready'", std::string(id));
    if (rows.empty()) {
        return std::nullopt;
    }
    WorkspaceRef workspace{rows[0][0].as<std::string>(), rows[0][1].as<std::string>(), rows[0][2].as<std::string>()};
    remember(workspace);
    return workspace;
}

std::vector<WorkspaceRef> WorkspaceDirectory::ready_workspaces() {
    std::vector<WorkspaceRef> workspaces;
    auto lease = m_pools.lease(m_control_database);
    pqxx::read_transaction read(*lease);
    for (const auto &row :
         read.exec("SELECT id, company, database_name FROM workspaces WHERE state = 'ready' ORDER BY created_at")) {
        workspaces.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>()});
    }
    return workspaces;
}

void WorkspaceDirectory::remember(const WorkspaceRef &workspace) {
    const std::unique_lock lock(m_mutex);
    m_cache[workspace.id] = workspace;
}

void WorkspaceDirectory::mark_unavailable(const WorkspaceRef &workspace, std::string reason) {
    const std::unique_lock lock(m_mutex);
    if (auto found = m_cache.find(workspace.id); found != m_cache.end()) {
        m_cache.erase(found);
    }
    // insert_or_assign keeps one entry per id, so marking the same workspace twice keeps only the
    // latest reason.
    m_unavailable.insert_or_assign(workspace.id, UnavailableWorkspace{workspace, std::move(reason)});
}

std::vector<UnavailableWorkspace> WorkspaceDirectory::unavailable() const {
    const std::shared_lock lock(m_mutex);
    std::vector<UnavailableWorkspace> list;
    for (const auto &[id, entry] : m_unavailable) {
        list.push_back(entry);
    }
    return list;
}

void WorkspaceDirectory::forget(std::string_view id) {
    const std::unique_lock lock(m_mutex);
    if (auto found = m_cache.find(id); found != m_cache.end()) {
        m_cache.erase(found);
    }
}

} // namespace vantlock::api
