#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// A file name pattern of a folder source: a file name, or one sub-folder and a file name ("daily/usage_*.csv"),
// where * stands for any text and ? for one character, in any letter case. "\" separates like "/".
struct FolderPattern {
    std::string text;                  // as it is shown and kept: "/" between the parts
    std::optional<std::string> folder; // the sub-folder part
    std::string file;                  // the file name part
};

// The pattern, or a text for the user when it could leave the folder (absolute, "..", ".", deeper than one
// sub-folder) or has an empty part.
Result<FolderPattern> parse_folder_pattern(std::string_view text);

// Whether `name` matches `pattern` (* any text, ? one character), ignoring the case of ASCII letters.
bool folder_wildcard_match(std::string_view pattern, std::string_view name);

struct FolderMatch {
    std::string name;           // relative to the folder, "/" between the parts
    std::filesystem::path path; // where the bytes are (inside the folder, links resolved)
    long long modified = 0;     // epoch seconds
};

// The .csv, .xlsx and .xlsm files under `root` (a folder, links resolved) that the pattern matches, newest
// first (then by name). Only what lies inside `root` is ever read: a sub-folder or file that is a link to
// somewhere outside it is passed over, as are hidden files (unless the pattern asks for them) and the lock
// files office programs leave beside an open workbook ("~$...").
std::vector<FolderMatch> scan_folder(const std::filesystem::path &root, const FolderPattern &pattern);

// POST foundry/import/folder {path, pattern}: stores a copy of the newest matching file as an uploaded file;
// answers {file, matches (newest first, at most 50, the loaded one marked), match_count, watch}.
nlohmann::json import_folder(Services &services, RequestContext &ctx);

} // namespace vantlock::api::foundry
