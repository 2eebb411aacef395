#pragma once

#include "http/request_context.hpp"

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {

class PoolSet;

// A registered workspace this server cannot serve (its database is missing, a migration of it failed), and
// why. The others are served all the same.
struct UnavailableWorkspace {
    WorkspaceRef workspace;
    std::string reason;
};

// The registry of workspaces in the control database, as the workspace gate sees it: only workspaces
// whose creation finished and that this server could open. Found workspaces are cached; a miss is asked of
// the database every time, so a workspace made by a job shows up at once.
class WorkspaceDirectory {
public:
    WorkspaceDirectory(PoolSet &pools, std::string control_database);

    std::optional<WorkspaceRef> find(std::string_view id);
    std::vector<WorkspaceRef> ready_workspaces();
    void remember(const WorkspaceRef &workspace);
    void forget(std::string_view id);

    // From now on `find` does not know it; the workspace list and the status say why.
    void mark_unavailable(const WorkspaceRef &workspace, std::string reason);
    std::vector<UnavailableWorkspace> unavailable() const;

private:
    PoolSet &m_pools;
    std::string m_control_database;
    mutable std::shared_mutex m_mutex;
    std::map<std::string, WorkspaceRef, std::less<>> m_cache;
    std::map<std::string, UnavailableWorkspace, std::less<>> m_unavailable;
};

} // namespace vantlock::api
