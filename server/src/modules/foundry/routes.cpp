#include "modules/foundry/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"
#include "modules/foundry/entities.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/facts_routes.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/hierarchy_jobs.hpp"
#include "modules/foundry/hierarchy_routes.hpp"
#include "modules/foundry/import_database.hpp"
#include "modules/foundry/import_folder.hpp"
#include "modules/foundry/import_image.hpp"
#include "modules/foundry/import_paste.hpp"
#include "modules/foundry/map_with_ai.hpp"
#include "modules/foundry/object_append.hpp"
#include "modules/foundry/pipeline_routes.hpp"
#include "modules/foundry/row_filter.hpp"
#include "modules/foundry/sample_data.hpp"
#include "modules/foundry/sample_file.hpp"
#include "modules/foundry/series_routes.hpp"
#include "modules/foundry/staging_cleanup.hpp"
#include "modules/foundry/tagging_routes.hpp"
#include "modules/foundry/training.hpp"
#include "modules/foundry/watch.hpp"
#include "modules/foundry/watch_scan.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {

namespace {

using JsonHandler = nlohmann::json (*)(Services &, RequestContext &);

void add_json(Router &router, Services &services, Method method, std::string_view path, JsonHandler handler,
              Right right, int status = 200) {
    router.add_workspace(
        method, WorkspacePrefix::V1, path,
        [&services, handler, status](RequestContext &ctx) { return json_response(status, handler(services, ctx)); },
        {.right = right});
}

// Entities: reading them is open to every signed-in user (the screens of other modules list them); each change
// needs its Foundry permission, and a view-only seat changes nothing.
void register_entity_routes(Router &router, Services &services) {
    constexpr auto create = rights::with("ENTITY_CREATE");
    constexpr auto edit = rights::with("ENTITY_EDIT");
    constexpr auto remove = rights::with("ENTITY_DELETE");
    add_json(router, services, Method::Get, "entity", list_entities, rights::signed_in);
    add_json(router, services, Method::Post, "entity", create_entity, create, 201);
    add_json(router, services, Method::Get, "entity/{id}", get_entity, rights::signed_in);
    add_json(router, services, Method::Put, "entity/{id}", update_entity, edit);
    add_json(router, services, Method::Delete, "entity/{id}", delete_entity, remove);
    add_json(router, services, Method::Delete, "entity/{id}/table-data", clear_entity, remove);
    add_json(router, services, Method::Get, "entity/{id}/preview", preview_entity, rights::signed_in);
    add_json(router, services, Method::Get, "entity/{id}/dependencies", entity_dependencies, rights::signed_in);
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "entity/{id}/export",
                         [&services](RequestContext &ctx) { return export_entity(services, ctx); },
                         {.right = rights::signed_in});
    add_json(router, services, Method::Post, "entity/{id}/sync", sync_entity, edit);
    add_json(router, services, Method::Get, "entity/{id}/load-data", append_mapping, rights::signed_in);
    add_json(router, services, Method::Post, "entity/{id}/load-data", append_to_entity, edit);
    add_json(router, services, Method::Post, "entity/{id}/entity-data", find_records, rights::read_post);
    // Training reads and rebuilds every object; starting it is a write (refused to a view-only seat).
    add_json(router, services, Method::Get, "ds_services/train", training_status, rights::signed_in);
    add_json(router, services, Method::Post, "ds_services/train", start_training, rights::signed_in);
    add_json(router, services, Method::Get, "foundry/pipeline/training/quick", quick_plan, rights::signed_in);
    add_json(router, services, Method::Post, "foundry/pipeline/training/quick", quick_run, rights::signed_in);
    // The sample dataset: loading it creates entities (and their series, lookups and team), removing it deletes
    // them; its state is read by every screen that offers either.
    add_json(router, services, Method::Get, "foundry/sample-data", sample_data_state, rights::signed_in);
    add_json(router, services, Method::Post, "foundry/sample-data", load_sample_data, create, 202);
    add_json(router, services, Method::Delete, "foundry/sample-data", remove_sample_data, remove, 202);
}

} // namespace

