/*
 * Turns a free-form company name into a short id of lower-case ASCII letters, digits and single
 * dashes, and derives the retry candidates and the database name from such an id.
 * workspace_id_base walks the name one UTF-8 code point at a time. next_code_point decodes each
 * one, and letters_for maps it to zero, one or two ASCII letters. A code point that maps to
 * nothing counts as a break between words.
 */
#include "modules/local/workspace_id.hpp"

#include <algorithm>
#include <cstdint>

namespace vantlock::api::local {

namespace {

constexpr std::size_t kMaxBaseLength = 20;

// U+00C0..U+00FF and U+0100..U+017F by their base letter; '?' marks the two-letter ones, ' ' a symbol.
constexpr std::string_view kLatin1 = "aaaaaa?ceeeeiiiidnooooo ouuuuy??aaaaaa?ceeeeiiiidnooooo ouuuuy?y";
// Each table holds one character per code point of its block and is indexed by the code point
// minus the block's first value, so its length must match the block exactly.
constexpr std::string_view kLatinExtendedA = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii??jjkkklllllllllln"
                                             "nnnnnnnnoooooo??rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

std::string_view two_letters(std::uint32_t code) {
    switch (code) {
    case 0xC6:
    case 0xE6:
        return "ae";
    case 0xDE:
    case 0xFE:
        return "th";
    case 0xDF:
        return "ss";
    case 0x132:
    case 0x133:
        return "ij";
    case 0x152:
    case 0x153:
        return "oe";
    default:
        return "";
    }
}

// The ASCII letters standing for one code point; empty for anything that separates words.
std::string letters_for(std::uint32_t code) {
    if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9')) {
        return std::string(
            1, static_cast<char>(code)); // NOLINT(modernize-return-braced-init-list): {1, c} would be two chars
    }
    if (code >= 'A' && code <= 'Z') {
        return std::string(1, static_cast<char>(code - 'A' + 'a')); // NOLINT(modernize-return-braced-init-list)
    }
    // Starting from ' ' makes every code point outside both blocks, ASCII punctuation and spaces
    // included, a word break.
    char mapped = ' ';
    if (code >= 0xC0 && code <= 0xFF) {
        mapped = kLatin1[code - 0xC0];
    } else if (code >= 0x100 && code <= 0x17F) {
        mapped = kLatinExtendedA[code - 0x100];
    }
    if (mapped == '?') {
        return std::string(two_letters(code));
    }
    return mapped == ' ' ? std::string() : std::string(1, mapped);
}

// Decodes one UTF-8 sequence; a malformed one reads as a separator.
std::uint32_t next_code_point(std::string_view text, std::size_t &i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if ((lead & 0xE0U) == 0xC0U) {
        extra = 1;
        code = lead & 0x1FU;
    } else if ((lead & 0xF0U) == 0xE0U) {
        extra = 2;
        code = lead & 0x0FU;
    } else if ((lead & 0xF8U) == 0xF0U) {
        extra = 3;
        code = lead & 0x07U;
    } else {
        return ' ';
    }
    for (std::size_t k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            // i stays on the offending byte, so the next call reads it as a lead of its own
            // instead of swallowing it.
            return ' ';
        }
        code = (code << 6U) | (static_cast<unsigned char>(text[i++]) & 0x3FU);
    }
    return code;
}

} // namespace

std::string workspace_id_base(std::string_view company) {
    std::string id;
    bool separator = false;
    for (std::size_t i = 0; i < company.size() && id.size() < kMaxBaseLength;) {
        const auto letters = letters_for(next_code_point(company, i));
        if (letters.empty()) {
            separator = true;
            continue;
        }
        // The dash goes in only just before the letters of a new word, so leading breaks add
        // nothing: " Acme, Inc." becomes "acme-inc".
        if (separator && !id.empty()) {
            id += '-';
        }
        separator = false;
        id += letters;
    }
    // The loop checks the length only before each code point, and one code point can add a dash
    // plus two letters. For example, 19 characters followed by " x" grow to 21 ("-" then "x") and
    // are cut back to 20 here, ending in "-".
    if (id.size() > kMaxBaseLength) {
        id.resize(kMaxBaseLength);
    }
    // A dash left at the end by that cut is dropped, leaving the 19 letters of the example above.
    while (!id.empty() && id.back() == '-') {
        id.pop_back();
    }
    return id.empty() ? "workspace" : id;
}

std::string workspace_id_candidate(std::string_view base, int attempt) {
    if (attempt <= 0) {
        return std::string(base);
    }
    // Attempt 1 on "acme" gives "acme-2" and attempt 2 gives "acme-3". A base of 20 characters
    // grows past 20 with the suffix.
    return std::string(base) + "-" + std::to_string(attempt + 1);
}

std::string workspace_database_name(std::string_view prefix, std::string_view id) {
    std::string name = std::string(prefix) + std::string(id);
    // Prefix "ws_" with id "acme-inc" gives "ws_acme_inc".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace vantlock::api::local
