/*
 * Builds two JSON replies for the local API from the shared Services. local_status reports
 * configuration, plus the workspaces that the directory lists as unavailable, in a fixed key order
 * because it uses ordered_json. workspace_list asks the control database for ready workspaces,
 * leaves out those same unavailable ones, and splices PostgreSQL's own JSON text into the reply.
 */
#include "modules/local/local_status.hpp"

#include "app/config.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "tenancy/workspace_directory.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::local {

Response local_status(const Services &services) {
    const auto &config = services.config;
    nlohmann::ordered_json status;
    status["data_dir"] = config.data_dir.string();
    // The port is an integer in the config, so std::to_string converts it before concatenation.
    status["database"] = "PostgreSQL " + services.database_version + " on " + config.database.host + ":" +
                         std::to_string(config.database.port) + ", one database per workspace";
    // Background work runs on worker threads inside this process.
    status["celery_eager"] = true;
    // With no mail server or mailbox connected, mail goes to each workspace's local outbox.
    status["email_backend"] = "LocalOutbox";
    // Where the outbox copies of mail land (one folder per workspace): how a signed-out user reads a reset code.
    status["outbox_dir"] = (services.config.data_dir / "outbox").string();
    // AI is always reported as not configured here, with a null provider and model.
    status["ai"] = {{"configured", false}, {"provider_name", nullptr}, {"model", nullptr}};
    status["version"] = VANTLOCK_API_VERSION;
    auto unavailable = nlohmann::ordered_json::array();
    // Each unavailable workspace is listed with its id, its company and the directory's reason.
    for (const auto &entry : services.workspaces.unavailable()) {
        unavailable.push_back(
            {{"workspace", entry.workspace.id}, {"company", entry.workspace.company}, {"reason", entry.reason}});
    }
    status["unavailable_workspaces"] = std::move(unavailable);
    Response response;
    response.body = status.dump();
    response.content_type = "application/json";
    return response;
}

Response workspace_list(Services &services) {
    // These ids go to SQL as one JSON array parameter, for example ["acme"], and the query expands
    // it with jsonb_array_elements_text.
    std::vector<std::string> unavailable;
    for (const auto &entry : services.workspaces.unavailable()) {
        unavailable.push_back(entry.workspace.id);
    }
    auto lease = services.pools.lease(services.config.control_database);
    pqxx::nontransaction read(*lease);
    const auto list =
        read.exec_params1("SELECT coalesce(json_agg(json_build_object('workspace', id, 'company', company) "
                          "                         ORDER BY lower(company), id), '[]'::json)::text "
                          "FROM workspaces WHERE state = 'ready' "
                          "AND id NOT IN (SELECT jsonb_array_elements_text($1::jsonb))",
                          nlohmann::json(unavailable).dump())[0]
            .as<std::string>();
    Response response;
    // list is already JSON text from the database, so it is concatenated into the body without
    // being parsed again.
    response.body = "{\"workspaces\":" + list + "}";
    response.content_type = "application/json";
    return response;
}

} // namespace vantlock::api::local
