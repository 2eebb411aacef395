/*
 * Reads mail HTML the way a browser does at the level of single tags, comments and character
 * references, without building a tree. A caller walks the text itself: at each '<' it tries
 * starts_declaration and past_declaration first, then read_markup_tag, and it may call
 * past_element with the tag's end to skip an element's whole content. Attribute parsing and
 * reference decoding feed the MarkupTag and the decoded text. No state is kept between calls; the
 * only shared data is the constant table of named references.
 */
#include "modules/vlmail/mail_markup.hpp"

#include "common/text.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace vantlock::api::vlmail {

namespace {

bool markup_name_char(char c) {
    return ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

bool markup_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A quoted or bare attribute value starting at html[i]; returns the index after it.
std::size_t read_attribute_value(std::string_view html, std::size_t i, std::string &value) {
    // A quoted value runs to the next quote of the same kind, so "a>b" in quotes stays one value;
    // an unclosed quote takes the rest of the input.
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const auto close = html.find(html[i], i + 1);
        const auto stop = close == std::string_view::npos ? html.size() : close;
        value = std::string(html.substr(i + 1, stop - i - 1));
        return close == std::string_view::npos ? html.size() : close + 1;
    }
    const auto start = i;
    // A bare value ends only at a blank or '>', so in "href=x/>" the '/' belongs to the value
    // "x/".
    while (i < html.size() && !markup_space(html[i]) && html[i] != '>') {
        ++i;
    }
    value = std::string(html.substr(start, i - start));
    return i;
}

std::size_t skip_spaces(std::string_view html, std::size_t i) {
    while (i < html.size() && markup_space(html[i])) {
        ++i;
    }
    return i;
}

// One attribute (name, or name=value) starting at html[i], added to `tag`; returns the index after it. Stray
// characters make empty names, which are dropped, the way a browser skips them.
std::size_t read_attribute(std::string_view html, std::size_t i, MarkupTag &tag) {
    const auto start = i;
    while (i < html.size() && !markup_space(html[i]) && html[i] != '=' && html[i] != '>' &&
           !(html[i] == '/' && i > start)) {
        ++i;
    }
    auto name = ascii_lower(html.substr(start, i - start));
    i = skip_spaces(html, i);
    std::string value;
    // When the attribute starts with a stray '=', the name is empty and only this branch moves
    // past it. The tag loop therefore always advances, and the value read here is dropped with its
    // empty name.
    if (i < html.size() && html[i] == '=') {
        i = read_attribute_value(html, skip_spaces(html, i + 1), value);
    }
    if (!name.empty()) {
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    return i;
}

// The code point of a numeric reference's name ("#233", "#xE9").
std::optional<std::uint32_t> numeric_reference(std::string_view name) {
    if (name.empty() || name[0] != '#') {
        return std::nullopt;
    }
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const auto digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        const auto digit = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        // The check comes before each step, so the value never grows past 0x10FFFF * 16 + 15,
        // which fits in 32 bits.
        if (digit < 0 || value > 0x10FFFF) {
            return std::nullopt;
        }
        value = value * (hex ? 16U : 10U) + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<std::string_view> named_reference(std::string_view name) {
    // Only these fifteen names decode; for any other name, decode_reference writes the '&' as a
    // literal.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kNamed{{
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", " "},
        {"ndash", "\u2013"},
        {"mdash", "\u2014"},
        {"hellip", "\u2026"},
        {"rsquo", "\u2019"},
        {"lsquo", "\u2018"},
        {"copy", "\u00A9"},
        {"colon", ":"},
        {"tab", "\t"},
        {"newline", "\n"},
    }};
    for (const auto &[entity, replacement] : kNamed) {
        if (name == entity) {
            return replacement;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<MarkupTag> read_markup_tag(std::string_view html, std::size_t at) {
    std::size_t i = at + 1;
    MarkupTag tag;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const auto name_start = i;
    // "</>" and "< b" give nullopt here, because a name must start with a letter.
    if (i >= html.size() || !ascii_letter(html[i])) {
        return std::nullopt;
    }
    while (i < html.size() && markup_name_char(html[i])) {
        ++i;
    }
    tag.name = ascii_lower(html.substr(name_start, i - name_start));
    // self_closing describes only the last item read: "<br/>" sets it, while "<a / href=x>" clears
    // it again at the attribute.
    while (i < html.size() && html[i] != '>') {
        if (markup_space(html[i]) || html[i] == '/') {
            tag.self_closing = html[i] == '/';
            ++i;
        } else {
            tag.self_closing = false;
            i = read_attribute(html, i, tag);
        }
    }
    // Without a '>' the tag is incomplete and its end is the end of the input.
    tag.complete = i < html.size();
    tag.end = tag.complete ? i + 1 : html.size();
    return tag;
}

bool starts_declaration(std::string_view html, std::size_t at) {
    return at + 1 < html.size() && html[at] == '<' && (html[at + 1] == '!' || html[at + 1] == '?');
}

std::size_t past_declaration(std::string_view html, std::size_t at) {
    if (html.substr(at, 4) == "<!--") {
        // Closed the way a browser closes it: "<!-->" and "<!--->" are whole empty comments, and "--!>" ends
        // one as "-->" does. Anything else would hide text a browser shows.
        for (const std::string_view empty : {"<!-->", "<!--->"}) {
            if (html.substr(at, empty.size()) == empty) {
                return at + empty.size();
            }
        }
        const auto plain = html.find("-->", at + 4);
        const auto bang = html.find("--!>", at + 4);
        // npos compares above any found index. For "<!-- a --!> b", only "--!>" is found, so the
        // comment ends after it.
        if (bang < plain) {
            return bang + 4;
        }
        return plain == std::string_view::npos ? html.size() : plain + 3;
    }
    // A doctype or processing instruction ends at the first '>'; when there is none, it runs to
    // the end.
    const auto end = html.find('>', at);
    return end == std::string_view::npos ? html.size() : end + 1;
}

std::size_t past_element(std::string_view html, std::size_t from, std::string_view name) {
    // Only tags with the same name change depth; any other tag is skipped whole. For
    // "<div><div></div></div>" read from after the first tag, depth goes 2, 1, 0.
    int depth = 1;
    std::size_t i = from;
    while (i < html.size()) {
        const auto open = html.find('<', i);
        if (open == std::string_view::npos) {
            break;
        }
        const auto tag = read_markup_tag(html, open);
        // A '<' that starts no tag moves the scan on by one character only.
        i = tag ? tag->end : open + 1;
        if (tag && tag->name == name) {
            depth += tag->closing ? -1 : 1;
            if (depth == 0) {
                return i;
            }
        }
    }
    return html.size();
}

std::size_t decode_reference(std::string_view text, std::size_t at, std::string &out) {
    const auto semicolon = text.find(';', at);
    // The ';' must come within 12 bytes of the '&'. In "AT&T; ok" the name "T" is neither numeric
    // nor known, so a literal '&' is written.
    if (semicolon == std::string_view::npos || semicolon - at > 12) {
        out += '&';
        return at + 1;
    }
    const auto name = text.substr(at + 1, semicolon - at - 1);
    if (const auto code_point = numeric_reference(name)) {
        // A numeric no-break space (160) becomes a plain blank, the same way the named one does.
        append_utf8(out, *code_point == 0xA0 ? U' ' : static_cast<char32_t>(*code_point));
        return semicolon + 1;
    }
    if (const auto replacement = named_reference(name)) {
        out += *replacement;
        return semicolon + 1;
    }
    out += '&';
    return at + 1;
}

std::string decode_references(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            // Decoded output is never scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
            i = decode_reference(text, i, out);
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace vantlock::api::vlmail
