#include "inline_sources.hpp"

#include <cstddef>

namespace vantlock::assetgen {

namespace {

constexpr std::size_t k_npos = std::string_view::npos;

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view lower) {
    if (text.size() - at < lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (ascii_lower(text[at + i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// The browser's input stream turns CR LF and lone CR into LF before any hash is taken.
std::string normalise_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

struct StartTag {
    std::string name; // lower case
    bool has_src = false;
    std::size_t end = k_npos; // just past '>', or npos when the document ends inside the tag
};

bool ends_name(char c) {
    return is_html_space(c) || c == '/' || c == '>';
}

std::size_t skip_spaces(std::string_view html, std::size_t i) {
    while (i < html.size() && is_html_space(html[i])) {
        ++i;
    }
    return i;
}

// Reads a name that starts at `i` (a first '=' belongs to it) and stops before a space, '/', '>' or '='.
std::string read_lower_name(std::string_view html, std::size_t &i) {
    std::string name(1, ascii_lower(html[i]));
    for (++i; i < html.size() && !ends_name(html[i]) && html[i] != '='; ++i) {
        name += ascii_lower(html[i]);
    }
    return name;
}

// `i` is just past an attribute name. Returns where the next attribute may start, or npos when the
// document ends inside a quoted value.
std::size_t skip_attribute_value(std::string_view html, std::size_t i) {
    std::size_t j = skip_spaces(html, i);
    if (j >= html.size() || html[j] != '=') {
        return j;
    }
    j = skip_spaces(html, j + 1);
    if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
        const std::size_t close = html.find(html[j], j + 1);
        return close == k_npos ? k_npos : close + 1;
    }
    while (j < html.size() && !is_html_space(html[j]) && html[j] != '>') {
        ++j;
    }
    return j;
}

// `at` points at the first letter of the tag name.
StartTag read_start_tag(std::string_view html, std::size_t at) {
    StartTag tag;
    std::size_t i = at;
    for (; i < html.size() && !ends_name(html[i]); ++i) {
        tag.name += ascii_lower(html[i]);
    }
    while (i < html.size()) {
        if (html[i] == '>') {
            tag.end = i + 1;
            break;
        }
        if (is_html_space(html[i]) || html[i] == '/') {
            ++i;
            continue;
        }
        if (read_lower_name(html, i) == "src") {
            tag.has_src = true;
        }
        i = skip_attribute_value(html, i);
        if (i == k_npos) {
            break;
        }
    }
    return tag;
}

// Where the raw text of a `name` element ends: the start of "</name" followed by a space, '/' or '>'.
std::size_t find_raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
    std::size_t i = from;
    while ((i = html.find("</", i)) != k_npos) {
        const std::size_t after = i + 2 + name.size();
        if (starts_with_ignoring_case(html, i + 2, name) &&
            (after >= html.size() || is_html_space(html[after]) || html[after] == '/' || html[after] == '>')) {
            return i;
        }
        i += 2;
    }
    return html.size();
}

// Elements whose content the parser does not read as markup; the page runs with scripting on, so that
// includes <noscript>.
bool is_raw_text_element(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
           name == "iframe" || name == "noembed" || name == "noframes" || name == "noscript";
}

} // namespace

std::vector<InlineSource> find_inline_sources(std::string_view html) {
    std::vector<InlineSource> found;
    std::size_t i = 0;
    while ((i = html.find('<', i)) != k_npos) {
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", i + 4);
            if (close == k_npos) {
                break;
            }
            i = close + 3;
            continue;
        }
        if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?' || html[i + 1] == '/')) {
            const std::size_t close = html.find('>', i + 1);
            if (close == k_npos) {
                break;
            }
            i = close + 1;
            continue;
        }
        if (i + 1 >= html.size() || !is_ascii_alpha(html[i + 1])) {
            ++i;
            continue;
        }
        const StartTag tag = read_start_tag(html, i + 1);
        if (tag.end == k_npos) {
            break;
        }
        i = tag.end;
        if (!is_raw_text_element(tag.name)) {
            continue;
        }
        const std::size_t text_end = find_raw_text_end(html, tag.end, tag.name);
        const std::string_view text = html.substr(tag.end, text_end - tag.end);
        if (tag.name == "script" && !tag.has_src && !text.empty()) {
            found.push_back(InlineSource{InlineKind::Script, normalise_newlines(text)});
        } else if (tag.name == "style") {
            found.push_back(InlineSource{InlineKind::Style, normalise_newlines(text)});
        }
        i = text_end;
    }
    return found;
}

} // namespace vantlock::assetgen
