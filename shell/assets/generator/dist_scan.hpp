#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::assetgen {

struct DistFile {
    std::string key; // "/assets/main-abc123.js"
    std::filesystem::path path;
};

struct DistListing {
    std::vector<DistFile> files; // sorted by key; the hash list is not among them
    std::filesystem::path csp_hashes;
    std::vector<std::filesystem::path> folders; // the root and every folder below it
};

// The file the web build writes beside the assets; read by the generator, never served.
inline constexpr std::string_view k_csp_hashes_name = "csp-hashes.json";

// Why `segment` (one file or folder name) cannot stand unencoded in a URI path, or nothing when it can.
std::optional<std::string> uri_segment_problem(std::string_view segment);

// Walks the built front-end. Throws GeneratorError for a name that cannot be a URI path, for anything that
// is neither a regular file nor a folder, and when the hash list is missing.
DistListing scan_dist(const std::filesystem::path &root);

} // namespace vantlock::assetgen
