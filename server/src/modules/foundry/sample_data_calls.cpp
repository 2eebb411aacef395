/*
 * Runs foundry request handlers in-process for the user who started a sample data job. `prepare`
 * reloads that user from the workspace database on every request and fails the job if they are
 * gone. It then fills the RequestContext's method, client API path, workspace and viewing scope.
 * `call` adds parameters and an optional JSON body and invokes the handler, while `store` goes
 * through `store_file` instead.
 */
#include "modules/foundry/sample_data_calls.hpp"

#include "app/services.hpp"
#include "auth/access_gate.hpp"
#include "db/pool.hpp"
#include "jobs/job_queue.hpp"
#include "modules/foundry/file_store.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

void CallsAsUser::prepare(RequestContext &ctx, Method method, const std::string &path) const {
    std::optional<Caller> caller;
    {
        // The lease lives only in this block, so the connection goes back to the pool before the
        // handler runs.
        auto lease = m_services.pools.lease(m_workspace.database);
        pqxx::read_transaction read(*lease);
        caller = load_caller(read, m_user);
    }
    if (!caller) {
        throw JobFailure("The person who started this job is no longer an active user of this workspace.");
    }
    ctx.method = method;
    ctx.path = "/api/v1/client/" + m_workspace.id + "/" + path;
    ctx.target = ctx.path;
    ctx.workspace = m_workspace;
    // The viewing scope holds only the caller's own id.
    ctx.viewing_scope = {caller->id};
    ctx.caller = std::move(caller);
}

nlohmann::json CallsAsUser::call(Handler handler, Method method, const std::string &path, const Params &params,
                                 const nlohmann::json &body) const {
    RequestContext ctx;
    prepare(ctx, method, path);
    ctx.params = params;
    // A null body, the default, leaves ctx.body and the parsed JSON unset, as for a GET.
    if (!body.is_null()) {
        ctx.body = body.dump();
        ctx.set_json(body);
    }
    return handler(m_services, ctx);
}

nlohmann::json CallsAsUser::store(const std::string &file_name, const std::filesystem::path &source) const {
    RequestContext ctx;
    prepare(ctx, Method::Post, "foundry/filestore/");
    return store_file(m_services, ctx, file_name, source, true);
}

} // namespace vantlock::api::foundry
