#pragma once

#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction>
#include <string>

namespace vantlock::api::foundry {

// Rebuilds the record → owner map of an entity, then of every object that inherits its owners from it
// (directly or through others) or whose map was inherited from it before, parents first. An entity with owner columns
// maps each record to the workspace users its owner values name: an e-mail address, or a full name ("first last") that
// only one user has, compared trimmed, with runs of spaces as one, in any case. An entity without one takes the owners
// of its parent record over its inheriting lookup; with neither, its map is emptied. Rebuilds of one workspace run one
// at a time. Answers what was rebuilt: [{id, name, records, inherited_from}].
nlohmann::json rebuild_owners(pqxx::work &work, const std::string &entity_id);

} // namespace vantlock::api::foundry
