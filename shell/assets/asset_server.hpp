#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::assets {

struct AssetResponse {
    int status; // 200 or 404 (500 only if a compiled-in entry fails to decode)
    // Always includes Content-Type (with charset for text); the Content-Security-Policy on HTML pages.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // decompressed bytes
};

// `path` is the URI path ("/", "/index.html", "/assets/x.js"); "/" means "/index.html". The caller strips the
// query and fragment; nothing else is stripped or decoded here.
AssetResponse serve(std::string_view path);

// The policy sent with every HTML page, including the hash sources of the inline scripts and styles.
std::string_view content_security_policy();

} // namespace vantlock::assets
