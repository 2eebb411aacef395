#include "modules/vlmail/mail_html.hpp"

#include "common/text.hpp"
#include "modules/vlmail/mail_markup.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace vantlock::api::vlmail {

namespace {

constexpr std::array<std::string_view, 26> kKeptTags{
    "a",  "b",  "blockquote", "br",  "code", "div",   "em",   "h1",     "h2",     "h3",  "h4",  "hr", "i",
    "li", "ol", "p",          "pre", "s",    "small", "span", "strike", "strong", "sub", "sup", "u",  "ul"};

// Their content is code, metadata or controls, never text the writer meant to keep.
constexpr std::array<std::string_view, 29> kDroppedTags{
    "applet", "audio",  "base",   "button", "canvas", "embed",    "form",     "frame",  "frameset", "head",
    "iframe", "img",    "input",  "link",   "math",   "meta",     "noscript", "object", "option",   "picture",
    "script", "select", "source", "style",  "svg",    "template", "textarea", "title",  "video"};

// Elements without content: nothing to skip after them.
constexpr std::array<std::string_view, 8> kVoidTags{"br", "hr", "img", "input", "link", "meta", "base", "source"};

// Tag names that make a text markup; kept in step with the front-end's list.
constexpr std::array<std::string_view, 46> kHtmlTagNames{
    "a",    "b",   "blockquote", "body",  "br",   "center", "code",  "div",  "em",     "font",   "h1",    "h2",
    "h3",   "h4",  "h5",         "h6",    "head", "hr",     "html",  "i",    "iframe", "img",    "li",    "link",
    "meta", "ol",  "p",          "pre",   "s",    "script", "small", "span", "strike", "strong", "style", "sub",
    "sup",  "svg", "table",      "tbody", "td",   "th",     "thead", "tr",   "u",      "ul"};

// Elements after which a browser reads what follows differently (as raw text, or not at all): never prose.
constexpr std::array<std::string_view, 4> kRawTextTags{"noembed", "noframes", "plaintext", "xmp"};

// Elements written as "<svg/>" are whole: a browser closes these foreign ones there.
constexpr std::array<std::string_view, 2> kForeignTags{"math", "svg"};

template <std::size_t N> bool listed(const std::array<std::string_view, N> &names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string escaped_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A link address worth keeping, decoded; empty when it is anything but a web, mail or phone address.
std::string safe_link(std::string_view written) {
    const auto address = decode_references(written);
    // Browsers ignore control characters and blanks inside a scheme ("java\tscript:").
    std::string squeezed;
    for (const char c : address) {
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) {
            squeezed += c;
        }
    }
    const auto lower = ascii_lower(squeezed);
    for (const std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
        if (lower.starts_with(scheme)) {
            return std::string(trim(address));
        }
    }
    return {};
}

// Builds the safe form: only listed elements, only safe attributes, every element it opens closed.
class SafeHtml {
public:
    void text(std::string_view text) {
        for (const char c : text) {
            // References stay as written; nothing in the text can start markup.
            m_out += c == '>' ? std::string_view("&gt;") : std::string_view(&c, 1);
        }
    }
    void lone_angle() { m_out += "&lt;"; }
    void loose_text(std::string_view text) {
        for (const char c : text) {
            m_out += c == '<'   ? std::string_view("&lt;")
                     : c == '>' ? std::string_view("&gt;")
                                : std::string_view(&c, 1);
        }
    }

    void open(const MarkupTag &tag) {
        m_out += "<" + tag.name;
        if (tag.name == "a") {
            m_out += link_attributes(tag);
        }
        m_out += ">";
        if (!listed(kVoidTags, tag.name)) {
            m_open.push_back(tag.name);
        }
    }

    // Closes the element and whatever opened inside it since; a tag that closes nothing open is dropped.
    void close(const std::string &name) {
        const auto found = std::find(m_open.rbegin(), m_open.rend(), name);
        if (found == m_open.rend()) {
            return;
        }
        const auto keep = static_cast<std::size_t>(std::distance(found, m_open.rend()) - 1);
        while (m_open.size() > keep) {
            m_out += "</" + m_open.back() + ">";
            m_open.pop_back();
        }
    }

