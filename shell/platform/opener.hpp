#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock {

// Hands an address or a path to the desktop's default handler: the browser for web links, the mail client
// for mailto:, the file manager for a folder. The program never opens anything itself.
class Opener {
public:
    Opener() = default;
    Opener(const Opener &) = delete;
    Opener &operator=(const Opener &) = delete;
    Opener(Opener &&) = delete;
    Opener &operator=(Opener &&) = delete;
    virtual ~Opener() = default;

    // Each returns nothing on success, or the reason the desktop refused, in words fit for the user.
    std::optional<std::string> open_address(std::string_view address) {
        if (address.empty()) {
            return std::string("there is no address to open");
        }
        return open_address_impl(address);
    }
    std::optional<std::string> open_path(std::string_view path) {
        if (path.empty()) {
            return std::string("there is no path to open");
        }
        return open_path_impl(path);
    }

protected:
    virtual std::optional<std::string> open_address_impl(std::string_view address) = 0;
    virtual std::optional<std::string> open_path_impl(std::string_view path) = 0;
};

// The schemes that leave the window for another program: http, https, mailto and tel (any letter case).
inline bool is_external_address(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string scheme(address.substr(0, colon));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::array<std::string_view, 4> external{"http", "https", "mailto", "tel"};
    return std::ranges::find(external, scheme) != external.end();
}

// The desktop's opener; when VANTLOCK_OPENER_LOG names a file, one that only appends each request to that
// file, one per line, so tests can see what would have been opened without launching anything.
std::unique_ptr<Opener> make_opener();

} // namespace vantlock
