/*
 * Runs the invitation flow for one workspace: creating or resending an invitation, listing and
 * withdrawing pending ones, showing one to the accept screen, and accepting it. Accepting is done
 * either by the invitee without a token or by a signed-in caller on their behalf. Each handler
 * leases a connection to the request's workspace database and does its work in one transaction.
 * Pending rows are read through pending_by, by address or by key. Mails are stored in the outbox
 * inside that transaction, and the file copy is written only after commit.
 */
#include "modules/users/invitations.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/router.hpp"
#include "app/services.hpp"
#include "auth/access_gate.hpp"
#include "auth/caller_cache.hpp"
#include "auth/password_hash.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "mail/outbox.hpp"
#include "modules/users/password_rule.hpp"
#include "modules/users/role_grants.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <regex>
#include <sodium.h>

namespace vantlock::api::users {

namespace {

// Right that the gate in accept_invitation requires, and that refuse_roles is given when the
// caller asks for roles returned by roles_beyond.
constexpr std::string_view kInvitesCreate = "INVITES_CREATE";

// Percent-encodes every byte outside letters, digits and '-', '_', '.', '~', using upper-case hex,
// so "a b/" becomes "a%20b%2F"; a multi-byte UTF-8 character is encoded byte by byte.
std::string url_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low: a space (0x20) gives '2' then '0'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool valid_email(std::string_view email) {
    // Non-blank text, one at sign, non-blank text, a point and non-blank text.
    static const std::regex pattern(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
    return std::regex_match(email.begin(), email.end(), pattern);
}

// Twelve characters picked with randombytes_uniform, which gives each symbol equal odds. Positions
// 3, 7 and 11 (i % 4 == 3) take a digit, so the shape is xxx9xxx9xxx9. The sets leave out i, l, o,
// I, O, 0 and 1.
std::string temporary_password() {
    static constexpr std::string_view letters = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr std::string_view digits = "23456789";
    std::string password;
    for (int i = 0; i < 12; ++i) {
        const auto &set = (i % 4 == 3) ? digits : letters;
        password += set[randombytes_uniform(static_cast<std::uint32_t>(set.size()))];
    }
    return password;
}

// The front-end's address: the Origin of the request (already checked against the allowed origins), else
// the server's own, which serves the front-end in browser mode.
std::string front_end_origin(const Services &services, const RequestContext &ctx) {
    if (const auto origin = ctx.headers.get("Origin"); origin && !trim(*origin).empty() && *origin != "null") {
        return std::string(trim(*origin));
    }
    return "http://127.0.0.1:" + std::to_string(services.config.api_port);
}

// One pending invitations row: roles is the parsed JSON array of role ids, and license is empty
// when the column is null.
struct PendingInvite {
    long long id = 0;
    std::string email;
    std::string first_name;
    std::string last_name;
    std::string key;
    nlohmann::json roles;
    std::optional<std::string> license;
};

// Returns the first pending row whose column equals value, or nullopt. With lock, FOR UPDATE holds
// the row until the transaction ends, so a concurrent accept of the same key waits for this one.
// Roles leave the database as array_to_json text and are parsed back here.
std::optional<PendingInvite> pending_by(pqxx::transaction_base &tx, std::string_view column, const std::string &value,
                                        bool lock) {
    // `column` is one of two fixed names chosen below, never request text.
    const auto rows = tx.exec_params("SELECT id, email, first_name, last_name, invite_key, array_to_json(roles)::text, "
                                     "license FROM invitations WHERE status = 'pending' AND " +
                                         std::string(column) + " = $1" + (lock ? " FOR UPDATE" : ""),
                                     value);
    // Callers turn the empty result into their own 404.
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto &row = rows[0];
    return PendingInvite{row[0].as<long long>(),
                         row[1].as<std::string>(),
                         row[2].as<std::string>(),
                         row[3].as<std::string>(),
                         row[4].as<std::string>(),
                         nlohmann::json::parse(row[5].as<std::string>()),
                         row[6].is_null() ? std::nullopt : std::optional<std::string>(row[6].as<std::string>())};
}

// One error for unknown, used, withdrawn and blank codes, so the accept screen gets the same
// answer for each.
ApiError invite_not_valid() {
    return ApiError(404, "invite_invalid", "This invite is not valid: it was already used or withdrawn.");
}

// The body carries both the link and the workspace id with the raw key, for entering by hand. An
// empty first name falls back to a bare "Hello". sender is stored as the mail's user_id.
OutboxMail invitation_mail(const PendingInvite &invite, std::string_view company, std::string_view workspace,
                           std::string_view origin, std::optional<long long> sender) {
    const auto link = invitation_link(origin, workspace, invite.key);
    const auto greeting = invite.first_name.empty() ? std::string("Hello") : "Hello " + invite.first_name;
    return OutboxMail{
        .subject = "You're invited to " + std::string(company) + " on Vantlock",
        .from = std::string(kSystemSender),
        .to = {invite.email},
        .body = greeting + ",\n\nyou were invited to join the workspace " + std::string(company) +
                " on Vantlock.\n\nOpen this link to choose a password and create your account:\n" + link +
                "\n\nOr open Vantlock, choose \"Accept an invite\" and enter:\n  workspace: " + std::string(workspace) +
                "\n  code: " + invite.key + "\n",
        .source = "system",
        .user_id = sender,
    };
}

// exec1 demands exactly one row, so an empty or multi-row workspace_profile throws instead of
// picking a name.
std::string company_of(pqxx::transaction_base &tx) {
    return tx.exec1("SELECT name FROM workspace_profile")[0].as<std::string>();
}

} // namespace

std::string invitation_link(std::string_view origin, std::string_view workspace, std::string_view key) {
    auto base = std::string(origin);
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/#/invite?ws=" + url_encoded(workspace) + "&code=" + url_encoded(key);
}

// The email is read before branching because both the resend and the new-invitation path need it.
void create_invitation(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto &caller = ctx.current_caller();
    const auto &workspace = ctx.current_workspace();
    FieldErrors errors;
    const auto email = text_field(body, "email", "Email", 320, errors);
    // Only the exact value "true" selects resend; "1" or "TRUE" makes a new invitation.
    const bool resend = ctx.query.get("resend") == std::optional<std::string_view>("true");

    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // A resend reuses the stored row and key and ignores names and roles in the body; no row is
    // written to invitations.
    if (resend) {
        // Matches case-insensitively on both sides: lower(email) in SQL against ascii_lower of the
        // request's address.
        const auto invite = pending_by(work, "lower(email)", ascii_lower(email), false);
        if (!invite) {
            throw ApiError::not_found("invite_missing", "There is no pending invite for " + one_line(email) + ".");
        }
        // The resent mail is also the sender's, in their outbox, accept key included.
        if (const auto beyond = roles_beyond(work, caller, invite->roles.get<std::vector<std::string>>());
            !beyond.empty()) {
            refuse_roles(beyond, kInvitesCreate);
        }
        auto mail =
            invitation_mail(*invite, company_of(work), workspace.id, front_end_origin(services, ctx), caller.id);
        // The outbox row joins the transaction; the file copy follows the commit, so a request
        // that fails before commit leaves no file behind.
        const auto id = store_in_outbox(work, mail);
        work.commit();
        write_outbox_copy(services.config.data_dir, workspace.id, id, mail);
        return;
    }

    // Names and roles are validated only for a new invitation. All field errors are collected and
    // raised together by errors.check.
    const auto first_name = text_field(body, "first_name", "First name", 150, errors);
    const auto last_name = text_field(body, "last_name", "Last name", 150, errors);
    if (email.empty()) {
        errors.add("email", "Email is required");
    } else if (!valid_email(email)) {
        errors.add("email", "Enter a valid email address");
    }
    if (first_name.empty()) {
        errors.add("first_name", "First name is required");
    }
    // Order is kept, duplicates are dropped and non-strings are skipped silently, so ["a", "a", 3,
    // "b"] becomes ["a", "b"]. A missing or non-array "roles" leaves the list empty and yields the
    // "Pick at least one role" error.
    std::vector<std::string> roles;
    if (const auto found = body.find("roles"); found != body.end() && found->is_array()) {
        for (const auto &role : *found) {
            if (role.is_string() && std::find(roles.begin(), roles.end(), role.get<std::string>()) == roles.end()) {
                roles.push_back(role.get<std::string>());
            }
        }
    }
    if (roles.empty()) {
        errors.add("roles", "Pick at least one role");
    }
    errors.check();

    // Because duplicates were removed, the count equals roles.size() only when every id exists.
    // ["a", "x"] with only "a" in roles gives 1 against 2 and the "Unknown role." error.
    const auto known = work.exec_params1("SELECT count(*) FROM roles WHERE id IN "
                                         "(SELECT jsonb_array_elements_text($1::jsonb))",
                                         nlohmann::json(roles).dump())[0]
                           .as<std::size_t>();
    if (known != roles.size()) {
        throw ApiError(400, "invalid", "Unknown role.").with_field("roles", "Unknown role.");
    }
    if (const auto beyond = roles_beyond(work, caller, roles); !beyond.empty()) {
        refuse_roles(beyond, kInvitesCreate);
    }
    if (!work.exec_params("SELECT 1 FROM users WHERE lower(email) = lower($1)", email).empty()) {
        throw ApiError(400, "invalid", one_line(email) + " is already a user of this workspace.")
            .with_field("email", "Already a user of this workspace.");
    }
    // The accept key is a fresh random_token. If the insert hits a unique conflict, ON CONFLICT DO
    // NOTHING returns no row, which is reported as an existing pending invite.
    const auto key = random_token();
    const auto inserted =
        work.exec_params("INSERT INTO invitations (email, first_name, last_name, roles, invite_key, invited_by) "
                         "SELECT $1, $2, $3, ARRAY(SELECT jsonb_array_elements_text($4::jsonb)), $5, $6 "
                         "ON CONFLICT DO NOTHING RETURNING id",
                         email, first_name, last_name, nlohmann::json(roles).dump(), key, caller.id);
    if (inserted.empty()) {
        throw ApiError(400, "invalid", one_line(email) + " already has a pending invite.")
            .with_field("email", "Already invited.");
    }
    // Built from the request's values instead of rereading the row; license stays empty because
    // the insert does not set one.
    const PendingInvite invite{inserted[0][0].as<long long>(), email, first_name, last_name, key, roles, std::nullopt};
    auto mail = invitation_mail(invite, company_of(work), workspace.id, front_end_origin(services, ctx), caller.id);
    const auto id = store_in_outbox(work, mail);
    work.commit();
    write_outbox_copy(services.config.data_dir, workspace.id, id, mail);
    log_info("workspace " + workspace.id + ": user " + std::to_string(caller.id) + " sent invitation " +
             std::to_string(invite.id));
}

nlohmann::json list_invitations(Services &services, RequestContext &ctx) {
    // An absent parameter takes the fallback, non-numeric text is a 400, and larger values are
    // capped: limit=1000 becomes 500, and offset stops at 2^40.
    const auto number = [&](std::string_view key, unsigned long long fallback, unsigned long long max) {
        const auto text = ctx.query.get(key);
        const auto value = text ? parse_unsigned(*text) : std::optional<unsigned long long>(fallback);
        if (!value) {
            throw ApiError(400, "invalid", std::string(key) + " must be a whole number.");
        }
        return std::min(*value, max);
    };
    const auto limit = number("limit", 10, 500);
    const auto offset = number("offset", 0, 1ULL << 40);
    const auto &caller = ctx.current_caller();
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    // The accept key is the invitation itself: only those who may give all of its roles see it.
    const auto row = read.exec_params1(
        "SELECT json_build_object('count', (SELECT count(*) FROM invitations WHERE status = 'pending'), "
        "  'results', coalesce((SELECT json_agg(p ORDER BY p.created_on DESC, p.id DESC) FROM ("
        "      SELECT i.id, i.first_name, i.last_name, i.email, i.roles, i.created_on, "
        "             CASE WHEN " +
            invitation_within_sql("$3", "$4") +
            " THEN i.invite_key END AS invite_key "
            "      FROM invitations i "
            "      WHERE i.status = 'pending' ORDER BY i.created_on DESC, i.id DESC LIMIT $1 OFFSET $2) p), "
            "  '[]'::json))::text",
        static_cast<long long>(limit), static_cast<long long>(offset), caller.admin,
        nlohmann::json(caller.permissions).dump());
    // The whole answer is built as JSON text in SQL. count covers every pending invitation, not
    // just the page; coalesce turns an empty page into []. Ties on created_on are broken by id,
    // newest first.
    return nlohmann::json::parse(row[0].as<std::string>());
}

void withdraw_invitation(Services &services, RequestContext &ctx) {
    // A non-numeric id skips the query and ends in the same 404 as an unknown or no longer pending
    // id.
    const auto id = parse_unsigned(ctx.param("id"));
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    // Only pending rows change, so an accepted invitation is never turned into a withdrawn one.
    const auto updated =
        id ? work.exec_params("UPDATE invitations SET status = 'withdrawn' WHERE id = $1 AND status = 'pending' "
                              "RETURNING id",
                              static_cast<long long>(*id))
           : pqxx::result();
    if (updated.empty()) {
        throw ApiError::not_found("invite_missing", "There is no pending invite with this id.");
    }
    work.commit();
}

nlohmann::json read_invitation(Services &services, RequestContext &ctx) {
    const auto code = ctx.query.get("code");
    if (!code || trim(*code).empty()) {
        throw invite_not_valid();
    }
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::read_transaction read(*lease);
    // The code is trimmed before lookup, the same as in the blank check above; this read takes no
    // lock.
    const auto invite = pending_by(read, "invite_key", std::string(trim(*code)), false);
    if (!invite) {
        throw invite_not_valid();
    }
    return {{"email", invite->email},
            {"first_name", invite->first_name},
            {"last_name", invite->last_name},
            {"company", company_of(read)},
            {"workspace", workspace.id}};
}

void accept_invitation(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto &workspace = ctx.current_workspace();
    FieldErrors errors;
    const auto code = text_field(body, "code", "Code", 256, errors);
    // The invitee has no account yet and comes without a token; a signed-in caller acts on the invitee's
    // behalf, which is an administration action. What the body holds decides nothing.
    const bool on_behalf = bearer_token(ctx.headers).has_value();
    // Holds the authorized caller's identity for the role check and the log line after the gate
    // has passed.
    std::optional<Caller> acting;
    if (on_behalf) {
        services.gate.authorize(ctx, rights::with(kInvitesCreate));
        acting = ctx.caller;
    }
    // On behalf, the body's password and names are ignored: the names come from the invitation
    // after it is locked.
    auto password = on_behalf ? temporary_password() : secret_field(body, "password");
    std::string first_name;
    std::string last_name;
    if (!on_behalf) {
        first_name = text_field(body, "first_name", "First name", 150, errors);
        last_name = text_field(body, "last_name", "Last name", 150, errors);
        if (const auto problem = password_problem(password, secret_field(body, "confirm_password"))) {
            // Routing depends on the exact mismatch text from password_problem: that message goes
            // to confirm_password, and every other problem goes to password.
            errors.add(*problem == "The passwords don't match." ? "confirm_password" : "password", *problem);
        }
        if (first_name.empty()) {
            errors.add("first_name", "First name is required.");
        }
    }
    errors.check();
    // Checked after errors.check, so field errors come first and an empty code gets the same
    // answer as a wrong one.
    if (code.empty()) {
        throw invite_not_valid();
    }

    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // Locked, so two accepts of one key cannot both create the user.
    const auto invite = pending_by(work, "invite_key", code, true);
    if (!invite) {
        throw invite_not_valid();
    }
    // The acting caller's roles are checked again at accept time against the roles stored on the
    // invitation.
    if (on_behalf) {
        if (const auto beyond = roles_beyond(work, *acting, invite->roles.get<std::vector<std::string>>());
            !beyond.empty()) {
            refuse_roles(beyond, kInvitesCreate);
        }
        first_name = invite->first_name;
        last_name = invite->last_name;
    }
    const auto hash = hash_password(password);
    // Inserts only when no user holds the address, compared case-insensitively. A missing license
    // becomes 'FULL', and must_change_password is true exactly in the on-behalf case.
    auto created = work.exec_params(
        "INSERT INTO users (email, first_name, last_name, password_hash, license, must_change_password) "
        "SELECT $1, $2, $3, $4, coalesce($5, 'FULL'), $6 "
        "WHERE NOT EXISTS (SELECT 1 FROM users WHERE lower(email) = lower($1)) RETURNING id",
        invite->email, first_name, last_name, hash, invite->license, on_behalf);
    if (created.empty()) {
        // A user row may hold the address already without anyone having used it: the sample data's team is
        // made that way, each person with a pending invitation. Accepting gives that row its password (an
        // invitation can't be sent to an address that is a user, so the row came after the invitation). A user
        // who has signed in is never taken over.
        created = work.exec_params("UPDATE users SET first_name = $2, last_name = $3, password_hash = $4, license = "
                                   "coalesce($5, 'FULL'), must_change_password = $6 WHERE lower(email) = lower($1) "
                                   "AND last_login IS NULL RETURNING id",
                                   invite->email, first_name, last_name, hash, invite->license, on_behalf);
    }
    // Both the insert and the takeover found nothing, which means the address belongs to a user
    // who has signed in.
    if (created.empty()) {
        throw ApiError(400, "invalid", invite->email + " is already a user of this workspace.");
    }
    const auto user_id = created[0][0].as<long long>();
    // Grants only the stored roles that still exist; ON CONFLICT keeps a taken-over row from
    // failing on roles it already had.
    work.exec_params0("INSERT INTO user_roles (user_id, role_id) "
                      "SELECT $1, r.id FROM roles r WHERE r.id IN (SELECT jsonb_array_elements_text($2::jsonb)) "
                      "ON CONFLICT DO NOTHING",
                      user_id, invite->roles.dump());
    // Marked in the same transaction, so a retried accept with the same key finds no pending row.
    work.exec_params0("UPDATE invitations SET status = 'accepted', accepted_at = now() WHERE id = $1", invite->id);
    std::optional<std::pair<long long, OutboxMail>> mail;
    if (on_behalf) {
        // Only the on-behalf path mails the temporary password, because only there did the invitee
        // not choose one.
        OutboxMail message{
            .subject = "Your Vantlock account in " + company_of(work),
            .from = std::string(kSystemSender),
            .to = {invite->email},
            .body = "An administrator created your account in the workspace " + company_of(work) + " (" + workspace.id +
                    ").\n\nSign in with\n  e-mail: " + invite->email + "\n  temporary password: " + password +
                    "\n\nYou will be asked to choose your own password at the first sign-in.\n",
        };
        mail.emplace(store_in_outbox(work, message), std::move(message));
    }
    work.commit();
    services.callers.forget_user(workspace.id, user_id); // a row taken over had a (useless) caller before
    if (mail) {
        write_outbox_copy(services.config.data_dir, workspace.id, mail->first, mail->second);
    }
    // Clears the local password buffer once it is no longer needed for the mail or the hash.
    sodium_memzero(password.data(), password.size());
    log_info("workspace " + workspace.id + ": invitation " + std::to_string(invite->id) + " accepted" +
             (acting ? " by user " + std::to_string(acting->id) + " on the invitee's behalf" : std::string()));
}

} // namespace vantlock::api::users
