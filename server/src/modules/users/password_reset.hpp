#pragma once

#include <string>
#include <string_view>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::users {

// POST users/reset-password/: mails a one-time code to the account, when there is one; the answer is the
// same either way.
void request_reset(Services &services, RequestContext &ctx);
// POST users/reset-password/confirm/: checks e-mail and code, applies the password rule, sets the password.
void confirm_reset(Services &services, RequestContext &ctx);

// A reset code as typed: upper case, without blanks and dashes ("abcd 2345" -> "ABCD2345").
std::string normalise_reset_code(std::string_view typed);

} // namespace vantlock::api::users
