/*
 * Small text helpers: UTF-8 checking and repair, conversion between UTF-8 and code points, ASCII
 * case and trimming, percent and form decoding, strict decimal parsing, FNV-1a hashing with hex
 * output, and splitting names into lower-case words. valid_utf8 walks the text through
 * utf8_sequence_length and replaces each rejected byte with U+FFFD; one_line builds on it.
 * form_decode builds on percent_decode, and both, like looks_like_uuid, use hex_value. code_points
 * reads sequence lengths from lead bytes alone, so it expects text that has been through
 * valid_utf8.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace vantlock::api {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Expects non-empty text, since byte(0) is read unchecked; valid_utf8 calls it only inside its
    // non-empty loop.
    const auto lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong 2-byte forms. Leads
    // above 0xF4 could only exceed U+10FFFF, and a continuation byte as lead falls to the else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return 0;
        }
        code = (code << 6U) | (byte(i) & 0x3FU);
    }
    // Overlong 3- and 4-byte forms are caught from the decoded value: E0 80 80 decodes to 0, below
    // 0x800, and is refused.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // Surrogates have no place in UTF-8: ED A0 80 decodes to U+D800 and is refused.
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

} // namespace

bool looks_like_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Positions 8, 13, 18 and 23 are the dashes of 8-4-4-4-12; every other position must be a
        // hex digit of either case.
        if (dash ? text[i] != '-' : hex_value(text[i]) < 0) {
            return false;
        }
    }
    return true;
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask 0x7F >> length keeps the lead's payload bits: for a 3-byte lead, 0x7F >> 3 =
        // 0x0F.
        auto code = static_cast<char32_t>(length == 1 ? lead : lead & (0x7FU >> length));
        // The i + k bound stops at the end of a cut-off sequence instead of reading past the text;
        // i then jumps past the end and the loop ends.
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = (code << 6U) | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
        }
        out += code;
        i += length;
    }
    return out;
}

std::string utf8_of(std::u32string_view code_points) {
    std::string out;
    for (const char32_t code : code_points) {
        append_utf8(out, code);
    }
    return out;
}

void append_utf8(std::string &out, char32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // High bits go in the lead byte and six bits into each continuation byte: U+00E9 gives
        // 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
    for (const unsigned char c : bytes) {
        // The FNV-1a order: xor the byte in, then multiply by the 64-bit FNV prime, wrapping
        // modulo 2^64.
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

std::string hex64(std::uint64_t value) {
    constexpr std::string_view hex = "0123456789abcdef";
    std::string text;
    // Nibbles are taken from the top, shift 60 down to 0, so leading zeros are kept: 255 gives
    // 00000000000000ff.
    for (int shift = 60; shift >= 0; shift -= 4) {
        text += hex.at((value >> shift) & 0xFU);
    }
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto length = utf8_sequence_length(text);
        if (length == 0) {
            // One U+FFFD replaces each rejected byte, and checking resumes at the next byte: C3 28
            // becomes EF BF BD 28.
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    // Counts every byte that is not a continuation byte 10xxxxxx, which equals the code point
    // count only for valid text.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

std::string one_line(std::string_view text) {
    auto out = valid_utf8(text);
    for (auto &c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // C0 controls and DEL become spaces. Bytes from 0x80 up are left, so multi-byte characters
        // survive.
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // Lowering keeps the byte length, so a size mismatch answers false without making either copy.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: for "a%4" at i = 1, i + 2 = 3 is not below size 3,
        // so the text is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The decoded byte is not checked: %00 yields a NUL byte and %FF a lone non-UTF-8 byte.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::string> form_decode(std::string_view text) {
    std::string plus_as_space(text);
    // Plus signs are replaced before decoding, so an encoded %2B still comes out as a literal '+'.
    std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
    return percent_decode(plus_as_space);
}

std::optional<unsigned long long> parse_unsigned(std::string_view text) {
    // 20 digits is the length of the largest 64-bit unsigned value; longer text is refused at
    // once, and overflow within 20 digits is caught below.
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<unsigned long long>(c - '0');
        // value * 10 + digit fits only if value <= (max - digit) / 10. For 18446744073709551616,
        // the last step has value 1844674407370955161 against a bound of 1844674407370955160, so
        // it is refused.
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> name_words(std::string_view name) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!ascii_letter(c) && !digit(c)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
            continue;
        }
        if (!word.empty()) {
            // i - 1 is in range here, because a non-empty word means an earlier character was
            // taken.
            const char before = name[i - 1];
            const bool next_lower = i + 1 < name.size() && lower(name[i + 1]);
            // A word ends where letters meet digits, where lower case meets upper, or before the
            // last capital of an upper-case run when a lower-case letter follows it.
            if (digit(c) != digit(before) || (upper(c) && lower(before)) || (upper(c) && upper(before) && next_lower)) {
                words.push_back(std::move(word));
                word.clear();
            }
        }
        // Only ASCII letters and digits reach this line, so anything neither lower case nor a
        // digit is an upper-case letter and is lowered by offset.
        word += lower(c) || digit(c) ? c : static_cast<char>(c - 'A' + 'a');
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace vantlock::api
