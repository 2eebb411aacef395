/*
 * Serves the built front-end from a root directory fixed at construction. The constructor resolves
 * the root with canonical and enables serving only when it is an existing directory. serve passes
 * the decoded segments through safe_relative_path, resolves the joined path with canonical, and
 * answers only when the result lies under the root and is a regular file, with its path, size,
 * content type and cache headers. content_type_for maps the file extension to a media type.
 */
#include "http/static_files.hpp"

#include "common/text.hpp"

#include <array>
#include <system_error>
#include <utility>

namespace vantlock::api {

namespace fs = std::filesystem;

namespace {

// Compares path components, not characters, so root "/srv/web" does not contain "/srv/webx/a".
// Every component of the root must match the candidate's in order; the candidate may go on. Both
// paths come from canonical, so no "." or ".." is left to trick the walk.
bool inside(const fs::path &root, const fs::path &candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *r != *c) {
            return false;
        }
    }
    return true;
}

} // namespace

StaticFiles::StaticFiles(const fs::path &root) {
    if (root.empty()) {
        return;
    }
    std::error_code error;
    // When the root is missing or cannot be resolved, m_root stays empty and enabled() reports
    // false.
    auto canonical = fs::canonical(root, error);
    if (!error && fs::is_directory(canonical, error)) {
        m_root = std::move(canonical);
    }
}

std::optional<fs::path> StaticFiles::safe_relative_path(const std::vector<std::string> &segments) {
    fs::path relative;
    for (const auto &segment : segments) {
        // The leading-dot test rejects ".", ".." and hidden names such as ".env" at once. The
        // explicit length 3 keeps the NUL in the set, where a plain literal would end before it.
        if (segment.empty() || segment.front() == '.' ||
            segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
            return std::nullopt;
        }
        relative /= segment;
    }
    return relative;
}

std::optional<Response> StaticFiles::serve(const std::vector<std::string> &segments) const {
    if (!enabled()) {
        return std::nullopt;
    }
    auto relative = safe_relative_path(segments);
    if (!relative) {
        return std::nullopt;
    }
    // No segments, a request for "/", gives an empty path, which is served as index.html.
    if (relative->empty()) {
        relative = "index.html";
    }
    std::error_code error;
    // Resolve symbolic links before the containment check: a link inside the root may point anywhere.
    const auto file = fs::canonical(m_root / *relative, error);
    if (error || !inside(m_root, file) || !fs::is_regular_file(file, error)) {
        return std::nullopt;
    }
    const auto size = fs::file_size(file, error);
    if (error) {
        return std::nullopt;
    }
    Response response;
    response.file = file;
    response.file_size = size;
    response.content_type = content_type_for(file);
    // Only files under the top-level "assets" folder may be cached for a year; everything else,
    // index.html included, must be revalidated on each use.
    const bool hashed_asset = !segments.empty() && segments.front() == "assets";
    response.headers.set("Cache-Control", hashed_asset ? "public, max-age=31536000, immutable" : "no-cache");
    response.headers.set("X-Content-Type-Options", "nosniff");
    return response;
}

std::string content_type_for(const fs::path &file) {
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array kTypes{
        Type{".html", "text/html; charset=utf-8"},
        Type{".js", "text/javascript; charset=utf-8"},
        Type{".mjs", "text/javascript; charset=utf-8"},
        Type{".css", "text/css; charset=utf-8"},
        Type{".json", "application/json"},
        Type{".map", "application/json"},
        Type{".svg", "image/svg+xml"},
        Type{".png", "image/png"},
        Type{".jpg", "image/jpeg"},
        Type{".jpeg", "image/jpeg"},
        Type{".gif", "image/gif"},
        Type{".webp", "image/webp"},
        Type{".ico", "image/x-icon"},
        Type{".woff", "font/woff"},
        Type{".woff2", "font/woff2"},
        Type{".txt", "text/plain; charset=utf-8"},
        Type{".csv", "text/csv; charset=utf-8"},
        Type{".pdf", "application/pdf"},
        Type{".wasm", "application/wasm"},
    };
    // Lowercased so ".PNG" matches ".png"; a file without an extension gives "" and falls through
    // to the octet-stream default.
    const auto extension = ascii_lower(file.extension().string());
    for (const auto &entry : kTypes) {
        if (entry.extension == extension) {
            return std::string(entry.type);
        }
    }
    return "application/octet-stream";
}

} // namespace vantlock::api
