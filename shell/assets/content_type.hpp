#pragma once

#include <string_view>

namespace vantlock::assets {

// The Content-Type for an asset key, chosen by its extension (case-insensitive); text types carry
// "; charset=utf-8" and unknown extensions are "application/octet-stream".
std::string_view content_type_for(std::string_view key) noexcept;

// True for the types the page is rendered from, which are the responses that carry the policy.
bool is_html_type(std::string_view content_type) noexcept;

} // namespace vantlock::assets
