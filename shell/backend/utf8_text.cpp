/*
 * Validates UTF-8, replaces invalid sequences with U+FFFD, and trims Unicode white space from both
 * ends of text, all built on decode_one, which decodes one character at a given byte offset and
 * reports length 0 for anything that is not well-formed UTF-8.
 */
#include "backend/utf8_text.hpp"

#include <cstdint>
#include <optional>

namespace vantlock {

namespace {

struct DecodedChar {
    char32_t code = 0;
    std::size_t length = 0; // bytes taken; 0 means an invalid sequence starts here
};

DecodedChar decode_one(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    // at must be below bytes.size(); every caller loops only while that holds.
    const auto lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx
    // four; its remaining bits start the code point.
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2, code = lead & 0x1FU, minimum = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3, code = lead & 0x0FU, minimum = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4, code = lead & 0x07U, minimum = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and bytes from 0xF8 up cannot start a character.
        return {};
    }
    // A sequence cut off by the end of the input is invalid.
    if (at + length > bytes.size()) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = byte(at + i);
        if ((next & 0xC0U) != 0x80U) {
            return {};
        }
        // Each continuation byte adds six bits: for C3 A9, code becomes (0x03 << 6) | 0x29 = 0xE9,
        // above the two-byte minimum 0x80, so it decodes to one character of length 2.
        code = (code << 6U) | (next & 0x3FU);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
    }
    return {code, length};
}

bool is_unicode_space(char32_t code) {
    // Exactly the code points with the Unicode White_Space property.
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ||
           code == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto decoded = decode_one(bytes, at);
        if (decoded.length == 0) {
            return false;
        }
        at += decoded.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto decoded = decode_one(bytes, at);
        if (decoded.length == 0) {
            // The UTF-8 encoding of U+FFFD; only one byte is skipped, so a truncated three-byte
            // sequence followed by ASCII gives two replacement characters.
            text += "\xEF\xBF\xBD";
            ++at;
        } else {
            text.append(bytes.substr(at, decoded.length));
            at += decoded.length;
        }
    }
    return text;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_one(text, begin);
        if (decoded.length == 0 || !is_unicode_space(decoded.code)) {
            break;
        }
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        // Walks back over continuation bytes to the lead byte, but never before begin, so the two
        // scans cannot cross.
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0U) == 0x80U) {
            --start;
        }
        const auto decoded = decode_one(text, start);
        // A mismatched length means stray continuation bytes or a broken sequence end the text;
        // trimming stops there rather than cutting into it.
        if (decoded.length != end - start || !is_unicode_space(decoded.code)) {
            break;
        }
        end = start;
    }
    // The result is a view into the caller's text and is valid only while that text lives.
    return text.substr(begin, end - begin);
}

} // namespace vantlock
