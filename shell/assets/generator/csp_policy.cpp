/*
 * Builds the Content-Security-Policy string and checks inline-content hashes against
 * csp-hashes.json. sha256_source turns an inline script or style body into a quoted 'sha256-…'
 * source, and build_policy joins fixed directives with those sources. check_declared_hashes
 * requires the JSON's "script" and "style" string arrays to match the found hashes in both
 * directions, and fails with one GeneratorError that lists every mismatch.
 */
#include "csp_policy.hpp"

#include "generator_error.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace vantlock::assetgen {

namespace {

// Appends each source after a single space. An empty list returns the directive unchanged, such as
// "script-src 'self'".
std::string append_sources(std::string directive, const std::vector<std::string> &sources) {
    for (const std::string &source : sources) {
        directive += ' ';
        directive += source;
    }
    return directive;
}

// A missing field, a non-array or a non-string element throws. An empty array is accepted, and
// order and duplicates are kept as written.
std::vector<std::string> read_declared_list(const nlohmann::json &document, const char *field,
                                            const std::filesystem::path &file) {
    const auto it = document.find(field);
    if (it == document.end() || !it->is_array()) {
        throw GeneratorError(file.string() + " has no \"" + field + "\" list");
    }
    std::vector<std::string> sources;
    for (const nlohmann::json &item : *it) {
        if (!item.is_string()) {
            throw GeneratorError(file.string() + ": \"" + field + "\" holds something other than a string");
        }
        sources.push_back(item.get<std::string>());
    }
    return sources;
}

// Checks both ways: each found hash must be declared, and each declared hash must be found.
// Problems are collected rather than thrown, so one run reports them all, with one problem for
// each HTML file that holds an undeclared hash.
void compare_kind(const char *kind, const std::vector<FoundSource> &found, const std::vector<std::string> &declared,
                  std::vector<std::string> &problems) {
    for (const FoundSource &item : found) {
        if (std::find(declared.begin(), declared.end(), item.source) == declared.end()) {
            problems.push_back(std::string("the inline ") + kind + " in " + item.key + " has hash " + item.source +
                               ", which csp-hashes.json does not list under \"" + kind + "\"");
        }
    }
    for (const std::string &source : declared) {
        const bool present =
            std::any_of(found.begin(), found.end(), [&](const FoundSource &item) { return item.source == source; });
        if (!present) {
            problems.push_back(std::string("csp-hashes.json lists ") + kind + " hash " + source + ", which no inline " +
                               kind + " in the HTML assets has");
        }
    }
}

} // namespace

// Hashes the exact bytes, so any whitespace change alters the source. The 32-byte digest encodes
// to 44 padded base64 characters, and the buffer also fits the terminator the concatenation relies
// on.
std::string sha256_source(std::string_view content) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char *>(content.data()), content.size());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> encoded{};
    sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + encoded.data() + "'";
}

// Directives are joined with "; " in this fixed order. style-src keeps 'unsafe-inline' next to the
// hashes, while script-src allows only 'self' and the given hashes.
std::string build_policy(const std::vector<std::string> &script_sources,
                         const std::vector<std::string> &style_sources) {
    const std::vector<std::string> directives{
        "default-src 'self'",
        append_sources("connect-src 'self' ipc: http://ipc.localhost",
                       {"http://127.0.0.1:*", "ws://127.0.0.1:*", "http://localhost:*", "ws://localhost:*"}),
        append_sources("style-src 'self' 'unsafe-inline'", style_sources),
        append_sources("script-src 'self'", script_sources),
        "img-src 'self' data: blob: http://127.0.0.1:* http://localhost:*",
        "font-src 'self' data:",
        "frame-src 'self' blob:",
        "object-src 'none'",
        "worker-src 'self' blob:",
    };
    std::string policy;
    for (const std::string &directive : directives) {
        if (!policy.empty()) {
            policy += "; ";
        }
        policy += directive;
    }
    return policy;
}

// An unreadable file, invalid JSON or a non-object top level each throws before any comparison.
void check_declared_hashes(const FoundSources &found, const std::filesystem::path &csp_hashes_file) {
    std::ifstream in(csp_hashes_file, std::ios::binary);
    if (!in) {
        throw GeneratorError("cannot read " + csp_hashes_file.string());
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &e) {
        throw GeneratorError(csp_hashes_file.string() + " is not valid JSON: " + e.what());
    }
    if (!document.is_object()) {
        throw GeneratorError(csp_hashes_file.string() + " is not a JSON object");
    }
    const std::vector<std::string> declared_scripts = read_declared_list(document, "script", csp_hashes_file);
    const std::vector<std::string> declared_styles = read_declared_list(document, "style", csp_hashes_file);

    std::vector<std::string> problems;
    compare_kind("script", found.scripts, declared_scripts, problems);
    compare_kind("style", found.styles, declared_styles, problems);
    // Returns only when both kinds match as sets; otherwise each problem goes on its own indented
    // line.
    if (problems.empty()) {
        return;
    }
    std::string message = "the CSP hashes differ from " + csp_hashes_file.string() + ":";
    for (const std::string &problem : problems) {
        message += "\n  " + problem;
    }
    throw GeneratorError(message);
}

} // namespace vantlock::assetgen
