/*
 * Handles a user's own password change and the reading and editing of user profiles in the current
 * workspace's database. update_profile validates every field from the body before it leases a
 * connection. It then applies the text fields, the time zone and the roles in one transaction and
 * rereads the profile through profile_of before committing. Role changes pass through
 * requested_roles, which checks the ids, and replace_roles, which checks the caller's rights. Both
 * password and profile changes end by dropping the changed user's cached caller entry, after the
 * commit.
 */
#include "modules/users/account.hpp"

#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/caller_cache.hpp"
#include "auth/login_throttle.hpp"
#include "auth/password_hash.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/users/password_rule.hpp"
#include "modules/users/role_grants.hpp"
#include "modules/vlmail/mail_html.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::users {

namespace {

constexpr std::string_view kUsersEdit = "USERS_EDIT";

// Builds a 403 "forbidden" error and names the missing permission in it.
ApiError forbidden(std::string message, std::string_view permission) {
    ApiError error(403, "forbidden", std::move(message));
    error.with("permission", std::string(permission));
    return error;
}

long long target_id(const RequestContext &ctx) {
    const auto id = parse_unsigned(ctx.param("id"));
    // Non-numeric ids, 0 and anything above 9e18 all answer 404. The upper bound keeps the value
    // within long long before the cast.
    if (!id || *id == 0 || *id > 9'000'000'000'000'000ULL) {
        throw ApiError::not_found("user_missing", "There is no such user.");
    }
    return static_cast<long long>(*id);
}

nlohmann::json profile_of(pqxx::transaction_base &tx, long long id) {
    // The whole profile is built as one JSON text in SQL. When first and last name are both blank,
    // full_name falls back to the e-mail. Roles follow the roles table's position, and each group
    // says whether this user manages it.
    const auto rows = tx.exec_params(
        "SELECT json_build_object("
        "  'id', u.id, 'email', u.email, 'first_name', u.first_name, 'last_name', u.last_name, "
        "  'full_name', coalesce(nullif(trim(u.first_name || ' ' || u.last_name), ''), u.email), "
        "  'title', u.title, 'department', u.department, 'mobile', u.mobile, 'timezone', u.timezone, "
        "  'email_signature', u.email_signature, 'license', u.license, 'last_login', u.last_login, "
        "  'must_change_password', u.must_change_password, "
        "  'roles', coalesce((SELECT json_agg(r.role_id ORDER BY ro.position, r.role_id) FROM user_roles r "
        "                     JOIN roles ro ON ro.id = r.role_id WHERE r.user_id = u.id), '[]'::json), "
        "  'groups', coalesce((SELECT json_agg(json_build_object('id', g.id, 'name', g.name, "
        "                                      'manager', g.manager_id IS NOT DISTINCT FROM u.id) ORDER BY g.name) "
        "                      FROM group_members m JOIN user_groups g ON g.id = m.group_id "
        "                      WHERE m.user_id = u.id), '[]'::json))::text "
        "FROM users u WHERE u.id = $1 AND u.is_active",
        id);
    // Inactive users answer 404 just like missing ones.
    if (rows.empty()) {
        throw ApiError::not_found("user_missing", "There is no such user.");
    }
    return nlohmann::json::parse(rows[0][0].as<std::string>());
}

// The roles asked for: known role ids, without duplicates; throws 400 for anything else.
std::vector<std::string> requested_roles(pqxx::transaction_base &tx, const nlohmann::json &value) {
    if (!value.is_array()) {
        throw ApiError(400, "invalid", "Roles must be a list of role ids.")
            .with_field("roles", "Roles must be a list.");
    }
    std::vector<std::string> roles;
    for (const auto &role : value) {
        if (!role.is_string()) {
            throw ApiError(400, "invalid", "Roles must be a list of role ids.").with_field("roles", "Unknown role.");
        }
        const auto id = role.get<std::string>();
        // Duplicates are dropped and the first occurrence keeps its place, so ["A","B","A"]
        // becomes ["A","B"].
        if (std::find(roles.begin(), roles.end(), id) == roles.end()) {
            roles.push_back(id);
        }
    }
    // Counting the known ids among the deduplicated list catches any unknown one, e.g. two ids
    // sent with one known gives 1 ≠ 2. An empty list passes with 0 and removes every role.
    const auto known =
        tx.exec_params1("SELECT count(*) FROM roles WHERE id IN (SELECT jsonb_array_elements_text($1::jsonb))",
                        nlohmann::json(roles).dump())[0]
            .as<std::size_t>();
    if (known != roles.size()) {
        throw ApiError(400, "invalid", "Unknown role.").with_field("roles", "Unknown role.");
    }
    return roles;
}

void replace_roles(pqxx::transaction_base &tx, const Caller &caller, long long target,
                   const std::vector<std::string> &roles) {
    std::set<std::string> current;
    for (const auto &row : tx.exec_params("SELECT role_id FROM user_roles WHERE user_id = $1", target)) {
        current.insert(row[0].as<std::string>());
    }
    const std::set<std::string> wanted(roles.begin(), roles.end());
    // Sending the roles the user already has changes nothing and needs no right at all, so a
    // profile form can resend them freely.
    if (current == wanted) {
        return;
    }
    // The checks run from broadest to narrowest. Own roles need an admin, any change needs
    // USERS_EDIT, adding or removing ADMIN needs an admin, and each newly added role goes through
    // roles_beyond.
    if (target == caller.id && !caller.admin) {
        throw forbidden("You can't change your own roles; ask an admin.", kUsersEdit);
    }
    if (!caller.holds(kUsersEdit)) {
        throw forbidden("Your role can't change roles.", kUsersEdit);
    }
    const bool admin_changes = current.contains("ADMIN") != wanted.contains("ADMIN");
    if (admin_changes && !caller.admin) {
        // Handing out ADMIN would let a user manager make anyone, themselves included by proxy, all-powerful.
        throw forbidden("Only an administrator can grant or remove the ADMIN role.", kUsersEdit);
    }
    std::vector<std::string> added;
    for (const auto &role : roles) {
        if (!current.contains(role)) {
            added.push_back(role);
        }
    }
    // Only roles the user does not hold yet are passed to roles_beyond; roles kept or removed are
    // not.
    if (const auto beyond = roles_beyond(tx, caller, added); !beyond.empty()) {
        refuse_roles(beyond, kUsersEdit);
    }
    // This applies to admins too, so the last admin cannot remove their own ADMIN role.
    if (target == caller.id && current.contains("ADMIN") && !wanted.contains("ADMIN")) {
        throw ApiError(400, "invalid", "You can't remove your own ADMIN role; another admin has to do it.")
            .with_field("roles", "You can't remove your own ADMIN role; another admin has to do it.");
    }
    // The whole set is rewritten rather than patched, so the stored roles end up exactly equal to
    // the request.
    tx.exec_params0("DELETE FROM user_roles WHERE user_id = $1", target);
    tx.exec_params0("INSERT INTO user_roles (user_id, role_id) "
                    "SELECT $1, jsonb_array_elements_text($2::jsonb)",
                    target, nlohmann::json(roles).dump());
}

// The signature goes into outgoing mail and is shown in the application's own page: markup is kept only as
// far as it is safe, whatever tags it holds. Plain text stays exactly as typed.
void make_signature_safe(std::vector<std::pair<std::string, nlohmann::json>> &changes) {
    // Runs after validation, so the 20000-character limit applies to the text as sent, before the
    // markup is rewritten.
    for (auto &[key, value] : changes) {
        if (key == "email_signature") {
            value = vlmail::safe_stored_text(value.get_ref<const std::string &>());
        }
    }
}

} // namespace

