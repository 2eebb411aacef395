#pragma once

#include <string>
#include <string_view>

namespace vantlock::api {

// argon2id at libsodium's interactive limits, in libsodium's self-describing text form.
std::string hash_password(std::string_view password);
bool verify_password(std::string_view hash, std::string_view password);

} // namespace vantlock::api
