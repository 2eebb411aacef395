#pragma once

#include <string>
#include <string_view>

namespace vantlock {

// A JSON string literal (quotes included) holding `utf8`. Every non-ASCII character is written as \uXXXX
// (U+2028 and U+2029 among them), so the literal is plain ASCII and safe to put inside script text.
// Invalid UTF-8 sequences become U+FFFD.
std::string json_string(std::string_view utf8);

} // namespace vantlock
