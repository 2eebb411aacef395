/*
 * Works out which roles a caller may not hand out and turns a non-empty answer into a 403. It can
 * ask the database about each requested role, or build an SQL condition over an invitation's
 * roles. Both checks let only an administrator give ADMIN. Any other role can be given only when
 * each of its role_permissions codes is in the caller's list.
 */
#include "modules/users/role_grants.hpp"

#include "http/api_error.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::users {

std::vector<std::string> roles_beyond(pqxx::transaction_base &tx, const Caller &caller,
                                      const std::vector<std::string> &roles) {
    if (caller.admin || roles.empty()) {
        return {};
    }
    // WITH ORDINALITY keeps each requested role's list position, so the answer follows the order
    // of the request. For example, asking for ["VIEWER","ADMIN"] with rights ["A"], where VIEWER
    // carries A and B, returns both roles in that order.
    const auto rows =
        tx.exec_params("SELECT w.id FROM jsonb_array_elements_text($1::jsonb) WITH ORDINALITY AS w (id, n) "
                       "WHERE w.id = 'ADMIN' OR EXISTS (SELECT 1 FROM role_permissions rp WHERE rp.role_id = w.id "
                       "    AND rp.code NOT IN (SELECT jsonb_array_elements_text($2::jsonb))) "
                       "ORDER BY w.n",
                       nlohmann::json(roles).dump(), nlohmann::json(caller.permissions).dump());
    std::vector<std::string> beyond;
    for (const auto &row : rows) {
        beyond.push_back(row[0].as<std::string>());
    }
    return beyond;
}

void refuse_roles(const std::vector<std::string> &beyond, std::string_view permission) {
    std::string names;
    for (const auto &role : beyond) {
        names += (names.empty() ? "" : ", ") + role;
    }
    const bool admin = beyond.size() == 1 && beyond.front() == "ADMIN";
    throw ApiError(403, "forbidden",
                   admin ? std::string("Only an administrator can give the ADMIN role.")
                         : "You can only give roles whose rights you hold yourself (" + names + ").")
        .with("permission", std::string(permission));
}

std::string invitation_within_sql(std::string_view admin_param, std::string_view codes_param) {
    const auto admin = std::string(admin_param);
    const auto codes = std::string(codes_param);
    return "(" + admin +
           " OR (NOT 'ADMIN' = ANY (i.roles) AND NOT EXISTS (SELECT 1 FROM role_permissions rp "
           "WHERE rp.role_id = ANY (i.roles) AND rp.code NOT IN (SELECT jsonb_array_elements_text(" +
           codes + "::jsonb)))))";
}

} // namespace vantlock::api::users
