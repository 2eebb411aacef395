#include "modules/vlmail/sent_mail_text.hpp"

#include "common/text.hpp"
#include "modules/vlmail/mail_markup.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantlock::api::vlmail {

namespace {

bool mail_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_block_tag(std::string_view name) {
    static constexpr std::array<std::string_view, 22> kBlocks{
        "p",  "div", "br", "li", "ul",  "ol",      "tr",      "table",  "h1",     "h2",      "h3",
        "h4", "h5",  "h6", "hr", "pre", "section", "article", "header", "footer", "address", "dd"};
    return std::ranges::find(kBlocks, name) != kBlocks.end();
}

bool is_hidden_element(std::string_view name) {
    return name == "head" || name == "style" || name == "script" || name == "title" || name == "blockquote" ||
           name == "template";
}

// Ends the output with `breaks` line breaks at least (none at the very start).
void end_line(std::string &out, int breaks) {
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    if (out.empty()) {
        return;
    }
    int present = 0;
    for (auto it = out.rbegin(); it != out.rend() && *it == '\n' && present < breaks; ++it) {
        ++present;
    }
    out.append(static_cast<std::size_t>(breaks - present), '\n');
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && iequals(text.substr(text.size() - suffix.size()), suffix);
}

bool rule_line(std::string_view line) {
    if (line.size() < 3) {
        return false;
    }
    return std::ranges::all_of(line, [](char c) { return c == '-' || c == '_' || c == '=' || c == '*' || c == ' '; });
}

// Whether lines[at] opens the quoted part of a reply or a forward.
bool opens_quote(const std::vector<std::string_view> &lines, std::size_t at) {
    const auto line = trim(lines[at]);
    if (line.find("Original Message") != std::string_view::npos && line.starts_with("--")) {
        return true;
    }
    if (starts_with_ci(line, "---------- Forwarded message") || starts_with_ci(line, "Begin forwarded message")) {
        return true;
    }
    // "On Tue, 3 May 2026 at 10:02, Ana <ana@example.com> wrote:", which mail programs also wrap over two lines.
    if (starts_with_ci(line, "On ")) {
        if (ends_with_ci(line, "wrote:")) {
            return true;
        }
        if (at + 1 < lines.size() && ends_with_ci(trim(lines[at + 1]), "wrote:")) {
            return true;
        }
    }
    // Outlook's header block of the message replied to: "From:" followed closely by "Sent:" or "Date:".
    if (starts_with_ci(line, "From:")) {
        for (std::size_t next = at + 1; next < lines.size() && next <= at + 4; ++next) {
            const auto follower = trim(lines[next]);
            if (starts_with_ci(follower, "Sent:") || starts_with_ci(follower, "Date:")) {
                return true;
            }
        }
    }
    return false;
}

// Byte offset of the code point after the first `count` code points.
std::size_t offset_after(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) {
                return i;
            }
            ++seen;
        }
    }
    return text.size();
}

// What a tag means in the text: <br> breaks the line, a paragraph stands apart from its neighbours, and
// other blocks (a <div> per line, as mail editors write) only start a new line.
void apply_tag(const MarkupTag &tag, std::string &out) {
    if (tag.name == "br") {
        out += '\n';
    } else if (tag.name == "p") {
        end_line(out, 2);
    } else if (is_block_tag(tag.name)) {
        end_line(out, 1);
    }
}

// Source line breaks and indentation are not what the reader sees: runs of white space are one blank.
void append_text_char(char c, std::string &out) {
    if (!mail_space(c)) {
        out += c;
    } else if (!out.empty() && out.back() != ' ' && out.back() != '\n') {
        out += ' ';
    }
}

// The line structure tidied: no blanks around line breaks, at most one empty line in a row.
std::string tidy_lines(std::string_view text) {
    std::string tidy;
    bool gap = false;
    for (const auto line : split_lines(text)) {
        const auto kept = trim(line);
        if (kept.empty()) {
            gap = !tidy.empty();
            continue;
        }
        if (!tidy.empty()) {
            tidy += gap ? "\n\n" : "\n";
        }
        gap = false;
        tidy += kept;
    }
    return tidy;
}

} // namespace

std::string html_to_text(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '&') {
            i = decode_reference(html, i, out);
            continue;
        }
        if (c != '<') {
            append_text_char(c, out);
            ++i;
            continue;
        }
        if (starts_declaration(html, i)) {
            i = past_declaration(html, i);
            continue;
        }
        const auto tag = read_markup_tag(html, i);
        if (!tag) {
            out += '<';
            ++i;
            continue;
        }
        i = tag->closing || !is_hidden_element(tag->name) ? tag->end : past_element(html, tag->end, tag->name);
        apply_tag(*tag, out);
    }
    return tidy_lines(out);
}

std::string own_words(std::string_view text) {
    const auto lines = split_lines(text);
    std::string out;
    bool blank_pending = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const auto raw = lines[at];
        const auto line = trim(raw);
        if (raw == "-- " || line == "--" || opens_quote(lines, at)) {
            break;
        }
        if (line.starts_with('>') || rule_line(line)) {
            continue;
        }
        if (line.empty()) {
            blank_pending = !out.empty();
            continue;
        }
        if (!out.empty()) {
            out += blank_pending ? "\n\n" : "\n";
        }
        blank_pending = false;
        // Keep the writer's own indentation out: trailing blanks only, the start as typed.
        auto kept = raw;
        while (!kept.empty() && mail_space(kept.back())) {
            kept.remove_suffix(1);
        }
        out += kept;
    }
    return out;
}

std::size_t word_count(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (const char c : text) {
        if (mail_space(c)) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
        }
    }
    return words;
}

std::string clip_text(std::string_view text, std::size_t max_chars) {
    if (utf8_length(text) <= max_chars) {
        return std::string(text);
    }
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\n\n", start);
        const auto paragraph = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto candidate = kept.empty() ? std::string(paragraph) : kept + "\n\n" + std::string(paragraph);
        if (utf8_length(candidate) > max_chars) {
            break;
        }
        kept = candidate;
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 2;
    }
    if (!kept.empty()) {
        return kept;
    }
    // One paragraph longer than the whole allowance: cut it at the last blank that fits, leaving room for "…".
    auto head = text.substr(0, offset_after(text, max_chars - 1));
    if (const auto blank = head.find_last_of(" \n"); blank != std::string_view::npos && blank > head.size() / 2) {
        head = head.substr(0, blank);
    }
    return std::string(trim(head)) + "\u2026";
}

} // namespace vantlock::api::vlmail
