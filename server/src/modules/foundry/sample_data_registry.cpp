/*
 * Reads and writes the sample_data state row and the sample_* tables that list what a load made.
 * read_sample_status gathers the state, the running job, whether anything is registered and the
 * entity count. load_refusal and removal_refusal turn that status into a 409 or not-found
 * ApiError, or none. start_sample_load and mark_sample_loaded move the state from loading to
 * loaded, and settle_sample_state picks the end state from what remains registered. The record_*
 * functions add one row per object made, and read_registry returns them newest first.
 */
#include "modules/foundry/sample_data_registry.hpp"

#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// Shared by both refusals while a load or removal job holds the state.
ApiError sample_busy() {
    return {409, "sample_busy", "Sample data is being loaded or removed; wait for that job to finish."};
}

std::vector<std::string> registered_ids(const pqxx::result &rows) {
    std::vector<std::string> ids;
    for (const auto &row : rows) {
        ids.push_back(row[0].as<std::string>());
    }
    return ids;
}

} // namespace

SampleStatus read_sample_status(pqxx::transaction_base &tx, bool lock) {
    // exec1 requires sample_data to hold exactly one row. The third column is true when any of the
    // five sample tables has a row, whatever the state. With lock, FOR UPDATE OF sample_data holds
    // the row until the transaction ends, so a state change based on this read cannot interleave
    // with another job's.
    const auto row = tx.exec1(std::string("SELECT state, job, EXISTS (SELECT 1 FROM sample_objects) OR EXISTS (SELECT "
                                          "1 FROM sample_lookups) OR EXISTS (SELECT 1 FROM sample_users) OR EXISTS "
                                          "(SELECT 1 FROM sample_invitations) OR EXISTS (SELECT 1 FROM sample_files), "
                                          "(SELECT count(*) FROM entities) FROM sample_data") +
                              (lock ? " FOR UPDATE OF sample_data" : ""));
    SampleStatus status;
    status.state = row[0].as<std::string>();
    // NULL when no job holds the state; status.job then keeps its default.
    if (!row[1].is_null()) {
        status.job = row[1].as<std::string>();
    }
    status.registered = row[2].as<bool>();
    status.entities = row[3].as<long long>();
    return status;
}

std::optional<ApiError> load_refusal(const SampleStatus &status) {
    // Busy is checked first, so a running job is reported even when data is also registered.
    if (status.state == kSampleLoading || status.state == kSampleRemoving) {
        return sample_busy();
    }
    // Registered leftovers count as loaded whatever the state says, so a failed load that kept its
    // objects must be removed before loading again.
    if (status.state == kSampleLoaded || status.registered) {
        return ApiError(409, "sample_loaded",
                        "This workspace already holds the sample data. Remove it before loading it again.");
    }
    // The message agrees in number: 1 gives "1 entity." and 3 gives "3 entities."
    if (status.entities > 0) {
        return ApiError(409, "not_empty",
                        "Sample data goes into a workspace without entities; this one has " +
                            std::to_string(status.entities) + (status.entities == 1 ? " entity." : " entities."));
    }
    return std::nullopt;
}

std::optional<ApiError> removal_refusal(const SampleStatus &status) {
    if (status.state == kSampleLoading || status.state == kSampleRemoving) {
        return sample_busy();
    }
    // Removal is allowed when the state is loaded or anything is registered, so partial leftovers
    // can still be removed.
    if (status.state != kSampleLoaded && !status.registered) {
        return ApiError::not_found("no_sample_data", "This workspace holds no sample data.");
    }
    return std::nullopt;
}

void set_sample_state(pqxx::transaction_base &tx, std::string_view state, const std::string &job) {
    // No WHERE clause, so every row of sample_data is updated; read_sample_status expects exactly
    // one.
    tx.exec_params0("UPDATE sample_data SET state = $1, job = $2, updated_at = now()", std::string(state), job);
}

void start_sample_load(pqxx::transaction_base &tx, const std::string &job, long accounts, const std::string &folder) {
    // Clears loaded_at for the new load; accounts is narrowed to int for the column.
    tx.exec_params0("UPDATE sample_data SET state = 'loading', job = $1, accounts = $2, folder = $3, loaded_at = NULL, "
                    "updated_at = now()",
                    job, static_cast<int>(accounts), folder);
}

void mark_sample_loaded(pqxx::transaction_base &tx) {
    tx.exec0("UPDATE sample_data SET state = 'loaded', loaded_at = now(), updated_at = now()");
}

void settle_sample_state(pqxx::transaction_base &tx, std::string_view empty_state) {
    // Reads under lock so the decision and the update happen on a row no other job can change
    // meanwhile.
    const auto status = read_sample_status(tx, true);
    if (status.registered) {
        // Anything still registered ends as loaded, keeping an earlier loaded_at if one was set.
        tx.exec0("UPDATE sample_data SET state = 'loaded', loaded_at = coalesce(loaded_at, now()), updated_at = now()");
        return;
    }
    // Nothing registered: the caller's empty_state is set and accounts, folder and loaded_at are
    // cleared.
    tx.exec_params0(
        "UPDATE sample_data SET state = $1, accounts = 0, folder = '', loaded_at = NULL, updated_at = now()",
        std::string(empty_state));
}

bool sample_job_is(pqxx::transaction_base &tx, const std::string &job, std::string_view state) {
    // IS NOT DISTINCT FROM makes a NULL job in the row give false rather than NULL. FOR UPDATE
    // keeps the row locked so the caller can act on the answer before another job changes it.
    return tx
        .exec_params1("SELECT job IS NOT DISTINCT FROM $1 AND state = $2 FROM sample_data FOR UPDATE", job,
                      std::string(state))[0]
        .as<bool>();
}

void record_object(pqxx::transaction_base &tx, ObjectKind kind, const std::string &id) {
    // The ::uuid cast makes the insert fail for an id that is not a UUID.
    tx.exec_params0("INSERT INTO sample_objects (object_id, kind) VALUES ($1::uuid, $2)", id,
                    std::string(kind == ObjectKind::Entity ? "entity" : "series"));
}

void record_lookup(pqxx::transaction_base &tx, const std::string &id, const std::string &source_entity) {
    tx.exec_params0("INSERT INTO sample_lookups (lookup_id, source_entity) VALUES ($1::uuid, $2::uuid)", id,
                    source_entity);
}

void record_file(pqxx::transaction_base &tx, const std::string &id) {
    tx.exec_params0("INSERT INTO sample_files (file_id) VALUES ($1::uuid)", id);
}

SampleRegistry read_registry(pqxx::transaction_base &tx) {
    SampleRegistry registry;
    // Each list is ordered newest first by made.
    registry.series =
        registered_ids(tx.exec("SELECT object_id::text FROM sample_objects WHERE kind = 'series' ORDER BY made "
                               "DESC"));
    registry.entities =
        registered_ids(tx.exec("SELECT object_id::text FROM sample_objects WHERE kind = 'entity' ORDER BY "
                               "made DESC"));
    for (const auto &row : tx.exec("SELECT lookup_id::text, source_entity::text FROM sample_lookups ORDER BY made "
                                   "DESC")) {
        registry.lookups.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
    }
    registry.files = registered_ids(tx.exec("SELECT file_id::text FROM sample_files ORDER BY made DESC"));
    // exec1 again requires exactly one sample_data row.
    registry.folder = tx.exec1("SELECT folder FROM sample_data")[0].as<std::string>();
    return registry;
}

} // namespace vantlock::api::foundry
