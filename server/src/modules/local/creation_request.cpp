/*
 * Turns the JSON body of a workspace creation request into a CreationRequest.
 * parse_creation_request reads each field and puts every problem into one FieldErrors, so a single
 * reply can name all bad fields. It stops only at the final errors.check(). plausible_email is a
 * purely lexical test, used for the email field.
 */
#include "modules/local/creation_request.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace vantlock::api::local {

namespace {

// The only accepted company sizes; an empty value is defaulted to the first entry, "1-10", before
// this list is searched.
constexpr std::array<std::string_view, 6> kCompanySizes{"1-10", "11-50", "51-200", "201-500", "501-1000", "1000+"};

// The creation form asks for at least 6 characters; the server keeps the same rule so that what the form
// accepts is never refused afterwards.
constexpr std::size_t kMinPassword = 6;
// Measured in bytes, not characters: 1024 bytes can hold as few as 256 four-byte UTF-8 characters.
constexpr std::size_t kMaxPassword = 1024;

} // namespace

bool plausible_email(std::string_view email) {
    // The 254 limit uses email.size(), so it counts bytes.
    if (email.empty() || email.size() > 254) {
        return false;
    }
    for (const char c : email) {
        // Rejects space, every control byte up to 0x20, and DEL; bytes of 0x80 and above pass, so
        // non-ASCII letters are allowed.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    const auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    const auto domain = email.substr(at + 1);
    const auto dot = domain.find('.');
    // The domain needs a dot that is not its first character, must not end in '.', and must not
    // contain "..": "x.org" passes, ".org", "x." and "x..org" fail.
    return dot != std::string_view::npos && dot > 0 && domain.back() != '.' &&
           domain.find("..") == std::string_view::npos;
}

CreationRequest parse_creation_request(const nlohmann::json &body) {
    const auto &object = require_object(body);
    FieldErrors errors;
    CreationRequest request;

    request.company = text_field(object, "company", "Company name", 64, errors);
    if (request.company.empty()) {
        errors.add("company", "Company name is required.");
    } else if (utf8_length(request.company) < 2) {
        errors.add("company", "Company name must be at least 2 characters.");
    }
    // First and last name have no required check, so empty names are accepted.
    request.first_name = text_field(object, "first_name", "First name", 150, errors);
    request.last_name = text_field(object, "last_name", "Last name", 150, errors);
    request.email = text_field(object, "email", "Work email", 254, errors);
    if (request.email.empty()) {
        errors.add("email", "Work email is required.");
    } else if (!plausible_email(request.email)) {
        errors.add("email", "Enter a valid work email address.");
    }

    // Passwords are taken exactly as typed: no trimming.
    if (const auto password = object.find("password"); password == object.end() || password->is_null()) {
        errors.add("password", "Password is required.");
    } else if (!password->is_string()) {
        errors.add("password", "Password must be text.");
    } else {
        request.password = password->get<std::string>();
        const auto length = utf8_length(request.password);
        if (length == 0) {
            errors.add("password", "Password is required.");
        } else if (length < kMinPassword) {
            errors.add("password", "Password must be at least 6 characters.");
        } else if (request.password.size() > kMaxPassword) {
            errors.add("password", "Password must be at most 1024 bytes.");
        }
    }

    request.company_size = text_field(object, "company_size", "Company size", 16, errors);
    if (request.company_size.empty()) {
        // The default is applied before the membership test, so an omitted size is always valid.
        request.company_size = "1-10";
    } else if (std::find(kCompanySizes.begin(), kCompanySizes.end(), request.company_size) == kCompanySizes.end()) {
        errors.add("company_size", "Company size must be one of 1-10, 11-50, 51-200, 201-500, 501-1000, 1000+.");
    }
    // All fields have been examined by now, so the request is returned only when no error was
    // added.
    errors.check();
    return request;
}

} // namespace vantlock::api::local
