#include "modules/foundry/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/import_database.hpp"
#include "modules/foundry/import_folder.hpp"
#include "modules/foundry/import_image.hpp"
#include "modules/foundry/import_paste.hpp"
#include "modules/foundry/map_with_ai.hpp"
#include "modules/foundry/row_filter.hpp"
#include "modules/foundry/sample_file.hpp"
#include "modules/foundry/tagging_routes.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {

void register_routes(Router &router, Services &services) {
    // Uploading is a write (refused to a view-only seat); the entity, time series and user-mapping screens
    // all upload through it, so no one module's right guards it.
    router.add_workspace(Method::Post, WorkspacePrefix::V1, "foundry/filestore",
                         [&services](RequestContext &ctx) { return json_response(201, store_upload(services, ctx)); },
                         {.body = BodyKind::Multipart, .right = rights::signed_in});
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
}

void register_job_kinds(JobQueue &jobs, Services &services) {
    jobs.register_kind(std::string(kImageImportJob), std::make_unique<ImageImport>(services));
    jobs.register_kind(std::string(kMapColumnsJob), std::make_unique<ColumnMapping>(services));
}

} // namespace vantlock::api::foundry
