/*
 * Handles sign-in, refresh-token rotation and sign-out against the workspace's refresh_tokens
 * table, which stores only a hash of each token. A sign-in starts a family (a uuid) that every
 * rotated token inherits and that access tokens carry as their session, so revoking a family ends
 * the whole sign-in. A refresh marks the presented token used and stores its successor. A used
 * token shown again outside the grace window revokes its family. After any revocation, the cached
 * caller of each affected user is dropped.
 */
#include "modules/users/sessions.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/access_gate.hpp"
#include "auth/caller_cache.hpp"
#include "auth/login_throttle.hpp"
#include "auth/password_hash.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/users/user_record.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::users {

namespace {

// Verified when the account does not exist, so that a wrong e-mail costs as long as a wrong password.
const std::string &decoy_hash() {
    // Built once, on first use, from a random token, so unknown e-mails are verified against a
    // hash of a random value.
    static const std::string hash = hash_password(random_token());
    return hash;
}

ApiError session_refused(std::string message) {
    ApiError error(401, "token_not_valid", std::move(message));
    error.with("detail", error.message());
    return error;
}

pqxx::binarystring bytes(const std::string &data) {
    return pqxx::binarystring(data);
}

struct IssuedRefresh {
    std::string token;
    std::string family;
};

// A refresh token of a new sign-in (no family yet) or the next one of an existing sign-in.
IssuedRefresh issue_refresh(pqxx::transaction_base &tx, const EngineConfig &config, long long user_id,
                            const std::optional<std::string> &family, std::string token) {
    // A nullopt family makes coalesce pick a new uuid, which starts a sign-in; otherwise the token
    // joins the given family. Only secret_hash(token) is stored, so the plain token exists only in
    // the returned value.
    const auto row =
        tx.exec_params1("INSERT INTO refresh_tokens (user_id, family, token_hash, expires_at) "
                        "VALUES ($1, coalesce($2::uuid, gen_random_uuid()), $3, now() + make_interval(days => $4)) "
                        "RETURNING family::text",
                        user_id, family, bytes(secret_hash(token)), config.refresh_token_days);
    return {std::move(token), row[0].as<std::string>()};
}

std::chrono::system_clock::time_point from_unix(long long seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

} // namespace

nlohmann::json sign_in(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    const auto email = text_field(body, "email", "E-mail", 320, errors);
    std::string password;
    if (const auto found = body.find("password"); found != body.end() && found->is_string()) {
        password = found->get<std::string>();
    }
    if (email.empty()) {
        errors.add("email", "E-mail is required.");
    }
    if (password.empty()) {
        errors.add("password", "Password is required.");
    }
    errors.check();

    // The throttle key is built from the workspace and the e-mail and is checked before any
    // database work, so a blocked account costs no lookup.
    const auto key = LoginThrottle::account_key(ctx.current_workspace().id, email);
    if (const auto wait = services.throttle.blocked(key)) {
        throw ApiError(429, "too_many_attempts", throttle_message(*wait));
    }
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    long long user_id = 0;
    std::string hash;
    {
        pqxx::read_transaction read(*lease);
        const auto rows =
            read.exec_params("SELECT id, password_hash FROM users WHERE lower(email) = lower($1) AND is_active", email);
        if (!rows.empty()) {
            user_id = rows[0][0].as<long long>();
            hash = rows[0][1].as<std::string>();
        }
    }
    // The hash check runs even when no user was found, using the decoy, so both cases take similar
    // time. The trailing user_id test stops a decoy match from ever counting.
    const bool valid = verify_password(user_id != 0 ? hash : decoy_hash(), password) && user_id != 0;
    if (!valid) {
        services.throttle.record_failure(key);
        log_info("workspace " + workspace.id + ": a sign-in was refused");
        throw ApiError(400, "invalid_credentials", "Incorrect e-mail or password.");
    }
    services.throttle.record_success(key);

    // user_record runs before last_login is set in the same transaction, so its first_login is
    // true on a user's first sign-in.
    pqxx::work work(*lease);
    auto answer = user_record(work, user_id);
    work.exec_params0("UPDATE users SET last_login = now() WHERE id = $1", user_id);
    auto refresh = issue_refresh(work, services.config, user_id, std::nullopt, random_token());
    // The access token is bound to the new family, which lets sign_out and reuse detection end it
    // along with the refresh tokens.
    answer["access"] = services.tokens.issue_access(workspace.id, user_id, refresh.family);
    answer["refresh"] = std::move(refresh.token);
    work.commit();
    log_info("workspace " + workspace.id + ": user " + std::to_string(user_id) + " signed in");
    return answer;
}

nlohmann::json refresh_session(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto found = body.find("refresh");
    if (found == body.end() || !found->is_string() || found->get_ref<const std::string &>().empty()) {
        throw session_refused("The refresh token is missing.");
    }
    const auto &presented = found->get_ref<const std::string &>();
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // FOR UPDATE OF t locks the token row, so two requests with the same token run one after the
    // other and the second sees used_at already set. Column 7 is true when the token was used
    // within refresh_reuse_grace_seconds, and it is null while the token is unused.
    const auto rows = work.exec_params(
        "SELECT t.id, t.user_id, t.family::text, t.expires_at > now(), t.used_at IS NOT NULL, "
        "       t.revoked_at IS NOT NULL, u.is_active, "
        "       t.used_at > now() - make_interval(secs => $2), extract(epoch FROM t.used_at)::bigint "
        "FROM refresh_tokens t JOIN users u ON u.id = t.user_id WHERE t.token_hash = $1 FOR UPDATE OF t",
        bytes(secret_hash(presented)), services.config.refresh_reuse_grace_seconds);
    if (rows.empty()) {
        throw session_refused("The refresh token is invalid or has expired.");
    }
    const auto &row = rows[0];
    const auto user_id = row[1].as<long long>();
    const auto family = row[2].as<std::string>();
    const bool used = row[4].as<bool>();
    const bool revoked = row[5].as<bool>();
    const bool active = row[6].as<bool>();
    // Rotation stores this same value as the next token, so a repeated presentation can look that
    // token up by its hash.
    const auto successor = services.tokens.successor_refresh(presented);
    // Example: with a 30-second grace, a token used 10 seconds ago whose successor is still unused
    // gets the same refresh token back. A token used 40 seconds ago falls through to revocation.
    if (used && !revoked && active && !row[7].is_null() && row[7].as<bool>()) {
        // Rotated a moment ago and presented again: the first answer was lost or another tab of the same
        // sign-in asked at the same time. While the successor is untouched, the same pair is the answer.
        const auto next = work.exec_params(
            "SELECT 1 FROM refresh_tokens WHERE token_hash = $1 AND family = $2::uuid AND used_at IS NULL "
            "AND revoked_at IS NULL AND expires_at > now()",
            bytes(secret_hash(successor)), family);
        if (!next.empty()) {
            work.commit();
            // The access token is issued at the original rotation time read from column 8, which
            // is the same moment the first answer used.
            return {{"access",
                     services.tokens.issue_access_at(workspace.id, user_id, family, from_unix(row[8].as<long long>()))},
                    {"refresh", successor}};
        }
    }
    if (used && !revoked) {
        // A used token came back: either it was stolen or the session was copied. Whoever holds the live
        // descendant loses it too, so both must sign in again.
        work.exec_params0("UPDATE refresh_tokens SET revoked_at = now() WHERE family = $1::uuid AND revoked_at IS NULL",
                          family);
        // The work is committed before throwing, because an uncommitted work is rolled back and
        // the revocation would be lost.
        work.commit();
        services.callers.forget_user(workspace.id, user_id);
        log_warn("workspace " + workspace.id + ": a used refresh token of user " + std::to_string(user_id) +
                 " was presented again; that sign-in is revoked");
        throw session_refused("The refresh token was already used; please sign in again.");
    }
    // These refusals change nothing, so the work is left uncommitted.
    if (revoked || !row[3].as<bool>() || !active) {
        throw session_refused("The refresh token is invalid or has expired.");
    }
    // The returned used_at becomes the issue time of the access token; a repeat within the grace
    // window reads the same value back from column 8.
    const auto rotated = work.exec_params1("UPDATE refresh_tokens SET used_at = now() WHERE id = $1 "
                                           "RETURNING extract(epoch FROM used_at)::bigint",
                                           row[0].as<long long>());
    auto next = issue_refresh(work, services.config, user_id, family, successor);
    work.commit();
    return {{"access",
             services.tokens.issue_access_at(workspace.id, user_id, family, from_unix(rotated[0].as<long long>()))},
            {"refresh", std::move(next.token)}};
}

void sign_out(Services &services, RequestContext &ctx) {
    // The session is named by its refresh token, whose holder may end it whether or not their access token
    // is still good, and by the access token when one comes along.
    std::optional<std::string> refresh;
    // A body that isn't an object, or that lacks a string refresh field, simply leaves out the
    // refresh path.
    if (const auto &body = ctx.json(); body.is_object() && body.contains("refresh") && body["refresh"].is_string()) {
        refresh = body["refresh"].get<std::string>();
    }
    std::optional<AccessClaims> access;
    if (const auto token = bearer_token(ctx.headers)) {
        access = services.tokens.verify_access(*token);
    }
    const auto &workspace = ctx.current_workspace();
    // An access token from another workspace is ignored rather than refused.
    if (access && access->workspace != workspace.id) {
        access.reset();
    }
    if (!refresh && !access) {
        // With neither token there is nothing to end, so no connection is leased.
        return;
    }
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    std::vector<long long> users;
    const auto remember = [&users](const pqxx::result &rows) {
        for (const auto &row : rows) {
            users.push_back(row[0].as<long long>());
        }
    };
    if (refresh) {
        // Every unrevoked token in the presented token's family is revoked. An unknown token makes
        // the subquery null, so it matches nothing.
        remember(work.exec_params("WITH ended AS (UPDATE refresh_tokens SET revoked_at = now() "
                                  "    WHERE revoked_at IS NULL "
                                  "    AND family = (SELECT family FROM refresh_tokens WHERE token_hash = $1) "
                                  "    RETURNING user_id) "
                                  "SELECT DISTINCT user_id FROM ended",
                                  bytes(secret_hash(*refresh))));
    }
    if (access) {
        // The user_id condition limits the access path to the family belonging to that token's own
        // user.
        remember(work.exec_params("WITH ended AS (UPDATE refresh_tokens SET revoked_at = now() "
                                  "    WHERE revoked_at IS NULL AND family = $1::uuid AND user_id = $2 "
                                  "    RETURNING user_id) "
                                  "SELECT DISTINCT user_id FROM ended",
                                  access->session, access->user_id));
    }
    work.commit();
    // Caches are cleared only after the commit, and only for users whose tokens were revoked just
    // now. A user found by both paths is forgotten twice.
    for (const auto user : users) {
        services.callers.forget_user(workspace.id, user);
    }
}

} // namespace vantlock::api::users
