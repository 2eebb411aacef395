#pragma once

#include "http/http_types.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantlock::api {

// Browser mode: the built front-end served from the file system at "/", so a browser pointed at the API
// port gets the interface same-origin. Only regular files inside the root are ever served.
class StaticFiles {
public:
    explicit StaticFiles(const std::filesystem::path &root); // empty or missing: browser mode off

    bool enabled() const { return !m_root.empty(); }
    const std::filesystem::path &root() const { return m_root; }

    // The answer for GET of the decoded path segments; nullopt when there is no such file.
    std::optional<Response> serve(const std::vector<std::string> &segments) const;

    // The segments as a relative path, or nullopt when one of them could step outside the root or name
    // something odd ("", ".", "..", a separator or a NUL inside a segment, a hidden file).
    static std::optional<std::filesystem::path> safe_relative_path(const std::vector<std::string> &segments);

private:
    std::filesystem::path m_root;
};

std::string content_type_for(const std::filesystem::path &file);

} // namespace vantlock::api
