#include "lib/asset_request.hpp"

#include "lib/app_context.hpp"

namespace vantlock {
namespace {

// Value of one hex digit in either case, or -1, which percent_decode treats as a malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two characters after the '%': for "a%4", i is 1 and i + 2 equals the
        // size 3, so the text is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        // A decoded NUL could never name an asset and would truncate any C string built from it.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        // "%41" gives high 4 and low 1, so 0x41 is appended and i then skips both digits.
        out.push_back(static_cast<char>((high << 4) | low));
        i += 2;
    }
    return out;
}

} // namespace

std::optional<std::string> asset_path_for(std::string_view uri) {
    const std::string prefix = std::string(app_origin);
    if (!uri.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(prefix.size());
    // "app://localhost.evil" or "app://localhost:80" name another authority.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty()) {
        return std::string("/");
    }
    return percent_decode(rest);
}

} // namespace vantlock
