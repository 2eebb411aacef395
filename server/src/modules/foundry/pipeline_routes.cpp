#include "modules/foundry/pipeline_routes.hpp"

#include "app/router.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/pipeline_status.hpp"
#include "modules/foundry/watch.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {

void register_pipeline_routes(Router &router, Services &services) {
    using PipelineHandler = nlohmann::json (*)(Services &, RequestContext &);
    const auto add = [&router, &services](Method method, std::string_view path, Right right, PipelineHandler handler) {
        router.add_workspace(
            method, WorkspacePrefix::V1, path,
            [&services, handler](RequestContext &ctx) { return json_response(200, handler(services, ctx)); },
            {.right = right});
    };
    constexpr auto edit = rights::with("ENTITY_EDIT");
    add(Method::Get, "foundry/pipeline/status", rights::signed_in, pipeline_status);
    add(Method::Patch, "foundry/pipeline/entity/{id}/sync-settings", edit, save_sync_settings);
    add(Method::Get, "foundry/pipeline/entity/{id}/watch", rights::signed_in, read_watch);
    add(Method::Put, "foundry/pipeline/entity/{id}/watch", edit, save_watch);
    add(Method::Delete, "foundry/pipeline/entity/{id}/watch", edit, delete_watch);
    add(Method::Post, "foundry/pipeline/entity/{id}/watch/scan", edit, scan_watch_now);
}

} // namespace vantlock::api::foundry
