#pragma once

#include "http/request_context.hpp"

#include <pqxx/transaction_base>
#include <string>
#include <vector>

namespace vantlock::api::users {

// Nobody hands out more than they hold: ADMIN is given only by an administrator, and any other role only by
// someone who holds every right the role carries. This is what keeps a user manager, an invitation sender or
// anyone who can read an invitation's accept key from turning themselves, or a friend, into more.
//
// The roles of `roles` the caller may not give, in the order asked; empty when all of them may be given.
std::vector<std::string> roles_beyond(pqxx::transaction_base &tx, const Caller &caller,
                                      const std::vector<std::string> &roles);

// The refusal for `roles_beyond`'s answer: 403 "forbidden" naming the roles, with `permission` the route's.
[[noreturn]] void refuse_roles(const std::vector<std::string> &beyond, std::string_view permission);

// SQL condition over an invitation row `i` and the caller's rights as parameters $admin / $codes (a JSON
// list): true when the caller may give every role of the invitation.
std::string invitation_within_sql(std::string_view admin_param, std::string_view codes_param);

} // namespace vantlock::api::users