    std::string finish() {
        while (!m_open.empty()) {
            m_out += "</" + m_open.back() + ">";
            m_open.pop_back();
        }
        return std::move(m_out);
    }

private:
    // href (web, mail and phone addresses only) and title; a browser takes the first of repeated attributes,
    // and so does this.
    static std::string link_attributes(const MarkupTag &tag) {
        std::string out;
        bool has_href = false;
        bool has_title = false;
        for (const auto &[name, value] : tag.attributes) {
            if (name == "href" && !std::exchange(has_href, true)) {
                if (const auto link = safe_link(value); !link.empty()) {
                    out += " href=\"" + escaped_text(link) + "\"";
                }
            } else if (name == "title" && !std::exchange(has_title, true)) {
                out += " title=\"" + escaped_text(decode_references(value)) + "\"";
            }
        }
        return out;
    }

    std::string m_out;
    std::vector<std::string> m_open; // innermost last
};

bool html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool known_element(std::string_view name) {
    return listed(kHtmlTagNames, name) || listed(kKeptTags, name) || listed(kDroppedTags, name) ||
           listed(kRawTextTags, name);
}

// Whether the '<' at text[at] starts markup as a browser reads it. Not markup: a '<' before a blank, digit or
// symbol ("a < b", "<3"), and a bare unknown name such as "<EMEA>" or "</EMEA>", which has no attributes that
// could run and hides no text, as well as a bare name cut off by the end of the text ("x<y"), which a browser
// never makes an element of. Anything else that a browser reads as a tag, a comment or a declaration is.
bool starts_markup(std::string_view text, std::size_t at) {
    auto i = at + 1;
    if (i >= text.size()) {
        return false;
    }
    if (text[i] == '!' || text[i] == '?') {
        return true;
    }
    if (text[i] == '/') {
        ++i;
        if (i >= text.size()) {
            return false;
        }
        if (!ascii_letter(text[i])) {
            return text[i] != '>'; // "</>" is dropped, "</3 ...>" is a comment
        }
    } else if (!ascii_letter(text[i])) {
        return false;
    }
    const auto name_start = i;
    while (i < text.size() && (ascii_letter(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '-')) {
        ++i;
    }
    const auto name = ascii_lower(text.substr(name_start, i - name_start));
    while (i < text.size() && html_space(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    return text[i] != '>' || known_element(name);
}

bool holds_markup(std::string_view text) {
    for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (starts_markup(text, at)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool contains_html_tag(std::string_view text) {
    for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const auto tag = read_markup_tag(text, at);
        // A real tag is closed by '>' and names an element HTML knows.
        if (tag && tag->end <= text.size() && text[tag->end - 1] == '>' && listed(kHtmlTagNames, tag->name)) {
            return true;
        }
    }
    return false;
}

std::string sanitize_mail_html(std::string_view html) {
    SafeHtml out;
    std::size_t i = 0;
    while (i < html.size()) {
        const auto lt = html.find('<', i);
        out.text(html.substr(i, (lt == std::string_view::npos ? html.size() : lt) - i));
        if (lt == std::string_view::npos) {
            break;
        }
        if (starts_declaration(html, lt)) {
            i = past_declaration(html, lt);
            continue;
        }
        const auto tag = read_markup_tag(html, lt);
        if (!tag) {
            out.lone_angle();
            i = lt + 1;
            continue;
        }
        if (!tag->complete) {
            // A tag cut off by the end of the text runs over all that follows: a browser would show none of it,
            // but it is the writer's text ("x<y and z"), so it is kept as text.
            out.loose_text(html.substr(lt));
            break;
        }
        i = tag->end;
        if (listed(kDroppedTags, tag->name)) {
            // Dropped with everything inside it.
            const bool whole =
                tag->closing || listed(kVoidTags, tag->name) || (tag->self_closing && listed(kForeignTags, tag->name));
            i = whole ? i : past_element(html, i, tag->name);
        } else if (!listed(kKeptTags, tag->name)) {
            continue; // an unknown wrapper gives up its markup and keeps its text
        } else if (tag->closing) {
            out.close(tag->name);
        } else {
            out.open(*tag);
        }
    }
    return out.finish();
}

std::string safe_stored_text(std::string_view text) {
    if (!holds_markup(text)) {
        return std::string(text);
    }
    auto safe = sanitize_mail_html(text);
    // Readers take a text without a tag for plain text and escape it; kept bare, the references the sanitiser
    // leaves ("&lt;", "&amp;") would show as written.
    if (!contains_html_tag(safe) && safe.find('&') != std::string::npos) {
        return "<div>" + safe + "</div>";
    }
    return safe;
}

} // namespace vantlock::api::vlmail
