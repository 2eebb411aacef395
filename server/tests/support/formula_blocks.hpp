#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace vantlock::api::testing {

// Formula blocks written the way the builder's text mode shows them: [column], 'text', numbers, operators,
// parentheses, commas, IF THEN ELSE AND OR, SYSTEM_DATE and function names. `<(` and `<)` stand for the
// parentheses older definitions saved as operators, and `?` for a slot the builder never saves.
nlohmann::json formula_blocks(std::string_view text);

} // namespace vantlock::api::testing
