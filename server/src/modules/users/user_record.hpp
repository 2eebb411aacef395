#pragma once

#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction_base>
#include <string_view>

namespace vantlock::api::users {

// The permission list of a user who holds none (see user_record).
inline constexpr std::string_view kNoPermissions = "NO_PERMISSIONS";

// Every field of the user record the front-end keeps in its session, computed from the user's current
// roles. The permission list and the access map are always explicit (every area and section named, false
// where denied): the front-end reads an empty list or map as "everything allowed".
nlohmann::json user_record(pqxx::transaction_base &tx, long long user_id);

// area -> section -> allowed, for one user.
nlohmann::json access_map(pqxx::transaction_base &tx, long long user_id);

} // namespace vantlock::api::users
