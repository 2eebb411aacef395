/*
 * Reads and changes the relevancy settings of one field, a row of object_columns found by its uuid
 * in the current workspace's database. Both handlers select the same five columns, kFieldColumns,
 * and turn the resulting row into JSON through field_config_of. A PATCH goes through
 * requested_change first, which validates the body and reduces it to a single column name and a
 * SQL text value. That value is then written in one UPDATE ... RETURNING inside a transaction.
 */
#include "modules/relevancy/field_config.hpp"

#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::relevancy {

namespace {

// field_config_of reads these by position (0 display name, 1 order, 2 inferred direction, 3
// importance, 4 driver), so their order here must not change without changing its indices.
constexpr std::string_view kFieldColumns = "display_name, value_order, inferred_direction, importance_score, is_driver";
constexpr std::string_view kOneSetting = "Send exactly one of order, importance_score or is_driver.";

ApiError invalid_setting(const std::string &field, const std::string &message) {
    return ApiError::bad_request("invalid", message).with_field(field, message);
}

ApiError field_missing() {
    return ApiError::not_found("field_missing", "There is no such field.");
}

// direction_source is chosen in order: any order other than "NONE" is "user", otherwise a non-null
// inferred direction is "inferred", otherwise "none". For example, order "NONE" with inferred
// "LOWER" gives "inferred".
nlohmann::json field_config_of(const pqxx::row &row) {
    const auto order = row[1].as<std::string>();
    const auto inferred = row[2].is_null() ? nlohmann::json() : nlohmann::json(row[2].as<std::string>());
    std::string source = "none";
    if (order != "NONE") {
        source = "user";
    } else if (!inferred.is_null()) {
        source = "inferred";
    }
    return {{"field_name", row[0].as<std::string>()},
            {"relevancy_score", nullptr},
            {"order", order},
            {"direction_source", source},
            {"inferred_direction", inferred},
            {"importance_score", row[3].is_null() ? nlohmann::json() : nlohmann::json(row[3].as<int>())},
            {"is_driver", row[4].as<bool>()}};
}

// The one setting a PATCH changes, as the column it is stored in and its new value as SQL text (null for
// none). Throws ApiError 400 for any body that is not exactly one valid setting.
std::pair<std::string_view, std::optional<std::string>> requested_change(const nlohmann::json &body) {
    require_object(body);
    // Both an empty object and one with two keys fail here, before any key is looked at.
    if (body.size() != 1) {
        throw ApiError::bad_request("invalid", std::string(kOneSetting));
    }
    const auto key = body.begin().key();
    const auto &value = body.begin().value();
    if (key == "order") {
        // "BELL" is what older clients send for the bell curve.
        constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kOrders = {{{"NONE", "NONE"},
                                                                                           {"HIGHER", "HIGHER"},
                                                                                           {"LOWER", "LOWER"},
                                                                                           {"BELL_CURVE", "BELL_CURVE"},
                                                                                           {"BELL", "BELL_CURVE"}}};
        // A non-string value becomes "" and matches no name. Matching ignores case and surrounding
        // blanks, so " bell " is stored as "BELL_CURVE".
        const auto sent = value.is_string() ? std::string(trim(value.get<std::string>())) : std::string();
        for (const auto &[name, stored] : kOrders) {
            if (iequals(sent, name)) {
                return {"value_order", std::string(stored)};
            }
        }
        throw invalid_setting(key, "The direction must be NONE, HIGHER, LOWER or BELL_CURVE.");
    }
    if (key == "importance_score") {
        if (value.is_null()) {
            return {"importance_score", std::nullopt};
        }
        // Only JSON integers pass: 5.0 and "5" are both refused, as are 0 and 11.
        if (value.is_number_integer() && value.get<long long>() >= 1 && value.get<long long>() <= 10) {
            return {"importance_score", std::to_string(value.get<long long>())};
        }
        throw invalid_setting(key, "The importance must be a whole number from 1 to 10, or null (not rated).");
    }
    if (key == "is_driver") {
        if (value.is_boolean()) {
            // The value travels as the text "true" or "false"; the database converts it to the
            // column's type.
            return {"is_driver", value.get<bool>() ? "true" : "false"};
        }
        throw invalid_setting(key, "Driver must be true or false.");
    }
    throw invalid_setting(key, "\"" + one_line(key) + "\" is not a field setting. " + std::string(kOneSetting));
}

} // namespace

nlohmann::json read_field_config(Services &services, RequestContext &ctx) {
    const auto field = std::string(ctx.param("field"));
    // A malformed id answers 404 like an unknown one, before it could fail the ::uuid cast in the
    // query.
    if (!looks_like_uuid(field)) {
        throw field_missing();
    }
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::nontransaction read(*lease);
    const auto rows =
        read.exec_params("SELECT " + std::string(kFieldColumns) + " FROM object_columns WHERE id = $1::uuid", field);
    if (rows.empty()) {
        throw field_missing();
    }
    return field_config_of(rows[0]);
}

nlohmann::json update_field_config(Services &services, RequestContext &ctx) {
    // The body is checked before the id, so a bad body answers 400 even for an unknown field.
    const auto [column, value] = requested_change(ctx.json());
    const auto field = std::string(ctx.param("field"));
    if (!looks_like_uuid(field)) {
        throw field_missing();
    }
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    // `column` is one of three names fixed above; the value always travels as a parameter.
    const auto sql = "UPDATE object_columns SET " + std::string(column) + " = $2 WHERE id = $1::uuid RETURNING " +
                     std::string(kFieldColumns);
    // A nullopt value is sent as SQL NULL, which is how an importance score is cleared.
    const auto rows = work.exec_params(sql, field, value);
    // No row updated means no such field. The throw comes before commit, so the transaction is
    // abandoned.
    if (rows.empty()) {
        throw field_missing();
    }
    work.commit();
    return field_config_of(rows[0]);
}

} // namespace vantlock::api::relevancy