void register_routes(Router &router, Services &services) {
    register_entity_routes(router, services);
    register_series_routes(router, services);
    // Uploading is a write (refused to a view-only seat); the entity, time series and user-mapping screens
    // all upload through it, so no one module's right guards it.
    router.add_workspace(Method::Post, WorkspacePrefix::V1, "foundry/filestore",
                         [&services](RequestContext &ctx) { return json_response(201, store_upload(services, ctx)); },
                         {.body = BodyKind::Multipart, .right = rights::signed_in});
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "foundry/filestore/{id}/download",
                         [&services](RequestContext &ctx) { return download_stored_file(services, ctx); },
                         {.right = rights::signed_in});
    router.add_workspace(
        Method::Get, WorkspacePrefix::V1, "foundry/filestore/{id}",
        [&services](RequestContext &ctx) { return json_response(200, read_stored_file(services, ctx)); },
        {.right = rights::signed_in});

    // The sample file is the same for everyone and reads nothing of the workspace.
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "foundry/import/sample/entity",
                         [](RequestContext &) {
                             Response response;
                             response.body = entity_sample_csv();
                             response.content_type = "text/csv; charset=utf-8";
                             response.headers.set("Content-Disposition",
                                                  "attachment; filename=\"vantlock_entity_sample.csv\"");
                             return response;
                         },
                         {.right = rights::signed_in});

    // The row filter writes a new stored file, so it is a write like the upload.
    router.add_workspace(Method::Post, WorkspacePrefix::V1, "foundry/import/filter",
                         [&services](RequestContext &ctx) { return json_response(200, filter_rows(services, ctx)); },
                         {.right = rights::signed_in});
    // Import sources that read from this computer or from a database server: each stores a new file, so
    // each is a write (refused to a view-only seat), open to whoever may upload.
    router.add_workspace(Method::Post, WorkspacePrefix::V1, "foundry/import/folder",
                         [&services](RequestContext &ctx) { return json_response(201, import_folder(services, ctx)); },
                         {.right = rights::signed_in});
    router.add_workspace(
        Method::Post, WorkspacePrefix::V1, "foundry/import/database",
        [&services](RequestContext &ctx) { return json_response(201, import_database(services, ctx)); },
        {.right = rights::signed_in});
    // Paste and image sources: each turns what it is given into CSV text, which the import zone then uploads
    // through the file store like any dropped file. Both are writes, for the same reason as the upload.
    router.add_workspace(Method::Post, WorkspacePrefix::V1, "foundry/import/paste",
                         [](RequestContext &ctx) { return json_response(200, import_paste(ctx.json())); },
                         {.right = rights::signed_in});
    router.add_workspace(
        Method::Post, WorkspacePrefix::V1, "foundry/import/image",
        [&services](RequestContext &ctx) { return json_response(202, start_image_import(services, ctx)); },
        {.body = BodyKind::Multipart, .right = rights::signed_in});
    router.add_workspace(
        Method::Get, WorkspacePrefix::V1, "foundry/import/image/{task}",
        [&services](RequestContext &ctx) { return json_response(200, image_import_state(services, ctx)); },
        {.right = rights::signed_in});
    register_tagging_routes(router, services);
    register_pipeline_routes(router, services);
    register_hierarchy_routes(router, services);
    register_facts_routes(router, services);
}

void register_job_kinds(JobQueue &jobs, Services &services) {
    jobs.register_kind(std::string(kImageImportJob), std::make_unique<ImageImport>(services));
    jobs.register_kind(std::string(kRefreshJob), std::make_unique<RefreshObject>(services));
    jobs.register_kind(std::string(kAppendJob), std::make_unique<AppendJob>(services));
    jobs.register_kind(std::string(kStagingCleanupJob), std::make_unique<StagingCleanup>(services));
    jobs.register_kind(std::string(kTrainJob), std::make_unique<Training>(services));
    jobs.register_kind(std::string(kSnapshotJob), std::make_unique<EntitySnapshots>(services));
    jobs.register_kind(std::string(kMapColumnsJob), std::make_unique<ColumnMapping>(services));
    jobs.register_kind(std::string(kWatchScanJob), std::make_unique<WatchScan>(services));
    jobs.register_kind(std::string(kOwnerInheritJob), std::make_unique<OwnerInherit>(services));
    jobs.register_kind(std::string(kLoadSampleJob), std::make_unique<LoadSampleData>(services));
    jobs.register_kind(std::string(kRemoveSampleJob), std::make_unique<RemoveSampleData>(services));
}

} // namespace vantlock::api::foundry
