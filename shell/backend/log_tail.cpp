/*
 * Builds the diagnostics text from three log files. Each file is read whole, split into lines and
 * cut to its last lines under a header. Files that are missing, unreadable or not valid UTF-8 are
 * skipped.
 */
#include "backend/log_tail.hpp"

#include "backend/utf8_text.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace vantlock {

namespace {

// A path that is not a regular file, a file that cannot be opened, a read error and invalid UTF-8
// all give nothing.
std::optional<std::string> read_text_file(const std::filesystem::path &file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !is_valid_utf8(content)) {
        return std::nullopt;
    }
    return content;
}

// Lines end at "\n" (a "\r" just before it is dropped); a final "\n" makes no empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // For example "a\r\n\nb" gives "a", "" and "b": empty lines inside the text are kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // npos marks the last, unterminated line, which takes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

} // namespace

std::string log_tail_text(const std::filesystem::path &data_dir, std::size_t lines) {
    std::string out;
    // Before discovery there is no data folder: a relative "logs" would read some other program's files.
    if (data_dir.empty()) {
        return out;
    }
    static constexpr std::array<std::string_view, 3> names{"backend-stdout.log", "backend.log", "postgres.log"};
    for (const auto name : names) {
        const auto content = read_text_file(data_dir / "logs" / name);
        if (!content) {
            continue;
        }
        const auto all = split_lines(*content);
        const auto first = all.size() > lines ? all.size() - lines : 0;
        out += "===== ";
        out += name;
        out += " =====\n";
        for (auto i = first; i < all.size(); ++i) {
            if (i > first) {
                out += '\n';
            }
            out += all[i];
        }
        // Each section ends with one newline, so an empty file, or `lines` 0, leaves its header
        // followed by a blank line.
        out += '\n';
    }
    return out;
}

} // namespace vantlock
