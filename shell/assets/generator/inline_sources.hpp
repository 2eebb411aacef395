#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantlock::assetgen {

enum class InlineKind { Script, Style };

struct InlineSource {
    InlineKind kind;
    std::string content; // the element's text as the browser hashes it (line breaks normalised to LF)
};

// The inline scripts (a <script> without src and with content) and the <style> elements of an HTML
// document, in document order. Comments and the raw text of other elements are skipped.
std::vector<InlineSource> find_inline_sources(std::string_view html);

} // namespace vantlock::assetgen
