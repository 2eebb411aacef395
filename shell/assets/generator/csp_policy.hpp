#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::assetgen {

// "'sha256-<base64>'": the CSP source that allows an inline element with exactly this content.
std::string sha256_source(std::string_view content);

// The main window's policy: fixed directives in a fixed order, with the hash sources appended to
// script-src and style-src.
std::string build_policy(const std::vector<std::string> &script_sources, const std::vector<std::string> &style_sources);

// One inline element found in an HTML asset.
struct FoundSource {
    std::string source; // "'sha256-...'"
    std::string key;    // the HTML asset it was found in
};

struct FoundSources {
    std::vector<FoundSource> scripts;
    std::vector<FoundSource> styles;
};

// Compares what the generator found with the list the web build wrote, and throws GeneratorError naming
// every hash that is on one side only.
void check_declared_hashes(const FoundSources &found, const std::filesystem::path &csp_hashes_file);

} // namespace vantlock::assetgen
