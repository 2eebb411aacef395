#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantlock::api::vlmail {

// The text a reader sees in an HTML mail body: tags dropped, block ends and <br> as line breaks, character
// references decoded. Quoted material (<blockquote>) and what is never shown (<head>, <style>, <script>) are
// left out.
std::string html_to_text(std::string_view html);

// What the sender wrote themselves in a plain-text body: everything before a quoted reply's header ("On ...
// wrote:", "-----Original Message-----", a forwarded message, an Outlook "From:/Sent:" block) or the
// signature delimiter "-- ", without ">" quoted lines and lines made only of rule characters (a line of
// "---" would split the example where the examples are joined), with blank runs collapsed.
std::string own_words(std::string_view text);

// Words of the text, split on white space.
std::size_t word_count(std::string_view text);

// At most `max_chars` code points of `text`: whole paragraphs while they fit, else the first one cut at a word
// boundary and ended with "…".
std::string clip_text(std::string_view text, std::size_t max_chars);

} // namespace vantlock::api::vlmail
