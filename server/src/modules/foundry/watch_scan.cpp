/*
 * Runs one check of an object's watched source as a job. WatchScan::run leases the workspace
 * database connection, takes a per-object session lock on it, and loads the watch. It then sends a
 * ScanContext (services, job, workspace, watch and that locked connection) to either the folder
 * scan or the database scan. The folder scan skips files whose recorded size and modification time
 * are unchanged, then copies, stores, filters and appends each remaining file, committing that
 * file's bookkeeping on its own. Success or the failure text is written on object_watches before
 * the job finishes or fails.
 */
#include "modules/foundry/watch_scan.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/object_append.hpp"
#include "modules/foundry/row_filter.hpp"
#include "modules/foundry/watch.hpp"
#include "tenancy/workspace_directory.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <system_error>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

// The class part of the advisory lock that keeps checks of one object apart; the object is the other part.
constexpr int kWatchLockClass = 7301;

// Holds the object's check lock on `connection` (a session lock, so the check's own transactions commit as
// they go) until it goes out of scope.
class ObjectScanLock {
public:
    // pg_advisory_lock waits rather than failing, so a second check of the same object blocks here
    // until the first one's lock is released.
    ObjectScanLock(pqxx::connection &connection, std::string object_id)
        : m_connection(connection), m_object_id(std::move(object_id)) {
        pqxx::nontransaction(m_connection)
            .exec_params("SELECT pg_advisory_lock($1, hashtext($2))", kWatchLockClass, m_object_id);
    }
    // Each instance unlocks exactly once in its destructor; a copy or move would let one lock be
    // released twice.
    ObjectScanLock(const ObjectScanLock &) = delete;
    ObjectScanLock &operator=(const ObjectScanLock &) = delete;
    ObjectScanLock(ObjectScanLock &&) = delete;
    ObjectScanLock &operator=(ObjectScanLock &&) = delete;
    // Nothing may leave this destructor, since it can run while run() is unwinding from a failed
    // check.
    ~ObjectScanLock() {
        try {
            pqxx::nontransaction(m_connection)
                .exec_params("SELECT pg_advisory_unlock($1, hashtext($2))", kWatchLockClass, m_object_id);
        } catch (const std::exception &error) {
            // A connection that cannot unlock is broken, and a broken connection's locks are gone with it.
            log_warn("watched source " + m_object_id + ": could not release its check lock: " + one_line(error.what()));
        }
    }

private:
    pqxx::connection &m_connection;
    std::string m_object_id;
};

