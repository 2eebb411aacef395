/*
 * Builds ApiError values, where each with-call returns the same object for chaining, and renders
 * them as a JSON Response. FieldErrors gathers per-field messages and turns them into a single 400
 * "invalid" ApiError on check.
 */
#include "http/api_error.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api {

ApiError::ApiError(int status, std::string code, std::string message)
    : std::runtime_error(message), m_status(status), m_code(std::move(code)), m_message(std::move(message)) {}

ApiError &ApiError::with(std::string key, std::string value) {
    m_extra.emplace_back(std::move(key), std::move(value));
    return *this;
}

ApiError &ApiError::with_json(std::string key, std::string json_text) {
    m_extra_json.emplace_back(std::move(key), std::move(json_text));
    return *this;
}

ApiError &ApiError::with_field(std::string field, std::string message) {
    m_field_errors.emplace_back(std::move(field), std::move(message));
    return *this;
}

ApiError &ApiError::closing_connection() {
    m_close = true;
    return *this;
}

// ordered_json keeps insertion order: code, message, the text extras, the JSON extras, then
// errors. A later key with the same name overwrites an earlier one, so an extra named "message"
// would replace it.
Response ApiError::to_response() const {
    auto body = nlohmann::ordered_json::object();
    body["code"] = m_code;
    body["message"] = m_message;
    for (const auto &[key, value] : m_extra) {
        body[key] = value;
    }
    for (const auto &[key, text] : m_extra_json) {
        // parse throws on text that is not JSON, so with_json needs valid JSON or to_response
        // itself throws.
        body[key] = nlohmann::ordered_json::parse(text);
    }
    if (!m_field_errors.empty()) {
        auto errors = nlohmann::ordered_json::object();
        for (const auto &[field, message] : m_field_errors) {
            errors[field] = message;
        }
        body["errors"] = std::move(errors);
    }
    Response response;
    response.status = m_status;
    // The replace handler writes U+FFFD for invalid UTF-8 instead of throwing, so a message that
    // quotes client bytes still renders.
    response.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    response.content_type = "application/json";
    response.close_connection = m_close;
    return response;
}

// Fields keep the order in which they were first added, which becomes their order under "errors".
void FieldErrors::add(std::string field, std::string message) {
    for (const auto &[known, text] : m_errors) {
        if (known == field) {
            return; // the first problem of a field is the one worth showing
        }
    }
    m_errors.emplace_back(std::move(field), std::move(message));
}

namespace {

ApiError invalid(const std::vector<std::pair<std::string, std::string>> &errors) {
    // Example: name "Name is required." and size "Too big." give the message "Name is required.
    // Too big." and an errors object with both fields.
    std::string joined;
    for (const auto &[field, message] : errors) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += message;
    }
    ApiError error(400, "invalid", joined);
    for (const auto &[field, message] : errors) {
        error.with_field(field, message);
    }
    return error;
}

} // namespace

void FieldErrors::check() const {
    if (!m_errors.empty()) {
        throw invalid(m_errors);
    }
}

} // namespace vantlock::api
