#include "backend/json_text.hpp"

#include "backend/utf8_text.hpp"

#include <array>
#include <cstdint>

namespace vantlock {

namespace {

void append_unit(std::string &out, std::uint32_t unit) {
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits.at((unit >> static_cast<unsigned>(shift)) & 0xFU);
    }
}

void append_ascii(std::string &out, char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        if (static_cast<unsigned char>(c) < 0x20) {
            append_unit(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
}

} // namespace

std::string json_string(std::string_view utf8) {
    // After this step every multi-byte sequence is well formed, so the loop below can trust each
    // lead byte and read past it without further checks.
    const std::string text = decode_utf8_lossy(utf8);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if (lead < 0x80) {
            append_ascii(out, text[at]);
            ++at;
            continue;
        }
        // The text is valid UTF-8 here, so the lead byte tells the length.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::uint32_t code = lead & (length == 2 ? 0x1FU : length == 3 ? 0x0FU : 0x07U);
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6U) | (static_cast<std::uint8_t>(text[at + i]) & 0x3FU);
        }
        // Characters above U+FFFF need a UTF-16 surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // giving D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            append_unit(out, 0xD800U + (code >> 10U));
            append_unit(out, 0xDC00U + (code & 0x3FFU));
        } else {
            append_unit(out, code);
        }
        at += length;
    }
    out += '"';
    return out;
}

} // namespace vantlock
