#pragma once

#include "perfect_hash_builder.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vantlock::assetgen {

struct CompressedAsset {
    std::string key;
    std::string compressed;
    std::size_t original_size = 0;
};

struct TableSources {
    std::string cpp;  // the constexpr entries, seeds and policy
    std::string asm_; // pulls the blob in with .incbin
    std::string blob; // every compressed file, back to back
};

// `name` picks the blob's symbol, so two tables could live in one program; `blob_path` is where the blob
// will be written (the assembler reads it from there).
TableSources render_table(const std::vector<CompressedAsset> &assets, const PerfectHashLayout &layout,
                          const std::string &policy, const std::string &name, const std::filesystem::path &blob_path);

// Replaces `path` in one step so that a failed run never leaves half a file behind; an identical file is
// left alone.
void write_file_atomically(const std::filesystem::path &path, const std::string &content);

} // namespace vantlock::assetgen
