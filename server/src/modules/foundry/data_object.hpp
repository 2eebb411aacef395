#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>

namespace vantlock::api::foundry {

// The two kinds of data object. The API names them "entity" and "foundry" (a time series) in the pipeline
// paths, the refresh jobs and the pipeline status.
enum class ObjectKind { Entity, Series };

std::string_view kind_name(ObjectKind kind);

// What the pipeline, watch and append code needs of any data object.
struct DataObject {
    ObjectKind kind = ObjectKind::Entity;
    std::string id;
    std::string object_name;
    std::string display_name;
    nlohmann::json source; // {type, object_id, config?}
};

// Reads an object of a known kind, locking its catalog row FOR UPDATE when `lock` (as load_entity and
// load_series do); 404 when there is none of that kind.
DataObject load_object(pqxx::transaction_base &tx, ObjectKind kind, std::string_view id, bool lock = false);

// Takes `object_name` for a new object of `kind` and answers its id; nullopt when an entity or series holds the
// name already (the one name space of the data tables).
std::optional<std::string> claim_object_name(pqxx::transaction_base &tx, ObjectKind kind, std::string_view object_name);
// The same for a create request: a name already held is refused under `object_name` (400 "invalid").
std::string claim_new_object_name(pqxx::transaction_base &tx, ObjectKind kind, std::string_view object_name);

// Any data object by id, whatever its kind; nullopt when there is none.
std::optional<DataObject> find_object(pqxx::transaction_base &tx, std::string_view id);

// POST .../sync/ of an object: no connector can be reached from this machine yet, so every sync is refused
// with what to do instead (400 "no_connector"). `noun` names the object ("entity", "time series").
[[noreturn]] void refuse_sync(const nlohmann::json &source, std::string_view noun);

} // namespace vantlock::api::foundry
