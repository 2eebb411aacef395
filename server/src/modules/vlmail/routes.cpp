#include "modules/vlmail/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/request_context.hpp"
#include "modules/vlmail/style_learning.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::vlmail {

namespace {

// The outbox as one user sees it: mail they sent, and mail addressed to them. System mail holds reset codes
// and temporary passwords, so nobody, an administrator included, reads another person's.
Response outbox_list(Services &services, RequestContext &ctx) {
    const auto &caller = ctx.current_caller();
    const auto source = ctx.query.get("source");
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto rows = read.exec_params(
        "SELECT json_build_object('results', coalesce(json_agg(json_build_object("
        "    'id', m.id, 'subject', m.subject, 'from', m.sender, 'to', m.recipients, 'cc', m.cc, "
        "    'bcc', CASE WHEN m.user_id = $1 THEN m.bcc ELSE '{}' END, "
        "    'sent_at', m.sent_at, 'html', m.html, 'body', m.body, "
        "    'meta', json_strip_nulls(json_build_object('source', m.source, 'account_name', m.account_name, "
        "        'campaign_id', m.campaign_id, 'entity360_id', m.entity360_id, "
        "        'user_id', CASE WHEN m.user_id = $1 THEN m.user_id END))) "
        "  ORDER BY m.sent_at DESC, m.id DESC), '[]'::json))::text "
        "FROM outbox_messages m "
        "WHERE (m.user_id = $1 OR lower($2) IN (SELECT lower(a) FROM unnest(m.recipients || m.cc || m.bcc) a)) "
        "  AND ($3::text IS NULL OR m.source = $3)",
        caller.id, caller.email,
        source ? std::optional<std::string>(std::string(*source)) : std::optional<std::string>());
    Response response;
    response.body = rows[0][0].as<std::string>();
    response.content_type = "application/json";
    return response;
}

} // namespace

void register_routes(Router &router, Services &services) {
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "vlmail/outbox",
                         [&services](RequestContext &ctx) { return outbox_list(services, ctx); },
                         {.right = rights::signed_in});
    // Reads the caller's own sent mail and saves nothing, so a view-only seat may use it.
    router.add_workspace(
        Method::Post, WorkspacePrefix::V1, "vlmail/email-style/learn",
        [&services](RequestContext &ctx) { return json_response(200, learn_email_style(services, ctx)); },
        {.right = rights::read_post});
}

} // namespace vantlock::api::vlmail
