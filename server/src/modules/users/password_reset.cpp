/*
 * Resets a password with a mailed one-time code. request_reset makes an 8-character code, stores
 * only a hash bound to the user id, retires that user's older codes and mails the new one.
 * confirm_reset checks the typed code against the newest live code, then sets the password and
 * revokes refresh tokens. Codes expire after kCodeMinutes and die after kCodeAttempts wrong tries.
 * Wrong codes also count in the login throttle, keyed by workspace and email, which can answer 429
 * before the database is touched.
 */
#include "modules/users/password_reset.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/caller_cache.hpp"
#include "auth/login_throttle.hpp"
#include "auth/password_hash.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "mail/outbox.hpp"
#include "modules/users/password_rule.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <sodium.h>

namespace vantlock::api::users {

namespace {

// No 0/O or 1/I, so that a code read off the screen is typed right.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Lifetime of a code, applied by the database when it is inserted.
constexpr int kCodeMinutes = 30;
// Wrong tries a single code survives; the last one marks it used.
constexpr int kCodeAttempts = 5;
constexpr int kCodesPerWindow = 5; // codes a single account may be sent per 15 minutes

// Eight symbols drawn uniformly from the 32-symbol alphabet, 32^8 = 2^40 possible codes.
std::string new_code() {
    std::string code;
    for (int i = 0; i < 8; ++i) {
        code += kCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kCodeAlphabet.size()))];
    }
    return code;
}

// The user id is prefixed, so the same code hashes differently for two users: user 7 with
// "ABCD2345" hashes "7:ABCD2345".
std::string code_hash(long long user_id, std::string_view code) {
    return secret_hash(std::to_string(user_id) + ":" + std::string(code));
}

// One answer for a wrong, expired, used or retired code, and for an address with no live code.
ApiError bad_code() {
    return ApiError(400, "invalid_code", "The reset code is wrong or has expired. Request a new one.");
}

} // namespace

