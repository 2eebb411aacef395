/*
 * Turns a raw request target into the path, the percent-decoded segments and the query that
 * routing uses, and answers the lookups a handler makes on a RequestContext: route parameters,
 * uploaded file parts, the checked workspace and caller, and the parsed JSON body. The context
 * owns the uploaded files on disk and deletes them when it is destroyed. current_workspace and
 * current_caller throw unless the routing layer filled the matching optional first.
 */
#include "http/request_context.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

namespace vantlock::api {

namespace {

ApiError invalid_path(std::string message) {
    return ApiError::bad_request("invalid_path", std::move(message));
}

} // namespace

Result<ParsedTarget, ApiError> parse_target(std::string_view target) {
    ParsedTarget parsed;
    const auto question = target.find('?');
    // With no '?' the find gives npos, and substr(0, npos) keeps the whole target, e.g. "/a/b"
    // stays "/a/b" while "/a?x=1" gives "/a".
    const auto raw_path = target.substr(0, question);
    if (raw_path.empty() || raw_path.front() != '/') {
        return failed(invalid_path("The request path is malformed."));
    }
    if (question != std::string_view::npos) {
        auto query = QueryParams::parse(target.substr(question + 1));
        if (!query) {
            const auto &problem = query.error();
            auto refusal = ApiError::bad_request("invalid_query", problem.message);
            refusal.with_field(problem.parameter, problem.message);
            return failed(std::move(refusal));
        }
        parsed.query = std::move(*query);
    }
    // The path keeps the raw, undecoded text; only the segments below are decoded.
    parsed.path = std::string(raw_path);
    auto rest = raw_path.substr(1);
    // Only one trailing slash is dropped: "/a/b/" gives "a", "b", and "/" leaves nothing, so it
    // has no segments at all.
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        auto segment = percent_decode(rest.substr(0, slash));
        if (!segment) {
            return failed(invalid_path("The request path has a malformed %-escape."));
        }
        if (segment->find('\0') != std::string::npos) {
            return failed(invalid_path("The request path contains a NUL character (%00), which is not accepted."));
        }
        // A segment is accepted only when valid_utf8 gives it back unchanged.
        if (valid_utf8(*segment) != *segment) {
            return failed(invalid_path("The request path is not valid UTF-8 text."));
        }
        parsed.segments.push_back(std::move(*segment));
        if (slash == std::string_view::npos) {
            break;
        }
        rest = rest.substr(slash + 1);
        // The loop stops once rest is empty, so a trailing empty segment has to be added here; an
        // inner one such as in "/a//b" comes through the normal path as "".
        if (rest.empty()) {
            parsed.segments.emplace_back(); // "a//" style: an empty last segment
        }
    }
    return parsed;
}

RequestContext::RequestContext() = default;

RequestContext::~RequestContext() {
    for (const auto &file : files) {
        std::error_code ignored;
        // The error_code form keeps the destructor from throwing when a file is already gone or
        // cannot be removed.
        std::filesystem::remove(file.path, ignored);
    }
}

std::string_view RequestContext::param(std::string_view name) const {
    // Linear scan where the first match wins; a missing name gives an empty view, the same as a
    // parameter whose value is empty.
    for (const auto &[key, value] : params) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

const UploadedFile *RequestContext::file(std::string_view field) const {
    const UploadedFile *found = nullptr;
    // The loop does not stop at a match, so a later part with the same field replaces an earlier
    // one.
    for (const auto &part : files) {
        if (part.field == field) {
            found = &part;
        }
    }
    return found;
}

const WorkspaceRef &RequestContext::current_workspace() const {
    if (!workspace) {
        throw std::logic_error("workspace handler reached without a checked workspace");
    }
    return *workspace;
}

const Caller &RequestContext::current_caller() const {
    if (!caller) {
        throw std::logic_error("signed-in handler reached without a checked caller");
    }
    return *caller;
}

bool Caller::holds(std::string_view code) const {
    // An administrator passes every check, whatever the list holds.
    return admin || std::find(permissions.begin(), permissions.end(), code) != permissions.end();
}

const nlohmann::json &RequestContext::json() const {
    // A function-local static lets json() return a reference even when set_json was never called.
    static const nlohmann::json null_value;
    return m_json ? *m_json : null_value;
}

void RequestContext::set_json(nlohmann::json value) {
    m_json = std::make_unique<nlohmann::json>(std::move(value));
}

} // namespace vantlock::api