void set_own_password(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto &caller = ctx.current_caller();
    // secret_field values are compared as they come, and an empty result stands for a missing
    // field.
    const auto old_password = secret_field(body, "old_password");
    const auto password = secret_field(body, "password");
    // The front-end sends the confirmation in camel case; the snake-case spelling is accepted as well.
    auto confirmation = secret_field(body, "confirmPassword");
    if (confirmation.empty()) {
        confirmation = secret_field(body, "confirm_password");
    }
    FieldErrors errors;
    if (old_password.empty()) {
        errors.add("old_password", "Enter your current password.");
    }
    // password_problem's mismatch message is shown on the confirmation field; its other messages
    // go to the password field.
    if (const auto problem = password_problem(password, confirmation)) {
        errors.add(problem == "The passwords don't match." ? "confirmPassword" : "password", *problem);
    }
    if (confirmation.empty()) {
        errors.add("confirmPassword", "Confirm the new password.");
    }
    // All field problems are gathered before this point, so one request reports every missing or
    // invalid field.
    errors.check();

    const auto &workspace = ctx.current_workspace();
    const auto key = LoginThrottle::account_key(workspace.id, caller.email);
    // The throttle key is built from the workspace and the caller's e-mail and is checked before
    // any database work. A blocked account answers 429 without verifying the password.
    if (const auto wait = services.throttle.blocked(key)) {
        throw ApiError(429, "too_many_attempts", throttle_message(*wait));
    }
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // FOR UPDATE locks the user row until commit, so two changes for the same user cannot both
    // check against the same old hash.
    const auto hash =
        work.exec_params1("SELECT password_hash FROM users WHERE id = $1 FOR UPDATE", caller.id)[0].as<std::string>();
    // Only a wrong current password counts as a failed attempt; the other refusals below do not.
    if (!verify_password(hash, old_password)) {
        services.throttle.record_failure(key);
        throw ApiError(400, "invalid", "The current password is wrong.")
            .with_field("old_password", "The current password is wrong.");
    }
    // Checked only after the old password is verified, so this answer never tells whether a
    // guessed password was right.
    if (old_password == password) {
        throw ApiError(400, "invalid", "Choose a password different from the current one.")
            .with_field("password", "Choose a password different from the current one.");
    }
    work.exec_params0("UPDATE users SET password_hash = $2, must_change_password = false WHERE id = $1", caller.id,
                      hash_password(password));
    // Whoever knew the old password may hold a session; every sign-in but this one ends here.
    work.exec_params0("UPDATE refresh_tokens SET revoked_at = now() "
                      "WHERE user_id = $1 AND family <> $2::uuid AND revoked_at IS NULL",
                      caller.id, ctx.session);
    // The password update and the revocation of every other refresh token family commit together.
    work.commit();
    // The cache entry is dropped only after the commit, so a failed change leaves it as it was.
    services.callers.forget_user(workspace.id, caller.id);
    log_info("workspace " + workspace.id + ": user " + std::to_string(caller.id) + " changed their password");
}

