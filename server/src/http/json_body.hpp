#pragma once

#include "http/api_error.hpp"

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vantlock::api {

// Parses a request body. Throws ApiError 400: "invalid_json" with the parser's reason when the text is not
// JSON, "invalid" when it is JSON the server cannot take: a number out of range, or a NUL character in a key or a
// text. Either way the field is named by its key path ("first_name", "filters.0.value") when there is one.
nlohmann::json parse_json_body(std::string_view text);

// The body as a JSON object; throws ApiError 400 "invalid" when it is anything else.
const nlohmann::json &require_object(const nlohmann::json &body);

// A text field of an object, trimmed. Missing and null give "". Anything but a string, or text longer than
// `max_chars` code points, adds a field error (with `label` in its message) and gives "".
std::string text_field(const nlohmann::json &object, std::string_view key, std::string_view label,
                       std::size_t max_chars, FieldErrors &errors);

} // namespace vantlock::api
