/*
 * Runs one generation from start to end. It scans the dist folder, reads and Brotli-compresses
 * each file, and hashes the inline scripts and styles of HTML pages. Those hashes are checked
 * against the web build's declared list before the CSP and a perfect hash over the keys are built.
 * The blob, assembly and C++ sources are then written, followed by an optional depfile. Failures
 * inside generate surface as GeneratorError or filesystem_error, which generate_asset_table turns
 * into a GeneratorOutcome message after libsodium has been initialised.
 */
#include "generator.hpp"

#include "brotli_codec.hpp"
#include "content_type.hpp"
#include "csp_policy.hpp"
#include "dist_scan.hpp"
#include "generator_error.hpp"
#include "inline_sources.hpp"
#include "perfect_hash_builder.hpp"
#include "table_writer.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sodium.h>

namespace vantlock::assetgen {

namespace {

std::string read_whole_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw GeneratorError("cannot read " + path.string());
    }
    // Binary mode keeps the bytes unchanged; an empty file gives an empty string.
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // bad() catches a read error part-way through; reaching end of file is expected and is not an
    // error.
    if (in.bad()) {
        throw GeneratorError("cannot read " + path.string());
    }
    return content;
}

CompressionHint hint_for(std::string_view content_type) {
    // A charset parameter marks a text type: "text/css; charset=utf-8" gets Text, while a type
    // such as "image/png" gets Generic.
    if (content_type.find("charset=") != std::string_view::npos) {
        return CompressionHint::Text;
    }
    if (content_type.starts_with("font/")) {
        return CompressionHint::Font;
    }
    return CompressionHint::Generic;
}

// The policy lists each hash once, in the order the elements were first met.
std::vector<std::string> distinct_sources(const std::vector<FoundSource> &found) {
    std::vector<std::string> sources;
    for (const FoundSource &item : found) {
        // The linear search keeps first-seen order: sources a, b, a give [a, b].
        if (std::find(sources.begin(), sources.end(), item.source) == sources.end()) {
            sources.push_back(item.source);
        }
    }
    return sources;
}

std::string depfile_escape(const std::string &path) {
    std::string out;
    for (const char c : path) {
        if (c == ' ' || c == '#' || c == '\\') {
            out += '\\';
        } else if (c == '$') {
            out += '$';
        }
        out += c;
    }
    return out;
}

void check_name(const std::string &name) {
    // The name becomes file names and, through render_table, the blob's symbol, so it is held to
    // this narrow character set.
    const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!valid) {
        throw GeneratorError("the table name \"" + name + "\" must be lower-case letters, digits and '_'");
    }
}

void generate(const GeneratorOptions &options) {
    check_name(options.name);
    if (!std::filesystem::is_directory(options.dist)) {
        throw GeneratorError("web/dist is missing: run `make build` (or `npm run build` in web/) first (looked for " +
                             options.dist.string() + ")");
    }
    const DistListing listing = scan_dist(options.dist);
    // serve_from answers "/" with this key, so without it a request for the root would get a 404.
    const bool has_index = std::any_of(listing.files.begin(), listing.files.end(),
                                       [](const DistFile &file) { return file.key == "/index.html"; });
    if (!has_index) {
        throw GeneratorError(options.dist.string() + " has no index.html: the window would have no page to show");
    }

    FoundSources found;
    std::vector<CompressedAsset> assets;
    for (const DistFile &file : listing.files) {
        const std::string content = read_whole_file(file.path);
        const std::string_view type = assets::content_type_for(file.key);
        // Hashes are taken from the uncompressed content, which is what the browser parses.
        if (assets::is_html_type(type)) {
            for (const InlineSource &inline_source : find_inline_sources(content)) {
                auto &bucket = inline_source.kind == InlineKind::Script ? found.scripts : found.styles;
                bucket.push_back(FoundSource{sha256_source(inline_source.content), file.key});
            }
        }
        // original_size is kept so the server can size its decode buffer exactly.
        assets.push_back(CompressedAsset{file.key, brotli_compress(content, hint_for(type)), content.size()});
    }
    // This check runs before anything is written, so a mismatch leaves outputs from an earlier run
    // untouched.
    check_declared_hashes(found, listing.csp_hashes);
    const std::string policy = build_policy(distinct_sources(found.scripts), distinct_sources(found.styles));

    std::vector<std::string> keys;
    keys.reserve(assets.size());
    for (const CompressedAsset &asset : assets) {
        keys.push_back(asset.key);
    }
    // keys follow the order of assets, which is listing.files sorted by path, and key_in_slot
    // indexes into that same order.
    const PerfectHashLayout layout = build_perfect_hash(keys);

    std::error_code error;
    std::filesystem::create_directories(options.out_dir, error);
    if (error) {
        throw GeneratorError("cannot create " + options.out_dir.string() + ": " + error.message());
    }
    // blob_path goes to render_table for the assembler's .incbin; making it absolute keeps it from
    // depending on the assembler's working folder.
    const std::filesystem::path out_dir = std::filesystem::absolute(options.out_dir);
    const std::filesystem::path blob_path = out_dir / (options.name + ".bin");
    const TableSources sources = render_table(assets, layout, policy, options.name, blob_path);
    // The blob is written before the .S that includes it, and the .cpp, which is the depfile's
    // target, is written last.
    write_file_atomically(blob_path, sources.blob);
    write_file_atomically(out_dir / (options.name + ".S"), sources.asm_);
    write_file_atomically(out_dir / (options.name + ".cpp"), sources.cpp);

    if (!options.depfile.empty()) {
        // The .cpp is the target, and every folder, every file and the hash list are
        // prerequisites, so a change to any of them reruns the generator.
        std::string depfile = depfile_escape((out_dir / (options.name + ".cpp")).string()) + ":";
        for (const std::filesystem::path &folder : listing.folders) {
            depfile += " \\\n  " + depfile_escape(std::filesystem::absolute(folder).string());
        }
        for (const DistFile &file : listing.files) {
            depfile += " \\\n  " + depfile_escape(std::filesystem::absolute(file.path).string());
        }
        depfile += " \\\n  " + depfile_escape(std::filesystem::absolute(listing.csp_hashes).string()) + "\n";
        write_file_atomically(options.depfile, depfile);
    }
}

} // namespace

GeneratorOutcome generate_asset_table(const GeneratorOptions &options) {
    // sodium_init returns a negative value on failure, and it must succeed before any hash is
    // taken.
    if (sodium_init() < 0) {
        return GeneratorOutcome{false, "libsodium could not be initialised"};
    }
    try {
        generate(options);
        return GeneratorOutcome{true, {}};
    } catch (const GeneratorError &e) {
        return GeneratorOutcome{false, e.what()};
    } catch (const std::filesystem::filesystem_error &e) {
        return GeneratorOutcome{false, e.what()};
    }
}

} // namespace vantlock::assetgen
