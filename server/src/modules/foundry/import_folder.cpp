/*
 * Finds, in a folder on the server's own disk, the newest .csv, .xlsx or .xlsm file whose relative
 * name matches a wildcard pattern, and stores a copy of it as an uploaded file. import_folder
 * checks the typed path and pattern, and parse_folder_pattern splits the pattern into an optional
 * sub-folder part and a file part. scan_folder then reads the root, or each matching sub-folder
 * one level down, through scan_folder_level. Every entry is resolved with fs::canonical and kept
 * only if it still lies inside the resolved root. The handler stores the front of the newest-first
 * list and answers the list, the count and a watch description.
 */
#include "modules/foundry/import_folder.hpp"

#include "app/logging.hpp"
#include "app/services.hpp"
#include "common/text.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/file_store.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

// Caps only the listed matches in the answer; match_count still reports the full number.
constexpr std::size_t kFolderMatchesShown = 50;
// Used when the pattern field is left empty.
constexpr std::string_view kDefaultFolderPattern = "*.csv";

// Judged by the last extension alone, in any case: "Data.CSV" passes, "data.csv.bak" fails since
// its extension is ".bak".
bool folder_file_kind_ok(std::string_view name) {
    const auto extension = ascii_lower(fs::path(name).extension().string());
    return extension == ".csv" || extension == ".xlsx" || extension == ".xlsm";
}

// Hidden names only when the pattern itself starts with a dot; lock files of open workbooks never.
bool folder_name_wanted(std::string_view pattern, std::string_view name) {
    // So ".*.csv" can reach ".hidden.csv", while "*.csv" never does, even though * would match the
    // dot.
    if (name.starts_with("~$") || (name.starts_with('.') && !pattern.starts_with('.'))) {
        return false;
    }
    return folder_wildcard_match(pattern, name);
}

// `path` (links resolved) lies inside `root` (links resolved), and is not `root` itself.
bool folder_inside(const fs::path &root, const fs::path &path) {
    // Both paths must already be canonical for this lexical test to mean containment: root /data
    // with /data/a.csv gives "a.csv" (inside), /data gives "." (refused), /other/x.csv gives
    // "../other/x.csv" (refused).
    const auto relative = path.lexically_relative(root);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Looks at the entries directly in `folder` only, naming each match `prefix` plus its file name;
// an error opening or stepping the listing just ends the loop, keeping what was found so far.
void scan_folder_level(const fs::path &root, const fs::path &folder, const std::string &prefix,
                       std::string_view pattern, std::vector<FolderMatch> &out) {
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!folder_name_wanted(pattern, name) || !folder_file_kind_ok(name)) {
            continue;
        }
        std::error_code entry_error;
        const auto resolved = fs::canonical(it->path(), entry_error);
        // The name checks above use the entry's own name, but containment and file type are judged
        // on the resolved target, so a link leading out of root or to a folder is passed over.
        if (entry_error || !folder_inside(root, resolved) || !fs::is_regular_file(resolved, entry_error)) {
            continue;
        }
        const auto written = fs::last_write_time(resolved, entry_error);
        if (entry_error) {
            continue;
        }
        // Converted from the file clock to system time so `modified` is epoch seconds, comparable
        // across files; the sub-second part is dropped.
        const auto modified = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::file_clock::to_sys(written).time_since_epoch())
                                  .count();
        out.push_back({prefix + name, resolved, modified});
    }
}

std::string folder_pattern_refusal(std::string_view why) {
    return std::string(why) + " A pattern is a file name, or one sub-folder and a file name (daily/usage_*.csv).";
}

} // namespace

