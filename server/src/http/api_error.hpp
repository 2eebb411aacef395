#pragma once

#include "http/http_types.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantlock::api {

// An answer other than success. Handlers and services return it as a value where failure is expected, or
// throw it to abort the request; the dispatcher is the one place that turns it into a response.
// The body is JSON the front-end's message rule reads: `code`, `message`, and for validation `errors`
// (field -> message) plus any extra text fields.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string code, std::string message);

    int status() const { return m_status; }
    const std::string &code() const { return m_code; }
    const std::string &message() const { return m_message; }
    const std::vector<std::pair<std::string, std::string>> &field_errors() const { return m_field_errors; }
    const std::vector<std::pair<std::string, std::string>> &extra() const { return m_extra; }

    ApiError &with(std::string key, std::string value);
    // A field whose value is JSON (an object or list the client reads), given as its text.
    ApiError &with_json(std::string key, std::string json_text);
    ApiError &with_field(std::string field, std::string message);
    ApiError &closing_connection(); // the request's body was not read: the connection must not be reused
    bool closes_connection() const { return m_close; }

    Response to_response() const;

    static ApiError bad_request(std::string code, std::string message) {
        return {400, std::move(code), std::move(message)};
    }
    static ApiError not_found(std::string code, std::string message) {
        return {404, std::move(code), std::move(message)};
    }
    static ApiError unavailable(std::string code, std::string message) {
        return {503, std::move(code), std::move(message)};
    }

private:
    int m_status;
    std::string m_code;
    std::string m_message;
    std::vector<std::pair<std::string, std::string>> m_field_errors;
    std::vector<std::pair<std::string, std::string>> m_extra;
    std::vector<std::pair<std::string, std::string>> m_extra_json;
    bool m_close = false;
};

// Collects per-field problems of one request; `check()` throws one ApiError 400 "invalid" holding them all,
// with a `message` that joins them (the message rule reads `message` first).
class FieldErrors {
public:
    void add(std::string field, std::string message);
    bool empty() const { return m_errors.empty(); }
    void check() const;

private:
    std::vector<std::pair<std::string, std::string>> m_errors;
};

} // namespace vantlock::api
