/*
 * Turns the caller's recent sent mail into writing-style examples without saving anything.
 * learn_email_style checks the optional limit and reads the newest kStyleScanWindow bodies of the
 * caller from the workspace database. It hands them to pick_style_examples, which keeps the
 * sender's own words, skips short ones, and clips and deduplicates the rest. The kept examples are
 * returned both as a list and joined into one text.
 */
#include "modules/vlmail/style_learning.hpp"

#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/vlmail/sent_mail_text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::vlmail {

namespace {

// How far back one call looks: enough recent mail to find a handful of real examples among short replies,
// bounded so a large mailbox never makes the call slow.
constexpr int kStyleScanWindow = 200;

// A null body, or a missing or null limit, gives the default; anything but an integer from 1 to
// kMaxStyleExamples is a 400 naming the field, so 0, 11 and 2.5 are all refused.
int requested_limit(const nlohmann::json &body) {
    if (body.is_null()) {
        return kDefaultStyleExamples;
    }
    const auto &object = require_object(body);
    const auto found = object.find("limit");
    if (found == object.end() || found->is_null()) {
        return kDefaultStyleExamples;
    }
    const auto message = "Ask for 1 to " + std::to_string(kMaxStyleExamples) + " examples.";
    if (!found->is_number_integer()) {
        throw ApiError(400, "invalid", message).with_field("limit", message);
    }
    // The value is read as long long so that a huge number is range-checked before the narrowing
    // cast.
    const auto limit = found->get<long long>();
    if (limit < 1 || limit > kMaxStyleExamples) {
        throw ApiError(400, "invalid", message).with_field("limit", message);
    }
    return static_cast<int>(limit);
}

} // namespace

std::vector<std::string> pick_style_examples(const std::vector<SentBody> &bodies, int limit) {
    std::vector<std::string> examples;
    for (const auto &body : bodies) {
        // Bodies come newest first, so the newest qualifying mails win once limit examples are
        // kept.
        if (static_cast<int>(examples.size()) >= limit) {
            break;
        }
        // An HTML part that is only white space counts as absent, and the plain text is used
        // instead.
        const auto has_html = body.html && !trim(*body.html).empty();
        const auto words = own_words(has_html ? html_to_text(*body.html) : body.text);
        if (word_count(words) < kMinStyleWords) {
            continue;
        }
        auto example = clip_text(words, kMaxExampleChars);
        // A campaign puts the same text in many messages; one copy shows the style.
        if (std::find(examples.begin(), examples.end(), example) == examples.end()) {
            examples.push_back(std::move(example));
        }
    }
    return examples;
}

nlohmann::json learn_email_style(Services &services, RequestContext &ctx) {
    const auto limit = requested_limit(ctx.json());
    const auto &caller = ctx.current_caller();
    std::vector<SentBody> bodies;
    {
        // The lease and the transaction end with this block, before the text work below.
        auto lease = services.pools.lease(ctx.current_workspace().database);
        pqxx::read_transaction read(*lease);
        const auto rows = read.exec_params("SELECT html, body FROM sent_mail WHERE user_id = $1 "
                                           "ORDER BY sent_at DESC, origin, origin_id DESC LIMIT $2",
                                           caller.id, kStyleScanWindow);
        bodies.reserve(rows.size());
        for (const auto &row : rows) {
            bodies.push_back(
                {row[0].is_null() ? std::nullopt : std::optional(row[0].as<std::string>()), row[1].as<std::string>()});
        }
    }
    const auto examples = pick_style_examples(bodies, limit);
    std::string text;
    for (const auto &example : examples) {
        text += text.empty() ? "" : "\n---\n";
        text += example;
    }
    // scanned is false only when the caller has no sent mail at all, which tells that case apart
    // from mail that yielded no examples.
    return {{"examples", examples}, {"text", text}, {"scanned", !bodies.empty()}};
}

} // namespace vantlock::api::vlmail