// A copy of a watched file in the upload folder, removed unless the file store took it.
class ScanCopy {
public:
    // A failure to create the folder is ignored here; it surfaces when copy_if_unchanged cannot
    // write to the path. Only a path is chosen, with a random token so two copies in one folder
    // get different names.
    explicit ScanCopy(const fs::path &folder) {
        std::error_code error;
        fs::create_directories(folder, error);
        m_path = folder / ("watch-" + random_token());
    }
    ScanCopy(const ScanCopy &) = delete;
    ScanCopy &operator=(const ScanCopy &) = delete;
    ScanCopy(ScanCopy &&) = delete;
    ScanCopy &operator=(ScanCopy &&) = delete;
    // The removal does not throw; if the file store already took the file, there is nothing left
    // to remove.
    ~ScanCopy() {
        std::error_code error;
        fs::remove(m_path, error);
    }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// Holds only references to run()'s locals, so it must not outlive that call. `bookkeeping` is the
// same connection the ObjectScanLock was taken on.
struct ScanContext {
    Services &services;
    JobContext &job;
    const WorkspaceRef &workspace;
    const StoredWatch &watch;
    pqxx::connection &bookkeeping; // holds the object's check lock
};

// The stored file the object's rows come from: the new file itself, or the rows of it the filter keeps.
nlohmann::json filtered_file(ScanContext &scan, nlohmann::json file) {
    auto filters = scan.watch.filters;
    auto logic = scan.watch.logic;
    // A null filter on the watch falls back to the object's row in ingest_filters; without such a
    // row, `filters` stays null and the file passes through unfiltered.
    if (filters.is_null()) {
        pqxx::read_transaction read(scan.bookkeeping);
        const auto saved = read.exec_params(
            "SELECT filters::text, logic FROM ingest_filters WHERE object_id = $1::uuid", scan.watch.object_id);
        if (!saved.empty()) {
            filters = nlohmann::json::parse(saved[0][0].as<std::string>());
            logic = saved[0][1].as<std::string>();
        }
    }
    // A non-array or an empty array means no filter, so the stored file is appended as it is.
    if (!filters.is_array() || filters.empty()) {
        return file;
    }
    // Fields are taken from the file column of their name in any case, and so are the filter's columns.
    const auto headers = file.value("headers", std::vector<std::string>());
    for (auto &condition : filters) {
        if (!condition.is_object() || !condition.value("column", nlohmann::json()).is_string()) {
            continue;
        }
        const auto wanted = condition["column"].get<std::string>();
        // An exact header match is kept as written. Otherwise the first header equal without
        // regard to case replaces the name, so "region" becomes "Region". A column no header
        // matches is left unchanged.
        if (std::find(headers.begin(), headers.end(), wanted) != headers.end()) {
            continue;
        }
        const auto same = std::find_if(headers.begin(), headers.end(),
                                       [&](const std::string &header) { return iequals(header, wanted); });
        if (same != headers.end()) {
            condition["column"] = *same;
        }
    }
    auto kept = filter_stored_file(scan.services, scan.workspace, scan.watch.created_by,
                                   {{"file_id", file["id"]}, {"filters", filters}, {"logic", logic}});
    return std::move(kept["file"]);
}

// Appends a stored file to the object, each field from the file column of its name (in any case); fields
// the file lacks are left as they are. Answers the append's message.
std::string append_watched_file(ScanContext &scan, const nlohmann::json &stored) {
    // Columns are read in a short read transaction that closes before the append starts its own
    // work on the connection.
    const auto file = filtered_file(scan, stored);
    const auto headers = file.value("headers", std::vector<std::string>());
    std::vector<ColumnSpec> columns;
    {
        pqxx::read_transaction read(scan.bookkeeping);
        columns = load_columns(read, scan.watch.object_id);
    }
    auto data = nlohmann::json::array();
    for (const auto &column : columns) {
        // Calculated fields are not filled from files, so they get no entry.
        if (column.is_calculated_field) {
            continue;
        }
        const bool present = std::any_of(headers.begin(), headers.end(),
                                         [&](const std::string &header) { return iequals(header, column.name); });
        // A column with a matching header is sent under the column's own name, so column "Amount"
        // with header "AMOUNT" sends "Amount". A column without one is sent with an empty name.
        data.push_back({{"id", column.column_id}, {"selected", present ? column.name : std::string()}});
    }
    const auto answer =
        append_object_file(scan.services, scan.workspace, scan.watch.created_by, scan.watch.object_id,
                           {{"file_id", file["id"]}, {"data", std::move(data)}, {"discardFailedRows", true}});
    return answer.value("message", std::string());
}

// An unreadable pattern or an unlistable folder becomes a JobFailure, and run() writes that text
// on the watch.
nlohmann::json scan_watched_folder(ScanContext &scan) {
    const auto &watch = scan.watch;
    const auto pattern = parse_folder_pattern(watch.pattern);
    if (!pattern) {
        throw JobFailure(pattern.error());
    }
    auto listed = list_watched_folder(watch.path, *pattern);
    if (!listed) {
        throw JobFailure(listed.error());
    }
    std::map<std::string, FileStamp, std::less<>> recorded;
    {
        pqxx::read_transaction read(scan.bookkeeping);
        for (const auto &row : read.exec_params("SELECT name, size_bytes, modified_ns FROM watched_files "
                                                "WHERE object_id = $1::uuid",
                                                watch.object_id)) {
            recorded[row[0].as<std::string>()] = {row[1].as<std::uintmax_t>(), row[2].as<long long>()};
        }
    }
    // Oldest first, so that a newer file's values win where two files hold the same record.
    auto &files = *listed;
    // Ties in modification time are ordered by name, so files with equal times are loaded in the
    // same order on every check.
    std::sort(files.begin(), files.end(), [](const WatchedFile &a, const WatchedFile &b) {
        return a.stamp.modified_ns != b.stamp.modified_ns ? a.stamp.modified_ns < b.stamp.modified_ns
                                                          : a.match.name < b.match.name;
    });
    auto loaded = nlohmann::json::array();
    auto waiting = nlohmann::json::array();
    std::string message;
    for (const auto &file : files) {
        const auto &name = file.match.name;
        // A file is skipped only when its name is recorded with an identical stamp; any change in
        // size or time loads the whole file again.
        if (const auto seen = recorded.find(name); seen != recorded.end() && seen->second == file.stamp) {
            continue;
        }
        // A file still being written (its size or time moves while it is copied) is left for the next check.
        const ScanCopy copy(scan.services.config.upload_dir());
        if (!copy_if_unchanged(file.match.path, file.stamp, copy.path())) {
            log_info("watched folder of " + watch.object_id + ": " + one_line(name) +
                     " changed while it was read; the next check loads it");
            waiting.push_back(name);
            continue;
        }
        scan.job.step("Loading " + one_line(name));
        try {
            const auto stored = store_file(scan.services, scan.workspace, watch.created_by,
                                           fs::path(name).filename().string(), copy.path(), true);
            message = append_watched_file(scan, stored);
        } catch (const ApiError &refused) {
            throw JobFailure(one_line(name) + ": " + refused.message());
        }
        // The file is recorded only after its append succeeds. If the server stops between the two
        // steps, the file is not recorded and the next check appends it again.
        pqxx::work work(scan.bookkeeping);
        work.exec_params0("INSERT INTO watched_files (object_id, name, size_bytes, modified_ns, loaded) "
                          "VALUES ($1::uuid, $2, $3, $4, true) ON CONFLICT (object_id, name) DO UPDATE SET "
                          "size_bytes = EXCLUDED.size_bytes, modified_ns = EXCLUDED.modified_ns, loaded = true, "
                          "recorded_at = now()",
                          watch.object_id, name, static_cast<long long>(file.stamp.size), file.stamp.modified_ns);
        work.exec_params0("UPDATE object_watches SET last_file = $2 WHERE object_id = $1::uuid", watch.object_id, name);
        work.commit();
        loaded.push_back(name);
    }
    // `message` holds only the last loaded file's append message; it is left out when no file was
    // loaded.
    nlohmann::json result = {{"count", loaded.size()}, {"files", std::move(loaded)}};
    if (!waiting.empty()) {
        result["waiting"] = std::move(waiting);
    }
    if (!message.empty()) {
        result["message"] = message;
    }
    return result;
}

nlohmann::json scan_watched_database(ScanContext &scan) {
    const auto &source = scan.watch.source;
    scan.job.step("Running the query on " + one_line(source.database) + " at " + one_line(source.host));
    try {
        const auto rows =
            store_database_rows(scan.services, scan.workspace, scan.watch.created_by, source, std::nullopt);
        scan.job.step("Loading " + rows.file.value("file_name", std::string("the query's rows")));
        // A database watch always reports one load, since the query's rows become a single stored
        // file.
        return {{"count", 1}, {"message", append_watched_file(scan, rows.file)}};
    } catch (const ApiError &refused) {
        throw JobFailure(refused.message());
    }
}

} // namespace

