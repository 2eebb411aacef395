/*
 * Chooses a response Content-Type from the extension of an asset key's last path segment, falling
 * back to application/octet-stream. It also tells which types are HTML, so the caller can attach
 * the security policy to those responses only.
 */
#include "content_type.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace vantlock::assets {

namespace {

constexpr std::string_view k_html_type = "text/html; charset=utf-8";
constexpr std::string_view k_octet_stream = "application/octet-stream";

// The extensions are stored in lowercase because equals_ignoring_ascii_case folds only its first
// argument. The lookup is a linear scan, and the first match wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> k_types{{
    {"html", k_html_type},
    {"htm", k_html_type},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"map", "application/json; charset=utf-8"},
    {"svg", "image/svg+xml; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

// Only ASCII A to Z in `a` are folded. `lower` is compared as it is, so it must already be
// lowercase, and non-ASCII bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept {
    if (a.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view content_type_for(std::string_view key) noexcept {
    // Only the last segment is searched, so a dot in a directory name does not count:
    // "/v1.2/readme" gives octet-stream.
    const std::size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) {
        return k_octet_stream;
    }
    // For "/assets/Main.Min.JS" the extension is "JS", which matches "js". A trailing dot leaves
    // an empty extension, which matches nothing.
    const std::string_view extension = name.substr(dot + 1);
    for (const auto &[known, type] : k_types) {
        if (equals_ignoring_ascii_case(extension, known)) {
            return type;
        }
    }
    return k_octet_stream;
}

// This is an exact string match against the one HTML constant, so it is true only for values
// content_type_for returned for html or htm.
bool is_html_type(std::string_view content_type) noexcept {
    return content_type == k_html_type;
}

} // namespace vantlock::assets
