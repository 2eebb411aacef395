#include "http/json_body.hpp"

#include "common/text.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api {

nlohmann::json parse_json_body(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error &error) {
        // The parser's text starts with "[json.exception.parse_error.101] parse error at line 1, ...".
        std::string reason = error.what();
        if (const auto bracket = reason.find("] "); bracket != std::string::npos) {
            reason = reason.substr(bracket + 2);
        }
        throw ApiError::bad_request("invalid_json", "The request body is not valid JSON: " + one_line(reason));
    }
}

const nlohmann::json &require_object(const nlohmann::json &body) {
    if (!body.is_object()) {
        throw ApiError::bad_request("invalid", "The request body must be a JSON object.");
    }
    return body;
}

std::string text_field(const nlohmann::json &object, std::string_view key, std::string_view label,
                       std::size_t max_chars, FieldErrors &errors) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        errors.add(std::string(key), std::string(label) + " must be text.");
        return {};
    }
    auto value = std::string(trim(found->get_ref<const std::string &>()));
    if (utf8_length(value) > max_chars) {
        errors.add(std::string(key),
                   std::string(label) + " must be at most " + std::to_string(max_chars) + " characters.");
        return {};
    }
    return value;
}

} // namespace vantlock::api
