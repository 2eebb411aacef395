#include "modules/foundry/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/import_image.hpp"
#include "modules/foundry/import_paste.hpp"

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
}

void register_job_kinds(JobQueue &jobs, Services &services) {
    jobs.register_kind(std::string(kImageImportJob), std::make_unique<ImageImport>(services));
}

} // namespace vantlock::api::foundry
