/*
 * Tests parse_creation_request, which turns a JSON signup body into a request or throws an
 * ApiError carrying per-field messages. The problems helper flattens either outcome into one
 * string, so each case is a single comparison.
 */
#include "http/api_error.hpp"
#include "modules/local/creation_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantlock::api::local {
namespace {

// The field errors a body is refused with, as "field=message;" text; "" when it is accepted.
std::string problems(const nlohmann::json &body) {
    try {
        parse_creation_request(body);
        return "";
    } catch (const ApiError &error) {
        // Every refusal must be a 400. The check sits inside the catch, so a wrong status fails
        // the test but the text is still returned for comparison.
        EXPECT_EQ(error.status(), 400);
        std::string text;
        // Field errors are joined in the order the error yields them; the empty-object case
        // expects company, then email, then password.
        for (const auto &[field, message] : error.field_errors()) {
            text += field + "=" + message + ";";
        }
        // When there are no field errors, as for a body that is not an object, the text falls back
        // to the code in parentheses followed by the message, e.g. "(invalid) The request body
        // must be a JSON object."
        return text.empty() ? "(" + error.code() + ") " + error.message() : text;
    }
}

nlohmann::json valid() {
    return {{"company", "Acme"}, {"email", "ann@acme.example"}, {"password", "secret"}};
}

// Copies the valid body and replaces one key, so each case breaks exactly one field.
nlohmann::json with(const char *key, nlohmann::json value) {
    auto body = valid();
    body[key] = std::move(value);
    return body;
}

TEST(CreationRequestTest, AcceptsTheFormAndFillsTheDefaults) {
    // Company and email are trimmed, unknown keys are ignored, and an absent company_size or
    // last_name takes its default.
    const auto request = parse_creation_request({{"company", "  Acme Corp "},
                                                 {"first_name", "Ann"},
                                                 {"email", " ann@acme.example "},
                                                 {"password", " six6 "},
                                                 {"unknown_field", 1}});
    EXPECT_EQ(request.company, "Acme Corp");
    EXPECT_EQ(request.email, "ann@acme.example");
    EXPECT_EQ(request.password, " six6 "); // taken as typed
    EXPECT_EQ(request.company_size, "1-10");
    EXPECT_EQ(request.last_name, "");
}

TEST(CreationRequestTest, RefusesEachBadFieldWithItsOwnMessage) {
    struct Case {
        nlohmann::json body;
        std::string expected;
    };
    // Lengths count characters, not bytes. "Ü" is two bytes in UTF-8 but still fails the
    // 2-character minimum, and 65 x's exceed the maximum of 64. A wrong JSON type gets its own
    // "must be text" message, and null counts as missing.
    const Case cases[] = {
        {with("company", "A"), "company=Company name must be at least 2 characters.;"},
        {with("company", "   "), "company=Company name is required.;"},
        {with("company", 42), "company=Company name must be text.;"},
        {with("company", std::string(65, 'x')), "company=Company name must be at most 64 characters.;"},
        {with("company", "Ü"), "company=Company name must be at least 2 characters.;"},
        {with("email", "not-an-address"), "email=Enter a valid work email address.;"},
        {with("email", "a@b"), "email=Enter a valid work email address.;"},
        {with("email", "a b@c.de"), "email=Enter a valid work email address.;"},
        {with("email", nullptr), "email=Work email is required.;"},
        {with("password", "five5"), "password=Password must be at least 6 characters.;"},
        {with("password", ""), "password=Password is required.;"},
        {with("password", 123456), "password=Password must be text.;"},
        {with("company_size", "2-5"),
         "company_size=Company size must be one of 1-10, 11-50, 51-200, 201-500, 501-1000, 1000+.;"},
        {nlohmann::json::object(),
         "company=Company name is required.;email=Work email is required.;password=Password is required.;"},
        {nlohmann::json::array(), "(invalid) The request body must be a JSON object."},
        {nullptr, "(invalid) The request body must be a JSON object."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(problems(c.body), c.expected) << c.body.dump();
    }
    // The boundaries pass: 1000+ is an allowed size, and a six-character password meets the
    // minimum.
    EXPECT_EQ(problems(with("company_size", "1000+")), "");
    EXPECT_EQ(problems(with("password", "sixsix")), "");
}

TEST(CreationRequestTest, TheMessageJoinsEveryFieldProblem) {
    try {
        parse_creation_request({{"company", "A"}, {"email", "x"}, {"password", "secret"}});
        // Reached only if parsing did not throw.
        FAIL() << "accepted";
    } catch (const ApiError &error) {
        // The message joins the field messages with a space, in field order. The response body
        // carries the code and an errors object keyed by field.
        EXPECT_EQ(error.message(), "Company name must be at least 2 characters. Enter a valid work email address.");
        const auto body = nlohmann::json::parse(error.to_response().body);
        EXPECT_EQ(body["code"], "invalid");
        EXPECT_EQ(body["errors"]["email"], "Enter a valid work email address.");
    }
}

} // namespace
} // namespace vantlock::api::local
