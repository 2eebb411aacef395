/*
 * Checks a chosen password against the length, letter-and-digit and confirmation rules, in that
 * order, and returns the first message that fails; it also reads secret fields from a JSON body
 * without trimming them.
 */
#include "modules/users/password_rule.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace vantlock::api::users {

std::optional<std::string> password_problem(std::string_view password, std::string_view confirmation) {
    if (utf8_length(password) < 8) {
        return "At least 8 characters.";
    }
    const auto all = [&](auto predicate) { return std::all_of(password.begin(), password.end(), predicate); };
    // A password fails here only when it is all digits or all ASCII letters. For example,
    // "abcdefgh" and "12345678" fail, while "abcdefg!" passes, because any other byte breaks both
    // tests.
    if (all([](char c) { return c >= '0' && c <= '9'; }) ||
        all([](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
        return "Mix letters and numbers.";
    }
    if (!confirmation.empty() && confirmation != password) {
        return "The passwords don't match.";
    }
    return std::nullopt;
}

std::string secret_field(const nlohmann::json &body, std::string_view key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace vantlock::api::users
