#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {

// The user ids a `User-Hierarchy` header names: standard Base64 (padding optional) of the JSON object
// {"userIds": [...]}, whose ids are numbers or texts. Ids come back as text (whole numbers in decimal), in
// order, without duplicates, at most `max_ids` of them. Anything malformed gives an empty list: the caller
// then scopes to the signed-in user alone. The list is a wish, never a right: the caller still cuts it down
// to the people the user may view.
std::vector<std::string> decode_user_hierarchy(std::string_view header, std::size_t max_ids = 500);

} // namespace vantlock::api
