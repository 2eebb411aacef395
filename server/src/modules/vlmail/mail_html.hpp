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

} // namespace vantlock::api::vlmail
