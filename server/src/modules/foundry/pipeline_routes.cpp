/*
 * Builds the pipeline routes: one status route for the whole workspace, then, for each kind in
 * kPipelineKinds, the same eight per-object routes under foundry/pipeline/<kind name>/{id}/. Reads
 * need only a signed-in user. Every write uses that kind's own edit right. Each handler receives
 * the kind, so one function serves both kinds.
 */
#include "modules/foundry/pipeline_routes.hpp"

#include "app/router.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/object_pipeline.hpp"
#include "modules/foundry/pipeline_status.hpp"
#include "modules/foundry/watch.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {

namespace {

// The object kinds of the pipeline paths, each changed under its own module's permission.
struct PipelineKind {
    ObjectKind kind;
    Right edit;
};
// Adding a row here adds all eight per-object routes for that kind; its edit right comes from this
// table alone.
constexpr PipelineKind kPipelineKinds[] = {
    {ObjectKind::Entity, rights::with("ENTITY_EDIT")},
    {ObjectKind::Series, rights::with("FOUNDRY_EDIT")},
};

} // namespace

void register_pipeline_routes(Router &router, Services &services) {
    router.add_workspace(
        Method::Get, WorkspacePrefix::V1, "foundry/pipeline/status",
        [&services](RequestContext &ctx) { return json_response(200, pipeline_status(services, ctx)); },
        {.right = rights::signed_in});
    using ObjectHandler = nlohmann::json (*)(Services &, RequestContext &, ObjectKind);
    for (const auto &[kind, edit] : kPipelineKinds) {
        const auto prefix = "foundry/pipeline/" + std::string(kind_name(kind)) + "/{id}/";
        // add holds prefix by reference and copies it into the path only when called, so it is
        // used only within the loop iteration that owns prefix; the registered handler captures
        // services by reference and the handler pointer and kind by value.
        const auto add = [&router, &services, &prefix, kind](Method method, std::string_view path, Right right,
                                                             ObjectHandler handler) {
            router.add_workspace(method, WorkspacePrefix::V1, prefix + std::string(path),
                                 [&services, handler, kind](RequestContext &ctx) {
                                     return json_response(200, handler(services, ctx, kind));
                                 },
                                 {.right = right});
        };
        add(Method::Get, "ingest-filter", rights::signed_in, read_ingest_filter);
        add(Method::Put, "ingest-filter", edit, save_ingest_filter);
        add(Method::Post, "refresh", edit, refresh_object);
        add(Method::Patch, "sync-settings", edit, save_sync_settings);
        add(Method::Get, "watch", rights::signed_in, read_watch);
        add(Method::Put, "watch", edit, save_watch);
        add(Method::Delete, "watch", edit, delete_watch);
        add(Method::Post, "watch/scan", edit, scan_watch_now);
    }
}

} // namespace vantlock::api::foundry
