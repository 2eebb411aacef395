#pragma once

#include <string>
#include <string_view>

namespace vantlock::assetgen {

enum class CompressionHint { Generic, Text, Font };

// Brotli at quality 11. Throws GeneratorError if the encoder fails or its output does not decode back to
// `data`, so a table that builds always serves what was put in.
std::string brotli_compress(std::string_view data, CompressionHint hint);

} // namespace vantlock::assetgen
