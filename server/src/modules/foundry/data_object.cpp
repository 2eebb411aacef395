/*
 * Links the two kinds of data object through the shared data_objects catalog table. A name is
 * claimed there before a kind's own row is written, so entities and series share one name space.
 * Reads either go to the kind's own loader or join the catalog against both kind tables. The sync
 * refusal builds its message from the object's stored source JSON.
 */
#include "modules/foundry/data_object.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/series_model.hpp"

#include <pqxx/pqxx>

namespace vantlock::api::foundry {

std::string_view kind_name(ObjectKind kind) {
    // Series answer "foundry", the name the API paths use for them; every other kind is "entity".
    return kind == ObjectKind::Series ? "foundry" : "entity";
}

std::optional<std::string> claim_object_name(pqxx::transaction_base &tx, ObjectKind kind,
                                             std::string_view object_name) {
    // ON CONFLICT DO NOTHING with RETURNING gives no row when the name is held, so a clash becomes
    // nullopt rather than an error that would abort the transaction. The catalog stores the kind
    // as "series" or "entity".
    const auto created = tx.exec_params("INSERT INTO data_objects (kind, object_name) VALUES ($1, $2) ON CONFLICT "
                                        "(object_name) DO NOTHING RETURNING id::text",
                                        kind == ObjectKind::Series ? "series" : "entity", std::string(object_name));
    if (created.empty()) {
        return std::nullopt;
    }
    return created[0][0].as<std::string>();
}

std::string claim_new_object_name(pqxx::transaction_base &tx, ObjectKind kind, std::string_view object_name) {
    auto claimed = claim_object_name(tx, kind, object_name);
    if (!claimed) {
        const auto taken = "An entity or time series named \"" + std::string(object_name) + "\" already exists.";
        throw ApiError(400, "invalid", taken).with_field("object_name", taken);
    }
    return std::move(*claimed);
}

DataObject load_object(pqxx::transaction_base &tx, ObjectKind kind, std::string_view id, bool lock) {
    if (kind == ObjectKind::Series) {
        auto series = load_series(tx, id, lock);
        return {kind, series.id, series.object_name, series.display_name, series.source};
    }
    auto entity = load_entity(tx, id, lock);
    return {kind, entity.id, entity.object_name, entity.display_name, entity.source};
}

std::optional<DataObject> find_object(pqxx::transaction_base &tx, std::string_view id) {
    // An id that isn't UUID-shaped counts as not found and never reaches the ::uuid cast in the
    // query.
    if (!looks_like_uuid(id)) {
        return std::nullopt;
    }
    const auto found = tx.exec_params("SELECT o.kind, o.object_name, coalesce(e.display_name, s.display_name), "
                                      "coalesce(e.source, s.source)::text FROM data_objects o LEFT JOIN entities e ON "
                                      "e.id = o.id LEFT JOIN series s ON s.id = o.id WHERE o.id = $1::uuid",
                                      std::string(id));
    // Column 2 is null when the catalog row has neither an entity nor a series row, so such a row
    // counts as not found.
    if (found.empty() || found[0][2].is_null()) {
        return std::nullopt;
    }
    const auto &row = found[0];
    return DataObject{row[0].as<std::string>() == "series" ? ObjectKind::Series : ObjectKind::Entity, std::string(id),
                      row[1].as<std::string>(), row[2].as<std::string>(),
                      nlohmann::json::parse(row[3].as<std::string>())};
}

void refuse_sync(const nlohmann::json &source, std::string_view noun) {
    // A source that isn't an object, or has no type, counts as "USER" and gets the advice to
    // append a file. Any other type is named in the message.
    const auto type = source.is_object() ? source.value("type", std::string("USER")) : std::string("USER");
    if (type == "USER") {
        throw ApiError(400, "no_connector",
                       "This " + std::string(noun) +
                           " was loaded from a file; append a new file (or watch a folder) to "
                           "update it.");
    }
    throw ApiError(400, "no_connector", "Syncing from " + type + " is not available on this machine.");
}

} // namespace vantlock::api::foundry
