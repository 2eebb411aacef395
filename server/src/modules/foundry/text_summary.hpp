#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantlock::api::foundry {

// A short summary of a text, made on this machine from the text alone: its sentences that carry the words it
// uses most, in their original order, within `max_chars` characters. A text that already fits comes back with
// its spacing tidied; a single sentence too long to fit is cut at a word and ends with "…". Blank text gives "".
std::string summarize_text(std::string_view text, std::size_t max_chars = 200);

} // namespace vantlock::api::foundry