Result<FolderPattern> parse_folder_pattern(std::string_view typed) {
    FolderPattern pattern;
    pattern.text = std::string(trim(typed));
    std::replace(pattern.text.begin(), pattern.text.end(), '\\', '/');
    const auto &text = pattern.text;
    if (text.empty()) {
        return failed(folder_pattern_refusal("The file name pattern is empty."));
    }
    // Refuses "/x", "~/x" and drive-letter forms such as "C:x".
    if (text.starts_with('/') || text.starts_with('~') ||
        (text.size() >= 2 && ascii_letter(text[0]) && text[1] == ':')) {
        return failed(folder_pattern_refusal("The pattern must be inside the folder, not a full path."));
    }
    std::vector<std::string> parts;
    // Empty parts are kept, so "a//b.csv" or a trailing slash is caught by the loop below.
    for (std::size_t begin = 0;;) {
        const auto slash = text.find('/', begin);
        parts.push_back(text.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (slash == std::string::npos) {
            break;
        }
        begin = slash + 1;
    }
    for (const auto &part : parts) {
        if (part == "." || part == "..") {
            return failed(
                folder_pattern_refusal("The pattern cannot leave the folder: \".\" and \"..\" are not allowed."));
        }
        if (part.empty()) {
            return failed(folder_pattern_refusal("The pattern has an empty part."));
        }
    }
    // Reached only once no part is ".", ".." or empty; so "a/b/c.csv" is refused here as too deep.
    if (parts.size() > 2) {
        return failed(folder_pattern_refusal("The pattern goes deeper than one sub-folder."));
    }
    if (parts.size() == 2) {
        pattern.folder = parts[0];
    }
    pattern.file = parts.back();
    return pattern;
}

// Greedy matching that backtracks to the last * only: for "u*.csv" against "usage.csv", the *
// first takes nothing, then one more character on each mismatch until ".csv" lines up. Only ASCII
// letters are case-folded; pattern bytes are compared one at a time.
bool folder_wildcard_match(std::string_view pattern, std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The bytes of the UTF-8 character starting at `at`: ? and * step over whole characters.
    const auto character = [&](std::size_t at) {
        std::size_t end = at + 1;
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0U) == 0x80U) {
            ++end;
        }
        return end - at;
    };
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos; // the last * seen, and where its text began in `name`
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += character(n);
        } else if (p < pattern.size() && lower(pattern[p]) == lower(name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1; // let the last * take one character more
            star_name += character(star_name);
            n = star_name;
        } else {
            return false;
        }
    }
    // Trailing stars match empty text, so "*.csv*" matches "a.csv".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<FolderMatch> scan_folder(const fs::path &root, const FolderPattern &pattern) {
    std::vector<FolderMatch> matches;
    // With a sub-folder part, files lying directly in root are never considered; sub-folder names
    // follow the same hidden-name rule as file names.
    if (!pattern.folder) {
        scan_folder_level(root, root, "", pattern.file, matches);
    } else {
        std::error_code error;
        for (auto it = fs::directory_iterator(root, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::directory_iterator(); it.increment(error)) {
            const auto name = it->path().filename().string();
            if (!folder_name_wanted(*pattern.folder, name)) {
                continue;
            }
            std::error_code entry_error;
            const auto resolved = fs::canonical(it->path(), entry_error);
            if (entry_error || !folder_inside(root, resolved) || !fs::is_directory(resolved, entry_error)) {
                continue;
            }
            scan_folder_level(root, resolved, name + "/", pattern.file, matches);
        }
    }
    // Ties on time fall back to the name, so which file is stored does not depend on listing
    // order.
    std::sort(matches.begin(), matches.end(), [](const FolderMatch &a, const FolderMatch &b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
    return matches;
}

nlohmann::json import_folder(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    const auto path = text_field(body, "path", "Folder on this computer", 4096, errors);
    auto pattern_text = text_field(body, "pattern", "File name pattern", 1000, errors);
    if (path.empty()) {
        errors.add("path", "Folder on this computer is required.");
    }
    errors.check();
    if (pattern_text.empty()) {
        pattern_text = kDefaultFolderPattern;
    }
    const auto pattern = parse_folder_pattern(pattern_text);
    if (!pattern) {
        throw ApiError(400, "invalid_pattern", pattern.error()).with_field("pattern", pattern.error());
    }
    const auto shown = one_line(path);
    const auto not_readable = [&] {
        const auto message = shown + " is not a folder this computer can read.";
        return ApiError(400, "folder_unreadable", message).with_field("path", message);
    };
    // Checked before canonical, which would otherwise resolve a relative path against the server's
    // working directory.
    if (!fs::path(path).is_absolute()) {
        const auto message = shown + " is not a full path: give the folder's whole path, from the top of the drive.";
        throw ApiError(400, "folder_unreadable", message).with_field("path", message);
    }
    std::error_code error;
    const auto root = fs::canonical(path, error);
    if (error || !fs::is_directory(root, error)) {
        throw not_readable();
    }
    // Listing once tells a folder that exists but cannot be read apart from one that merely has no
    // match.
    if (fs::directory_iterator(root, error); error) {
        throw not_readable();
    }
    const auto matches = scan_folder(root, *pattern);
    if (matches.empty()) {
        const auto message = "No file in " + shown + " matches " + one_line(pattern->text) + ".";
        throw ApiError(400, "no_match", message).with_field("pattern", message);
    }
    const auto &newest = matches.front();
    // A trial open, so a file this process may not read is refused with its own name before
    // storing starts.
    if (!std::ifstream(newest.path, std::ios::binary)) {
        const auto message = one_line(newest.name) + " cannot be read: check that this user may open it.";
        throw ApiError(400, "invalid_file", message).with_field("pattern", message);
    }
    nlohmann::json record;
    try {
        // Only the last part of the relative name is given to the store: "daily/usage_3.csv"
        // becomes "usage_3.csv".
        record = store_file(services, ctx, fs::path(newest.name).filename().string(), newest.path, false);
    } catch (const ApiError &refused) {
        // Other refusals pass through unchanged; invalid_file ones are reworded to name the
        // matched file and tied to the pattern field.
        if (refused.code() != "invalid_file") {
            throw;
        }
        const auto message = one_line(newest.name) + ": " + refused.message();
        throw ApiError(400, "invalid_file", message).with_field("pattern", message);
    }
    log_info("workspace " + ctx.current_workspace().id + ": imported the newest of " + std::to_string(matches.size()) +
             " matching files from a folder");
    auto listed = nlohmann::json::array();
    for (std::size_t i = 0; i < matches.size() && i < kFolderMatchesShown; ++i) {
        // `loaded` marks index 0, the file that was stored.
        listed.push_back({{"name", matches[i].name}, {"modified", matches[i].modified}, {"loaded", i == 0}});
    }
    return {{"file", std::move(record)},
            {"matches", std::move(listed)},
            {"match_count", matches.size()},
            {"watch", {{"type", "folder"}, {"path", path}, {"pattern", pattern->text}}}};
}

} // namespace vantlock::api::foundry
