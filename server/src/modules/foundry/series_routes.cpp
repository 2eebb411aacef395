#include "modules/foundry/series_routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/sample_file.hpp"
#include "modules/foundry/series.hpp"
#include "modules/foundry/series_suggest.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string_view>
#include <utility>

namespace vantlock::api::foundry {

namespace {

using SeriesHandler = nlohmann::json (*)(Services &, RequestContext &);

nlohmann::json file_role_suggestions(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    return suggest_series_roles(read, stored_file_record(read, std::string(ctx.param("id"))));
}

Response series_sample(RequestContext &ctx) {
    const auto type = std::string(ctx.param("type"));
    auto csv = series_sample_csv(type);
    if (!csv) {
        throw ApiError::not_found("sample_missing", "There is no sample file of that kind.");
    }
    Response response;
    response.body = std::move(*csv);
    response.content_type = "text/csv; charset=utf-8";
    response.headers.set("Content-Disposition", "attachment; filename=\"sample_" + type + ".csv\"");
    return response;
}

// No CRM can be connected from this machine yet (the integrations screen shows every one disconnected), so a
// CRM import is refused with what to do instead.
nlohmann::json crm_series_configuration(std::string_view crm) {
    throw ApiError(400, "not_connected",
                   std::string(crm) + " is not connected to this workspace, so nothing can be imported from "
                                      "it. Upload a file (or pick one from a folder or database) instead.");
}

} // namespace

void register_series_routes(Router &router, Services &services) {
    constexpr auto create = rights::with("FOUNDRY_CREATE");
    constexpr auto edit = rights::with("FOUNDRY_EDIT");
    constexpr auto remove = rights::with("FOUNDRY_DELETE");
    const auto add = [&router, &services](Method method, std::string_view path, Right right, SeriesHandler handler,
                                          int status = 200) {
        router.add_workspace(
            method, WorkspacePrefix::V1, path,
            [&services, handler, status](RequestContext &ctx) { return json_response(status, handler(services, ctx)); },
            {.right = right});
    };
    // Reading series is open to every signed-in user (scorecards and root analyses pick their signals from
    // them); each change needs its Foundry permission.
    add(Method::Get, "foundry", rights::signed_in, list_series);
    add(Method::Post, "foundry", create, create_series, 201);
    add(Method::Get, "foundry/{id}", rights::signed_in, get_series);
    add(Method::Put, "foundry/{id}", edit, update_series);
    add(Method::Delete, "foundry/{id}", remove, delete_series);
    add(Method::Delete, "foundry/{id}/table-data", remove, clear_series);
    add(Method::Get, "foundry/{id}/config", rights::signed_in, series_config);
    add(Method::Get, "foundry/{id}/preview", rights::signed_in, preview_series);
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "foundry/{id}/export",
                         [&services](RequestContext &ctx) { return export_series(services, ctx); },
                         {.right = rights::signed_in});
    add(Method::Post, "foundry/{id}/sync", edit, sync_series);
    add(Method::Get, "foundry/{id}/load-data", rights::signed_in, series_append_mapping);
    add(Method::Post, "foundry/{id}/load-data", edit, append_to_series);
    add(Method::Get, "foundry/{id}/unique-values-in-column", rights::signed_in, series_column_values);
    // The id here is an uploaded file's: the wizard asks before any series exists.
    add(Method::Get, "foundry/{id}/auto-suggested", rights::signed_in, file_role_suggestions);

    // The sample files are the same for everyone and read nothing of the workspace.
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "foundry/import/sample/{type}", series_sample,
                         {.right = rights::signed_in});

    // Starting an import is a write like the upload, and needs the right to make a series.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCrms = {{
        {"thirdparty/sfdc/timeseries-configuration", "Salesforce"},
        {"thirdparty/hub-spot/timeseries-configuration", "HubSpot"},
        {"thirdparty/zendesk/timeseries-configuration", "Zendesk"},
        {"thirdparty/microsoft-dynamics/timeseries-configuration", "Microsoft Dynamics"},
    }};
    for (const auto &crm : kCrms) {
        const auto name = crm.second;
        router.add_workspace(
            Method::Post, WorkspacePrefix::V1, crm.first,
            [name](RequestContext &) -> Response { return json_response(200, crm_series_configuration(name)); },
            {.right = create});
    }
}

} // namespace vantlock::api::foundry
