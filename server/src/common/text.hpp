#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string valid_utf8(std::string_view text);

// Number of code points of valid UTF-8 text.
std::size_t utf8_length(std::string_view text);

// `text` made safe for one output line: valid UTF-8, line breaks and other control characters as spaces.
std::string one_line(std::string_view text);

std::string_view trim(std::string_view text);
std::string ascii_lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

// Decodes %XX escapes; nullopt for a malformed escape. '+' stays '+' (this is for path segments).
std::optional<std::string> percent_decode(std::string_view text);

// Decodes a query-string component: '+' is a space, then %XX escapes.
std::optional<std::string> form_decode(std::string_view text);

// A to Z, either case.
bool ascii_letter(char c);

// A UUID in its text form (8-4-4-4-12 hexadecimal digits), checked before it reaches a query or a name.
bool looks_like_uuid(std::string_view text);

// Appends a code point as UTF-8; NUL, surrogates and values beyond U+10FFFF become U+FFFD, so the result is
// always text PostgreSQL accepts.
void append_utf8(std::string &out, char32_t code);

// The code points of UTF-8 text (checked with `valid_utf8` first), and back.
std::u32string code_points(std::string_view utf8);
std::string utf8_of(std::u32string_view code_points);

// The value of one hexadecimal digit, either case; -1 for any other character.
int hex_value(char c);

// A short stable hash of bytes (64-bit FNV-1a), not for secrets. Pass the last answer as `hash` to hash several
// pieces as one.
inline constexpr std::uint64_t kFnv1aStart = 14695981039346656037ULL;
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = kFnv1aStart);
// 16 lower-case hexadecimal digits.
std::string hex64(std::uint64_t value);

// The words of a name such as a column header, in lower case: runs of ASCII letters and digits, split where
// letters meet digits and where case changes inside a word ("lastLoginCount" → last, login, count;
// "NPSScore" → nps, score; "Logins30d" → logins, 30, d). Anything else separates words.
std::vector<std::string> name_words(std::string_view name);

// Strict unsigned decimal, no sign, no blanks.
std::optional<unsigned long long> parse_unsigned(std::string_view text);

} // namespace vantlock::api
