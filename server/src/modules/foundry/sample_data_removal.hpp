#pragma once

#include "modules/foundry/sample_data_load.hpp"

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api::foundry {

class CallsAsUser;

// Removes what the sample registry names, as the person of `calls` would, newest first: the time series, the
// lookups and the entities through their delete requests; then the team's invitations still pending and the
// users nobody has made real since (whoever signed in or got a password stays, named under `kept_users`); then
// the stored files and the generated folder. Each thing leaves the registry as it goes. A delete request's
// refusal (someone's own time series mapped to a sample entity, say) stops the removal there: the ApiError the
// request gave, with the rest still registered. Answers what was removed.
nlohmann::json remove_sample(const CallsAsUser &calls, const SampleProgress &progress);

} // namespace vantlock::api::foundry
