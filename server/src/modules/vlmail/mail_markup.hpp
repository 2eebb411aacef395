#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api::vlmail {

// One tag of mail HTML as written: "<name attr=value ...>" or "</name>".
struct MarkupTag {
    std::string name; // lower case
    bool closing = false;
    bool self_closing = false; // written "<name ... />"
    bool complete = false;     // closed by its '>'; otherwise it runs to the end of the input
    std::vector<std::pair<std::string, std::string>> attributes; // names lower case, values as written
    std::size_t end = 0;                                         // index just past the tag
};

// The tag that starts at html[at] == '<', or nullopt when that '<' is plain text (as a browser reads it: a tag
// name starts with a letter, so "<3" and "< b" are text). An unterminated tag runs to the end of the input.
std::optional<MarkupTag> read_markup_tag(std::string_view html, std::size_t at);

// Whether html[at] == '<' opens a comment, a doctype or a processing instruction, and the index after it.
bool starts_declaration(std::string_view html, std::size_t at);
std::size_t past_declaration(std::string_view html, std::size_t at);

// The index after the element named `name` whose opening tag ends at `from`, nested ones included; the end of
// the input when it is never closed.
std::size_t past_element(std::string_view html, std::size_t from, std::string_view name);

// Decodes the character reference at text[at] == '&' into `out`; returns the index after it, or at + 1 with
// a literal '&' when it is not one. A no-break space becomes a plain blank.
std::size_t decode_reference(std::string_view text, std::size_t at, std::string &out);

// `text` with every character reference decoded.
std::string decode_references(std::string_view text);

} // namespace vantlock::api::vlmail
