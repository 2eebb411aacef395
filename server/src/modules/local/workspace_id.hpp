#pragma once

#include <string>
#include <string_view>

namespace vantlock::api::local {

// The id a company name suggests: lower-case ASCII letters and digits, words joined by "-", at most 20
// characters; accented Latin letters lose their accents. "workspace" when nothing usable is left. The id
// is a path segment, an invitation parameter and part of a database name, so nothing else may appear.
std::string workspace_id_base(std::string_view company);

// The id to try on attempt `n` (from 0): the base, then "<base>-2", "<base>-3", ...
std::string workspace_id_candidate(std::string_view base, int attempt);

// The database of a workspace: the prefix, then the id with "-" as "_" (ids never contain "_").
std::string workspace_database_name(std::string_view prefix, std::string_view id);

} // namespace vantlock::api::local
