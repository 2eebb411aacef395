/*
 * Decodes the User-Hierarchy header in stages: trim and size check, Base64 decoding with
 * libsodium, JSON parsing without exceptions, and then each entry of "userIds" made into a text
 * id. Any failure before the loop gives an empty list rather than an error, and entries that are
 * not ids are skipped one by one.
 */
#include "http/user_hierarchy.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace vantlock::api {

namespace {

constexpr std::size_t kMaxHeader = 64 * 1024;

std::string base64_decode(std::string_view text) {
    if (sodium_init() < 0) {
        return {};
    }
    // Base64 output is never longer than its input, so text.size() bytes are always room enough.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    // The padded form is tried first, then the unpadded one, so the header is accepted with or
    // without trailing "=".
    for (const int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
        if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &length, nullptr, variant) == 0) {
            out.resize(length);
            return out;
        }
    }
    return {};
}

} // namespace

std::vector<std::string> decode_user_hierarchy(std::string_view header, std::size_t max_ids) {
    header = trim(header);
    if (header.empty() || header.size() > kMaxHeader) {
        return {};
    }
    const auto text = base64_decode(header);
    if (text.empty()) {
        return {};
    }
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and is
    // refused below.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        return {};
    }
    const auto ids = parsed.find("userIds");
    if (ids == parsed.end() || !ids->is_array()) {
        return {};
    }
    std::vector<std::string> out;
    for (const auto &id : *ids) {
        std::string value;
        if (id.is_number_unsigned()) { // before is_number_integer, which also holds for unsigned values
            value = std::to_string(id.get<unsigned long long>());
        } else if (id.is_number_integer()) {
            value = std::to_string(id.get<long long>());
        } else if (id.is_number_float() && std::isfinite(id.get<double>()) &&
                   id.get<double>() == std::floor(id.get<double>()) && std::fabs(id.get<double>()) < 9.0e15) {
            value = std::to_string(static_cast<long long>(id.get<double>()));
        } else if (id.is_string() && !id.get_ref<const std::string &>().empty() &&
                   id.get_ref<const std::string &>().size() <= 64) {
            value = id.get<std::string>();
        } else {
            continue; // not an id: skipped, the rest still counts
        }
        // Duplicates are found by text, so 42 and "42" are one id and the second is skipped.
        if (std::find(out.begin(), out.end(), value) == out.end()) {
            out.push_back(std::move(value));
            // Only added ids count toward the limit, so duplicates and skipped entries never use
            // it up.
            if (out.size() == max_ids) {
                break;
            }
        }
    }
    return out;
}

} // namespace vantlock::api
