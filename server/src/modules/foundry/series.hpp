#pragma once

#include "http/http_types.hpp"
#include "modules/foundry/entity_model.hpp"

#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction>
#include <vector>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The time series operations under <workspace>/foundry/. A series is a catalog record (series, object_columns)
// and one table data."<object_name>" of dated rows, each matched to the record of the entity it is mapped to;
// loaded from a stored file in one transaction per load, insert-only.
nlohmann::json list_series(Services &services, RequestContext &ctx);
nlohmann::json get_series(Services &services, RequestContext &ctx);
nlohmann::json create_series(Services &services, RequestContext &ctx);
nlohmann::json update_series(Services &services, RequestContext &ctx);
nlohmann::json delete_series(Services &services, RequestContext &ctx);
nlohmann::json clear_series(Services &services, RequestContext &ctx);
nlohmann::json series_config(Services &services, RequestContext &ctx);
nlohmann::json preview_series(Services &services, RequestContext &ctx);
Response export_series(Services &services, RequestContext &ctx);
nlohmann::json sync_series(Services &services, RequestContext &ctx);
nlohmann::json series_append_mapping(Services &services, RequestContext &ctx);
nlohmann::json append_to_series(Services &services, RequestContext &ctx);
nlohmann::json series_column_values(Services &services, RequestContext &ctx);

// An entity update may not remove a column a series' mapping pairs with: 400 "invalid" naming the series and
// the column. `columns` are the entity's columns as the update keeps them.
void refuse_mapped_removals(pqxx::transaction_base &tx, const StoredEntity &entity,
                            const std::vector<ColumnSpec> &columns);

} // namespace vantlock::api::foundry
