#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {

// Who may talk to the server. It listens on loopback only, yet a web page in any browser on the machine can
// still send it requests: the Host check stops DNS rebinding, the origin list stops other pages.
class AccessPolicy {
public:
    AccessPolicy(std::uint16_t port, const std::vector<std::string> &extra_origins);

    // Host "127.0.0.1" or "localhost", with no port or with the server's own.
    bool host_allowed(std::optional<std::string_view> host) const;
    // The desktop window, the server's own origin and the configured extra origins (the dev server).
    bool origin_allowed(std::string_view origin) const;
    const std::vector<std::string> &origins() const { return m_origins; }

private:
    std::uint16_t m_port;
    std::vector<std::string> m_origins;
};

enum class ContentKind { None, Json, Multipart, Other };

// The media type of a Content-Type value, parameters ignored: application/json (any charset) or
// multipart/form-data with a boundary.
ContentKind classify_content_type(std::optional<std::string_view> content_type);

} // namespace vantlock::api
