#pragma once

#include <string>
#include <string_view>

namespace vantlock::assetgen {

// "3F" for 0x3f: upper-case, always two digits.
inline std::string hex_byte(unsigned char c) {
    constexpr std::string_view k_digits = "0123456789ABCDEF";
    return {k_digits[c >> 4U], k_digits[c & 0x0fU]};
}

// "\077" for '?': octal escapes stop after three digits, so they cannot swallow the characters after them.
inline std::string octal_escape(unsigned char c) {
    return {'\\', static_cast<char>('0' + ((c >> 6U) & 7U)), static_cast<char>('0' + ((c >> 3U) & 7U)),
            static_cast<char>('0' + (c & 7U))};
}

} // namespace vantlock::assetgen
