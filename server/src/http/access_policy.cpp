/*
 * Implements the loopback Host check, the Origin allow list and the Content-Type classification
 * that the dispatcher applies before reading a body. Origins are matched lowercased against a list
 * built from the port plus the configured extras.
 */
#include "http/access_policy.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace vantlock::api {

AccessPolicy::AccessPolicy(std::uint16_t port, const std::vector<std::string> &extra_origins) : m_port(port) {
    const auto own_port = std::to_string(port);
    m_origins = {"app://localhost", "http://127.0.0.1:" + own_port, "http://localhost:" + own_port};
    for (const auto &origin : extra_origins) {
        m_origins.push_back(ascii_lower(origin));
    }
}

bool AccessPolicy::host_allowed(std::optional<std::string_view> host) const {
    if (!host) {
        return false;
    }
    auto value = trim(*host);
    std::string_view name = value;
    // Host "localhost:8080" splits into "localhost" and 8080, and a port that does not parse or
    // differs refuses the request.
    if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        name = value.substr(0, colon);
        const auto port = parse_unsigned(value.substr(colon + 1));
        if (!port || *port != m_port) {
            return false;
        }
    }
    // The address must match exactly, while localhost may be in any case.
    return name == "127.0.0.1" || iequals(name, "localhost");
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
    const auto wanted = ascii_lower(trim(origin));
    return std::ranges::find(m_origins, wanted) != m_origins.end();
}

ContentKind classify_content_type(std::optional<std::string_view> content_type) {
    if (!content_type || trim(*content_type).empty()) {
        return ContentKind::None;
    }
    const auto value = ascii_lower(trim(*content_type));
    const auto semicolon = value.find(';');
    const auto media = std::string(trim(std::string_view(value).substr(0, semicolon)));
    if (media == "application/json") {
        return ContentKind::Json;
    }
    // multipart/form-data without a boundary parameter falls through to Other.
    if (media == "multipart/form-data" && value.find("boundary=") != std::string::npos) {
        return ContentKind::Multipart;
    }
    return ContentKind::Other;
}

} // namespace vantlock::api