void WatchScan::run(JobContext &job) {
    const auto &payload = job.payload();
    // A workspace that no longer resolves fails the job before any connection is leased.
    const auto workspace = m_services.workspaces.find(payload.value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    const auto object_id = payload.value("object_id", std::string());
    auto lease = m_services.pools.lease(workspace->database);
    // Declared after the lease, so it is destroyed first and the lock is released before the
    // connection goes back to the pool. It stays held through the final status update.
    const ObjectScanLock lock(*lease, object_id);
    std::optional<StoredWatch> watch;
    {
        pqxx::read_transaction read(*lease);
        watch = find_watch(read, object_id);
    }
    // A watch removed while the job was queued ends the job quietly; object_watches is not
    // touched.
    if (!watch) {
        job.set_result({{"count", 0}, {"note", "The source is no longer watched."}});
        return;
    }
    ScanContext scan{m_services, job, *workspace, *watch, *lease};
    nlohmann::json result;
    std::string failure;
    // JobFailure text reaches the user as written. Any other exception is logged and its text
    // wrapped, so every failure leaves a message on the watch.
    try {
        result = watch->type == "folder" ? scan_watched_folder(scan) : scan_watched_database(scan);
    } catch (const JobFailure &error) {
        failure = error.what();
    } catch (const std::exception &error) {
        log_error("watched source " + object_id + ": the check failed: " + one_line(error.what()));
        failure = "The check failed on the server: " + one_line(error.what());
    }
    // The status is committed before the failure is thrown again, so the watch shows the error.
    // last_synced_on moves only on success.
    pqxx::work work(*lease);
    if (failure.empty()) {
        work.exec_params0("UPDATE object_watches SET last_scan = now(), last_synced_on = now(), error = NULL "
                          "WHERE object_id = $1::uuid",
                          object_id);
    } else {
        work.exec_params0("UPDATE object_watches SET last_scan = now(), error = $2 WHERE object_id = $1::uuid",
                          object_id, failure);
    }
    work.commit();
    if (!failure.empty()) {
        throw JobFailure(failure);
    }
    job.set_result(result);
}

// Each loaded file was already committed with its bookkeeping row, so a failed job has nothing to
// undo.
void WatchScan::cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) {
    // Each file's load committed on its own; what failed left nothing behind.
}

// An interrupted check is only marked failed. Files it committed stay recorded and are skipped
// next time, while unrecorded ones are loaded by the next check.
void WatchScan::recover(JobRecovery &recovery) {
    recovery.mark_failed("The server stopped while it was checking this watched source; the next check picks it up.");
}

} // namespace vantlock::api::foundry
