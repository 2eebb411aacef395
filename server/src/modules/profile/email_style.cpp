/*
 * Reads and stores each user's sample e-mails, kept as one text in email_styles keyed by the
 * caller's id within the current workspace's database. Saving first validates the body through
 * emails_from and only then leases a connection and upserts the row. Reading returns the stored
 * text, or an empty one when the caller has no row.
 */
#include "modules/profile/email_style.hpp"

#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::profile {

namespace {

// Inserts thousands separators for error messages: 20000 gives "20,000" and 1234567 gives
// "1,234,567".
std::string digits_grouped(std::size_t value) {
    // Built front to back: GCC 12 takes the in-place insert for an overflow when it inlines it.
    const auto digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before position i when the digits left from i on are a multiple of three:
        // for "20000" (size 5) that happens only at i = 2.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

std::string emails_from(const nlohmann::json &body) {
    const auto &object = require_object(body);
    const auto found = object.find("emails");
    if (found == object.end()) {
        throw ApiError(400, "invalid", "Send the e-mails as text in \"emails\".")
            .with_field("emails", "This field is required.");
    }
    // An explicit null saves an empty text, which clears the examples.
    if (found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        throw ApiError(400, "invalid", "The e-mails must be text.").with_field("emails", "The e-mails must be text.");
    }
    // Trimming comes before the length check, so surrounding whitespace neither counts toward the
    // cap nor gets stored.
    auto text = std::string(trim(found->get_ref<const std::string &>()));
    if (const auto length = utf8_length(text); length > kMaxEmailStyleChars) {
        const auto message = "Your e-mail style can hold at most " + digits_grouped(kMaxEmailStyleChars) +
                             " characters; this text has " + digits_grouped(length) +
                             ". Keep two or three typical e-mails.";
        throw ApiError(400, "invalid", message).with_field("emails", message);
    }
    return text;
}

} // namespace

nlohmann::json read_email_style(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto rows = read.exec_params("SELECT emails FROM email_styles WHERE user_id = $1", ctx.current_caller().id);
    return {{"emails", rows.empty() ? std::string() : rows[0][0].as<std::string>()}};
}

nlohmann::json save_email_style(Services &services, RequestContext &ctx) {
    // The body is validated before a connection is leased, so a rejected request never touches the
    // database.
    const auto emails = emails_from(ctx.json());
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    // The first save inserts the row. Later saves overwrite the text and set updated_at, which the
    // insert itself leaves to the table's default.
    work.exec_params0("INSERT INTO email_styles (user_id, emails) VALUES ($1, $2) "
                      "ON CONFLICT (user_id) DO UPDATE SET emails = excluded.emails, updated_at = now()",
                      ctx.current_caller().id, emails);
    work.commit();
    return {{"emails", emails}};
}

} // namespace vantlock::api::profile
