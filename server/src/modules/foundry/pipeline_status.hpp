#pragma once

#include "modules/foundry/data_object.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// GET foundry/pipeline/status: for every entity and time series, {kind ("entity" or "foundry"), sync, refresh,
// source, last_synced_on, sync_frequency, snapshot {enabled, last_snapshot, next_snapshot}}, keyed by its id, and
// for a time series its `training_status`. `refresh` is the newest refresh job of
// the object and `sync` the newest check of its watched source, each null when there is none; times are UTC
// text of one fixed width, so the front-end may compare them as text.
nlohmann::json pipeline_status(Services &services, RequestContext &ctx);

// SQL that shows the timestamptz `expression` as UTC text of one fixed width ("2025-03-01T09:30:00.000000Z"),
// or null: such texts sort as the times do.
std::string utc_text_sql(std::string_view expression);

// PATCH foundry/pipeline/<kind>/<id>/sync-settings {sync_frequency: OFF, HOURLY, DAILY or WEEKLY}.
nlohmann::json save_sync_settings(Services &services, RequestContext &ctx, ObjectKind kind);

// A time series' training status: "IN_PROGRESS" while a refresh of it is queued or running, else "TRAINED" when
// its facts reflect its rows and settings, else "NOT_TRAINED".
std::string training_status_of(bool facts_stale, bool refreshing);

} // namespace vantlock::api::foundry
