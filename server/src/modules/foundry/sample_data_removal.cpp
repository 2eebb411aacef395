/*
 * Undoes a sample data load. remove_sample reads the sample registry once, then deletes each
 * registered time series, lookup and entity through the same delete handlers a user's request
 * runs, via CallsAsUser, and reports progress before each step. remove_team then clears the sample
 * invitations and the untouched sample users in one transaction of its own, and drops the cached
 * callers of the deleted users only after that commit. Last, the registered stored files and the
 * generated folder under the data directory are removed, and the answer counts what each stage
 * did.
 */
#include "modules/foundry/sample_data_removal.hpp"

#include "app/config.hpp"
#include "app/services.hpp"
#include "auth/caller_cache.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "modules/foundry/entities.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/lookups.hpp"
#include "modules/foundry/sample_data_calls.hpp"
#include "modules/foundry/sample_data_registry.hpp"
#include "modules/foundry/series.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// A delete request; false when what it names is gone already (someone deleted it by hand meanwhile).
bool deleted_as_user(const CallsAsUser &calls, CallsAsUser::Handler handler, const std::string &path,
                     const CallsAsUser::Params &params) {
    // A 404 means the thing was already gone, so it counts as not deleted rather than stopping the
    // removal; any other ApiError is rethrown and ends remove_sample at this item.
    try {
        calls.call(handler, Method::Delete, path, params);
        return true;
    } catch (const ApiError &error) {
        if (error.status() == 404) {
            return false;
        }
        throw;
    }
}

// The team: pending (or withdrawn) invitations go, accepted ones stay with the person who accepted. Users go
// unless they signed in or their password changed from the one they were made with; the kept are forgotten by
// the registry. Answers {users, invitations, kept_users}.
nlohmann::json remove_team(const CallsAsUser &calls) {
    nlohmann::json answer;
    std::vector<long long> gone;
    {
        // The whole team clean-up is one transaction, so the deletions and the emptied registry
        // tables commit or roll back together.
        auto lease = calls.services().pools.lease(calls.workspace().database);
        pqxx::work work(*lease);
        // Accepted invitations are kept; every sample_invitations row is cleared just after,
        // whatever happened to its invitation.
        answer["invitations"] =
            work.exec("DELETE FROM invitations i USING sample_invitations s WHERE i.id = s.invitation_id AND "
                      "i.status <> 'accepted'")
                .affected_rows();
        work.exec0("DELETE FROM sample_invitations");
        // A user goes only while never signed in and still holding the placeholder hash stored for
        // them at creation; RETURNING collects the ids whose cached caller must be forgotten
        // later.
        for (const auto &row :
             work.exec("DELETE FROM users u USING sample_users s WHERE u.id = s.user_id AND u.last_login IS NULL AND "
                       "u.password_hash = s.placeholder_hash RETURNING u.id")) {
            gone.push_back(row[0].as<long long>());
        }
        auto kept = nlohmann::json::array();
        // Read after the delete, so the list holds exactly the sample users that were kept, sorted
        // by email regardless of case.
        for (const auto &row : work.exec("SELECT u.email FROM sample_users s JOIN users u ON u.id = s.user_id ORDER BY "
                                         "lower(u.email)")) {
            kept.push_back(row[0].as<std::string>());
        }
        // Clearing sample_users drops the kept users from the registry too, so a later removal
        // leaves them alone.
        work.exec0("DELETE FROM sample_users");
        work.commit();
        answer["users"] = gone.size();
        answer["kept_users"] = std::move(kept);
    }
    // Runs after the commit, so the cache is never cleared for a deletion that rolled back.
    for (const auto id : gone) {
        calls.services().callers.forget_user(calls.workspace().id, id);
    }
    return answer;
}

} // namespace

nlohmann::json remove_sample(const CallsAsUser &calls, const SampleProgress &progress) {
    // The registry is read once in a short read transaction; the delete requests below run on
    // their own, outside it.
    SampleRegistry registry;
    {
        auto lease = calls.services().pools.lease(calls.workspace().database);
        pqxx::read_transaction read(*lease);
        registry = read_registry(read);
    }
    // One step per series, lookup and entity plus the team step and the file step: 3 series, 1
    // lookup and 2 entities give 8 steps, so the team step reports 6/8 = 75%.
    const auto steps =
        static_cast<double>(registry.series.size() + registry.lookups.size() + registry.entities.size() + 2);
    double done = 0;
    // Reports the share finished before the named step, then counts that step; 100% is reported
    // separately at the end.
    const auto next = [&](std::string_view message) { progress(100.0 * done++ / steps, message); };

    nlohmann::json answer = {{"series", 0}, {"lookups", 0}, {"entities", 0}};
    // Series first: an entity with series mapped to it refuses to go.
    for (const auto &id : registry.series) {
        next("Deleting the time series");
        // Only deletions that really happened are counted; a thing found already gone adds 0.
        answer["series"] = answer["series"].get<int>() +
                           (deleted_as_user(calls, delete_series, "foundry/" + id + "/", {{"id", id}}) ? 1 : 0);
    }
    for (const auto &[id, source] : registry.lookups) {
        next("Deleting the lookups");
        // The lookup's route sits under the entity it was made from, so both the source id and the
        // lookup id go into the path and the params.
        answer["lookups"] = answer["lookups"].get<int>() +
                            (deleted_as_user(calls, delete_lookup, "entity/" + source + "/lookup/" + id + "/",
                                             {{"id", source}, {"lookup", id}})
                                 ? 1
                                 : 0);
    }
    for (const auto &id : registry.entities) {
        next("Deleting the entities");
        answer["entities"] = answer["entities"].get<int>() +
                             (deleted_as_user(calls, delete_entity, "entity/" + id + "/", {{"id", id}}) ? 1 : 0);
    }
    next("Removing the sample team");
    // update merges the team answer's users, invitations and kept_users keys into this answer.
    answer.update(remove_team(calls));
    next("Deleting the stored files");
    for (const auto &id : registry.files) {
        remove_stored_file(calls.services(), calls.workspace(), id);
    }
    // Counts the registered files, whatever each remove_stored_file call did.
    answer["files"] = registry.files.size();
    if (!registry.folder.empty()) {
        std::error_code error;
        // The error_code overload of remove_all does not throw, so a missing or undeletable folder
        // still lets the removal answer.
        std::filesystem::remove_all(calls.services().config.data_dir / registry.folder, error);
    }
    progress(100.0, "Sample data removed");
    return answer;
}

} // namespace vantlock::api::foundry