nlohmann::json read_profile(Services &services, RequestContext &ctx) {
    const auto id = target_id(ctx);
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    return profile_of(read, id);
}

nlohmann::json update_profile(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto id = target_id(ctx);
    const auto &caller = ctx.current_caller();

    // Only these fields are anyone's to change here; e-mail, seat, password and the rest are ignored (the
    // e-mail is the sign-in id, the others have operations of their own).
    FieldErrors errors;
    std::vector<std::pair<std::string, nlohmann::json>> changes;
    // A field absent from the body is left untouched, while a field sent empty is stored empty
    // (first_name excepted, below).
    const auto text = [&](const char *key, std::string_view label, std::size_t max) {
        if (body.contains(key)) {
            changes.emplace_back(key, text_field(body, key, label, max, errors));
        }
    };
    text("first_name", "First name", 150);
    text("last_name", "Last name", 150);
    text("title", "Title", 150);
    text("department", "Department", 150);
    text("mobile", "Mobile", 10);
    text("email_signature", "Signature", 20000);
    for (const auto &[key, value] : changes) {
        const auto &value_text = value.get_ref<const std::string &>();
        // The first name may be omitted, but when it is sent it must not be empty.
        if (key == "first_name" && value_text.empty()) {
            errors.add("first_name", "First name is required.");
        }
        // An empty mobile clears it; anything else must be exactly ten ASCII digits, so
        // "0612345678" passes and "06 1234 5678" fails.
        if (key == "mobile" && !value_text.empty() &&
            (value_text.size() != 10 ||
             !std::all_of(value_text.begin(), value_text.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
            errors.add("mobile", "Enter a mobile number of exactly 10 digits, or leave it empty.");
        }
    }
    std::optional<nlohmann::json> timezone;
    if (body.contains("timezone")) {
        const auto &value = body["timezone"];
        // Null and a blank string both clear the zone. Any other string is kept trimmed and
        // checked against the database later. Numbers, lists and objects are refused.
        if (value.is_null() || (value.is_string() && trim(value.get_ref<const std::string &>()).empty())) {
            timezone = nullptr;
        } else if (value.is_string()) {
            timezone = std::string(trim(value.get_ref<const std::string &>()));
        } else {
            errors.add("timezone", "Time zone must be a zone name.");
        }
    }
    // Every validation that needs no database runs before a connection is leased.
    errors.check();
    make_signature_safe(changes);

    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    // The profile read here runs inside the same transaction as the updates, so a missing or
    // inactive target stops the request before anything is written.
    profile_of(work, id); // 404 for a removed user
    // Only a non-empty zone name is looked up; clearing the zone needs no check.
    if (timezone && timezone->is_string() &&
        !work.exec_params1("SELECT EXISTS (SELECT 1 FROM pg_timezone_names WHERE name = $1)",
                           timezone->get<std::string>())[0]
             .as<bool>()) {
        throw ApiError(400, "invalid", "Unknown time zone.").with_field("timezone", "Unknown time zone.");
    }
    for (const auto &[key, value] : changes) {
        // The column name comes from the fixed list above, never from the request.
        work.exec_params0("UPDATE users SET " + key + " = $2 WHERE id = $1", id, value.get<std::string>());
    }
    if (timezone) {
        work.exec_params0("UPDATE users SET timezone = $2 WHERE id = $1", id,
                          timezone->is_null() ? std::optional<std::string>() : timezone->get<std::string>());
    }
    // Roles come last, so a role refusal abandons the uncommitted transaction and with it the
    // field updates above.
    if (body.contains("roles")) {
        replace_roles(work, caller, id, requested_roles(work, body["roles"]));
    }
    // Reading the profile before the commit returns exactly the state this transaction writes.
    auto saved = profile_of(work, id);
    work.commit();
    services.callers.forget_user(ctx.current_workspace().id, id);
    return saved;
}

} // namespace vantlock::api::users
