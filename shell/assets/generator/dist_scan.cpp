/*
 * Walks a built front-end folder and produces a listing of servable files keyed by URI path, every
 * folder seen, and the location of the CSP hash list. Each entry's relative path is checked
 * segment by segment with uri_segment_problem, so every key is a path a request can carry
 * unencoded. Symlinked folders, special files and a missing hash list abort with GeneratorError.
 * The listing is sorted before it is returned, so the same tree always gives the same order.
 */
#include "dist_scan.hpp"

#include "generator_error.hpp"
#include "text_escape.hpp"

#include <algorithm>
#include <system_error>

namespace vantlock::assetgen {

namespace {

// RFC 3986 pchar without the percent sign: names that would need percent-encoding are refused, so a key
// is exactly the path a request carries.
bool is_uri_path_char(unsigned char c) {
    // Only ASCII letters and digits pass here; a byte of 0x80 or above is not in k_allowed either,
    // so non-ASCII names are refused.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view k_allowed = "-._~!$&'()*+,;=:@";
    return k_allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string describe_byte(unsigned char c) {
    // Space (0x20) and DEL are left out so a quoted character is always visible; a space is shown
    // as "byte 0x20".
    if (c > 0x20 && c < 0x7f) {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    return "byte 0x" + hex_byte(c);
}

// File names are bytes; keep messages printable whatever they hold.
std::string printable_name(std::string_view name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Unlike describe_byte, a space stays literal here; a newline byte becomes "\x0A".
        out += (c >= 0x20 && c < 0x7f) ? std::string(1, ch) : "\\x" + hex_byte(c);
    }
    return out;
}

} // namespace

std::optional<std::string> uri_segment_problem(std::string_view segment) {
    // A URI path resolves "." and ".." away, and an empty segment would put "//" into a key.
    if (segment.empty() || segment == "." || segment == "..") {
        return "the name \"" + std::string(segment) + "\" cannot be a path segment";
    }
    for (const char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_uri_path_char(c)) {
            return "the name contains " + describe_byte(c) + ", which a URI path cannot hold unencoded";
        }
    }
    return std::nullopt;
}

DistListing scan_dist(const std::filesystem::path &root) {
    namespace fs = std::filesystem;
    DistListing listing;
    // The root counts as a folder so the depfile built from this listing names it as well.
    listing.folders.push_back(root);

    std::error_code error;
    // The error_code overloads turn read failures into GeneratorError rather than
    // filesystem_error.
    fs::recursive_directory_iterator it(root, error);
    if (error) {
        throw GeneratorError("cannot read " + root.string() + ": " + error.message());
    }
    // increment(error) reports a failure through `error`, which is checked at the top of the next
    // pass; the default-constructed iterator is the end marker.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            throw GeneratorError("cannot read " + root.string() + ": " + error.message());
        }
        const fs::directory_entry &entry = *it;
        const fs::path relative = entry.path().lexically_relative(root);
        const std::string shown = printable_name(relative.generic_string());

        // Every segment is checked, so one rule covers both the folder names and the file name.
        for (const fs::path &part : relative) {
            if (auto problem = uri_segment_problem(part.native())) {
                throw GeneratorError("cannot serve \"" + shown + "\" from " + root.string() + ": " + *problem);
            }
        }

        if (entry.is_directory()) {
            // By default the iterator does not descend into symlinked folders, so their contents
            // would go missing without any error.
            if (entry.is_symlink()) {
                throw GeneratorError("cannot serve \"" + shown + "\" from " + root.string() +
                                     ": it links to a folder, and linked folders are not followed");
            }
            listing.folders.push_back(entry.path());
            continue;
        }
        if (!entry.is_regular_file()) {
            throw GeneratorError("cannot serve \"" + shown + "\" from " + root.string() +
                                 ": it is neither a regular file nor a folder");
        }
        // Only the list at the root is taken; a file of the same name in a subfolder is served
        // like any other asset.
        if (relative == fs::path(k_csp_hashes_name)) {
            listing.csp_hashes = entry.path();
            continue;
        }
        // The key is the slash-separated relative path with a leading '/': assets/main.js gives
        // "/assets/main.js".
        listing.files.push_back(DistFile{"/" + relative.generic_string(), entry.path()});
    }

    if (listing.csp_hashes.empty()) {
        throw GeneratorError(std::string(k_csp_hashes_name) + " is missing from " + root.string() +
                             ": the web build writes it; rebuild the front-end");
    }
    // Sorting makes the file order, and with it the table and the depfile, independent of
    // directory enumeration order.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const DistFile &a, const DistFile &b) { return a.key < b.key; });
    std::sort(listing.folders.begin(), listing.folders.end());
    return listing;
}

} // namespace vantlock::assetgen