// Drops dashes, spaces and tabs and upper-cases ASCII letters, so "abcd-2345" becomes "ABCD2345";
// any other character is kept and will not match.
std::string normalise_reset_code(std::string_view typed) {
    std::string code;
    for (const char c : typed) {
        if (c == '-' || c == ' ' || c == '\t') {
            continue;
        }
        code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return code;
}

// An unknown or inactive address returns the same empty success as a sent code.
void request_reset(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    const auto email = text_field(body, "email", "E-mail", 320, errors);
    if (email.empty()) {
        errors.add("email", "E-mail is required.");
    }
    errors.check();

    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    const auto users = work.exec_params(
        "SELECT u.id, u.email, (SELECT count(*) FROM password_reset_codes c "
        "                       WHERE c.user_id = u.id AND c.created_at > now() - interval '15 minutes') "
        "FROM users u WHERE lower(u.email) = lower($1) AND u.is_active",
        email);
    if (users.empty()) {
        return;
    }
    const auto user_id = users[0][0].as<long long>();
    // Counts codes created in the last 15 minutes: with 5 already there the request is logged and
    // dropped, so the sixth does not go out.
    if (users[0][2].as<long long>() >= kCodesPerWindow) {
        log_warn("workspace " + workspace.id + ": reset codes for user " + std::to_string(user_id) +
                 " are being requested too often; no new code was sent");
        return;
    }
    const auto code = new_code();
    // The mailed form has a dash after four symbols, for example "ABCD-2345"; normalise_reset_code
    // removes it again before hashing.
    const auto shown = code.substr(0, 4) + "-" + code.substr(4);
    // Only the newest code counts.
    work.exec_params0("UPDATE password_reset_codes SET used_at = now() WHERE user_id = $1 AND used_at IS NULL",
                      user_id);
    // Only the hash is stored, as bytea; the plain code exists only in the mail.
    work.exec_params0("INSERT INTO password_reset_codes (user_id, code_hash, expires_at) "
                      "VALUES ($1, $2, now() + make_interval(mins => $3))",
                      user_id, pqxx::binarystring(code_hash(user_id, code)), kCodeMinutes);
    const auto company = work.exec1("SELECT name FROM workspace_profile")[0].as<std::string>();
    OutboxMail mail{
        .subject = "Your Vantlock password reset code",
        .from = std::string(kSystemSender),
        .to = {users[0][1].as<std::string>()},
        .body = "Someone asked to reset the password of your account in the workspace " + company + " (" +
                workspace.id + ").\n\nYour reset code: " + shown +
                "\n\nEnter it on the sign-in screen under "
                "\"Reset password\" within " +
                std::to_string(kCodeMinutes) +
                " minutes. It works once.\nIf you did not ask for this, ignore this e-mail: your password stays as "
                "it is.\n",
    };
    // The file copy is written after commit, as with invitation mails.
    const auto id = store_in_outbox(work, mail);
    work.commit();
    write_outbox_copy(services.config.data_dir, workspace.id, id, mail);
    log_info("workspace " + workspace.id + ": a password reset code was sent to user " + std::to_string(user_id));
}

void confirm_reset(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    const auto email = text_field(body, "email", "E-mail", 320, errors);
    const auto typed_code = text_field(body, "code", "Code", 64, errors);
    const auto password = secret_field(body, "password");
    if (email.empty()) {
        errors.add("email", "E-mail is required.");
    }
    if (typed_code.empty()) {
        errors.add("code", "The reset code is required.");
    }
    if (const auto problem = password_problem(password)) {
        errors.add("password", *problem);
    }
    errors.check();

    const auto &workspace = ctx.current_workspace();
    // The throttle is consulted before any database work, so a blocked address costs no query.
    const auto key = LoginThrottle::account_key(workspace.id, email);
    if (const auto wait = services.throttle.blocked(key)) {
        throw ApiError(429, "too_many_attempts", throttle_message(*wait));
    }
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // The newest unused, unexpired code of an active user, locked with FOR UPDATE OF c so
    // concurrent tries update the attempt counter one after another.
    const auto rows = work.exec_params(
        "SELECT c.id, c.user_id, c.code_hash FROM password_reset_codes c JOIN users u ON u.id = c.user_id "
        "WHERE lower(u.email) = lower($1) AND u.is_active AND c.used_at IS NULL AND c.expires_at > now() "
        "ORDER BY c.id DESC LIMIT 1 FOR UPDATE OF c",
        email);
    const auto code = normalise_reset_code(typed_code);
    bool matches = false;
    if (!rows.empty()) {
        const auto stored = pqxx::binarystring(rows[0][2]).str();
        const auto given = code_hash(rows[0][1].as<long long>(), code);
        // Lengths are compared first because sodium_memcmp reads only the given length; the
        // comparison itself runs in constant time.
        matches = stored.size() == given.size() && sodium_memcmp(stored.data(), given.data(), given.size()) == 0;
    }
    if (!matches) {
        // The commit is needed because throwing bad_code rolls the transaction back, which would
        // lose the count. With attempts at 4, this try makes 5 ≥ kCodeAttempts and sets used_at,
        // retiring the code.
        if (!rows.empty()) {
            // A code survives only a few wrong guesses.
            work.exec_params0("UPDATE password_reset_codes SET attempts = attempts + 1, "
                              "used_at = CASE WHEN attempts + 1 >= $2 THEN now() END WHERE id = $1",
                              rows[0][0].as<long long>(), kCodeAttempts);
            work.commit();
        }
        // A failure is recorded even when no code row exists, so guessing against an address with
        // no live code is throttled as well.
        services.throttle.record_failure(key);
        throw bad_code();
    }
    const auto user_id = rows[0][1].as<long long>();
    // The code is spent and must_change_password is cleared in the same transaction as the new
    // hash.
    work.exec_params0("UPDATE password_reset_codes SET used_at = now() WHERE id = $1", rows[0][0].as<long long>());
    work.exec_params0("UPDATE users SET password_hash = $2, must_change_password = false WHERE id = $1", user_id,
                      hash_password(password));
    // Whoever knew the old password may hold a session; it ends here.
    work.exec_params0("UPDATE refresh_tokens SET revoked_at = now() WHERE user_id = $1 AND revoked_at IS NULL",
                      user_id);
    work.commit();
    // After commit, the user's cached caller is dropped and the throttle count for this address is
    // cleared.
    services.callers.forget_user(workspace.id, user_id);
    services.throttle.record_success(key);
    log_info("workspace " + workspace.id + ": user " + std::to_string(user_id) + " set a new password with a code");
}

} // namespace vantlock::api::users
