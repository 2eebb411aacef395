/*
 * Turns method names into the Method enum and back through one table, keeps header fields with
 * case-blind names, parses a query string into ordered decoded pairs, and builds responses and
 * status phrases. Query parsing decodes each name and value with form_decode. It stops at the
 * first part that decodes to unusable text and returns a QueryProblem describing it. Header and
 * query lookups scan their vectors in order, so the first match wins.
 */
#include "http/http_types.hpp"

#include "common/text.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace vantlock::api {

namespace {

// One row per enumerator; both lookups below scan this same table, so a name and its method cannot
// drift apart.
struct MethodName {
    Method method;
    std::string_view name;
};

constexpr std::array kMethodNames{
    MethodName{Method::Get, "GET"},         MethodName{Method::Head, "HEAD"},   MethodName{Method::Post, "POST"},
    MethodName{Method::Put, "PUT"},         MethodName{Method::Patch, "PATCH"}, MethodName{Method::Delete, "DELETE"},
    MethodName{Method::Options, "OPTIONS"},
};

} // namespace

// The match is exact and case-sensitive, so "get" yields nullopt.
std::optional<Method> parse_method(std::string_view name) {
    for (const auto &entry : kMethodNames) {
        if (entry.name == name) {
            return entry.method;
        }
    }
    return std::nullopt;
}

std::string_view method_name(Method method) {
    for (const auto &entry : kMethodNames) {
        if (entry.method == method) {
            return entry.name;
        }
    }
    // Every enumerator has a row, so only a value outside the enum reaches this fallback.
    return "GET";
}

// GET, HEAD and OPTIONS are treated as having no body to read.
bool method_has_body(Method method) {
    return method == Method::Post || method == Method::Put || method == Method::Patch || method == Method::Delete;
}

void HeaderMap::add(std::string name, std::string value) {
    m_fields.emplace_back(std::move(name), std::move(value));
}

void HeaderMap::set(std::string name, std::string value) {
    // Every field whose name matches, in any case, is removed first; the new field then goes last
    // and keeps the caller's spelling of the name.
    std::erase_if(m_fields, [&](const auto &field) { return iequals(field.first, name); });
    add(std::move(name), std::move(value));
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
    for (const auto &[key, value] : m_fields) {
        // With repeated names, the earliest field in arrival order is returned.
        if (iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// Why a decoded query component cannot be used as text; nullopt when it can.
std::optional<std::string_view> text_problem(const std::optional<std::string> &decoded) {
    // A nullopt from form_decode means the escapes could not be decoded.
    if (!decoded) {
        return "has a malformed %-escape";
    }
    if (decoded->find('\0') != std::string::npos) {
        return "contains a NUL character (%00), which is not accepted";
    }
    // The text is valid only if valid_utf8 leaves it unchanged; any difference counts as invalid.
    if (valid_utf8(*decoded) != *decoded) {
        return "is not valid UTF-8 text";
    }
    return std::nullopt;
}

} // namespace

Result<QueryParams, QueryProblem> QueryParams::parse(std::string_view query) {
    QueryParams params;
    // Example "a=1&&b": "a=1" gives ("a","1"), the empty piece between the ampersands is skipped,
    // and "b" with no '=' gives ("b","").
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const auto eq = pair.find('=');
        auto key = form_decode(pair.substr(0, eq));
        // The key is checked before the value, so a query with both faults reports the name.
        if (const auto problem = text_problem(key)) {
            // A name that cannot be decoded is shown as it was sent.
            const auto sent = one_line(pair.substr(0, eq));
            return failed(
                QueryProblem{sent, "The query parameter name \"" + sent + "\" " + std::string(*problem) + "."});
        }
        auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (const auto problem = text_problem(value)) {
            // The key has already passed its check here, so its decoded form can name the
            // parameter.
            return failed(
                QueryProblem{*key, "The query parameter \"" + one_line(*key) + "\" " + std::string(*problem) + "."});
        }
        params.m_pairs.emplace_back(std::move(*key), std::move(*value));
    }
    return params;
}

// Returns only the first value of a repeated key; all() returns each one in order.
std::optional<std::string_view> QueryParams::get(std::string_view key) const {
    for (const auto &[k, v] : m_pairs) {
        if (k == key) {
            return v;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> QueryParams::all(std::string_view key) const {
    std::vector<std::string_view> values;
    for (const auto &[k, v] : m_pairs) {
        if (k == key) {
            values.emplace_back(v);
        }
    }
    return values;
}

Response json_response(int status, const nlohmann::json &body) {
    Response response;
    response.status = status;
    // Replace rather than throw on text that is not UTF-8: a stored value must never break an answer.
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    response.content_type = "application/json";
    return response;
}

Response empty_response(int status) {
    Response response;
    response.status = status;
    return response;
}

std::string_view status_text(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // Codes not listed fall back by class: 502 gives "Server Error", 418 gives "Error".
        return status >= 500 ? "Server Error" : "Error";
    }
}

} // namespace vantlock::api
