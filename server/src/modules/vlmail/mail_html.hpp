#pragma once

#include <string>
#include <string_view>

namespace vantlock::api::vlmail {

// Whether the text holds a real HTML tag and is therefore markup; "Sales <EMEA>" is prose with angle
// brackets. The front-end applies the same rule when it shows a stored text.
bool contains_html_tag(std::string_view text);

// Mail HTML rebuilt from an allow-list: text formatting, lists, quotes and links survive; scripts, styles,
// frames, forms, images, event handlers and every other attribute do not, and links keep only http(s),
// mailto and tel addresses. The result is balanced: every tag it opens it closes. Stored mail HTML goes
// into other people's mail and into the application's own page, which can reach the desktop shell.
std::string sanitize_mail_html(std::string_view html);

// The form in which a rich text users write (a signature, a template, a note) is stored, whatever it holds.
// Text without markup stays exactly as typed: "Sales <EMEA>" is prose, and readers escape it. Text with any
// markup (a known element, a tag with attributes, a comment or a declaration) is rebuilt by
// sanitize_mail_html, and comes out as text that contains_html_tag reads as markup whenever it needs to be.
// Storing the result again changes nothing.
std::string safe_stored_text(std::string_view text);

} // namespace vantlock::api::vlmail
