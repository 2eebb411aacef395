#pragma once

#include "http/http_types.hpp"
#include "http/request_context.hpp"

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vantlock::api {
struct Services;
}

namespace vantlock::api::foundry {

// The requests a sample data job makes for the person who started it. Each reaches the very handler a request
// from the screens reaches, with a RequestContext built the way the dispatcher builds one: the workspace, the
// caller as the database says now, the path parameters and the JSON body. What the job makes is therefore made
// exactly as that person would make it, refusals included.
class CallsAsUser {
public:
    using Handler = nlohmann::json (*)(Services &, RequestContext &);
    using Params = std::vector<std::pair<std::string, std::string>>;

    CallsAsUser(Services &services, WorkspaceRef workspace, long long user)
        : m_services(services), m_workspace(std::move(workspace)), m_user(user) {}

    // Throws what the handler throws; JobFailure when the person is no longer an active user.
    nlohmann::json call(Handler handler, Method method, const std::string &path, const Params &params = {},
                        const nlohmann::json &body = nullptr) const;
    // The upload path: `source` becomes a stored file named `file_name` (moved into the store).
    nlohmann::json store(const std::string &file_name, const std::filesystem::path &source) const;

    Services &services() const { return m_services; }
    const WorkspaceRef &workspace() const { return m_workspace; }
    long long user() const { return m_user; }

private:
    void prepare(RequestContext &ctx, Method method, const std::string &path) const;

    Services &m_services;
    WorkspaceRef m_workspace;
    long long m_user;
};

} // namespace vantlock::api::foundry
