#pragma once

#include "common/result.hpp"
#include "modules/foundry/data_object.hpp"
#include "modules/foundry/import_database.hpp"
#include "modules/foundry/import_folder.hpp"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/transaction>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// A check of an object's watched source: a folder's new or changed files, or a database query's rows, are
// appended to the object. Payload: {workspace, object_id}.
inline constexpr std::string_view kWatchScanJob = "pipeline.watch_scan";

// GET foundry/pipeline/<kind>/<id>/watch (kind "entity" or "foundry"): {watch (null when none), matches (a folder's
// files, newest first: {name, modified, loaded}), error (why the last check failed, or why the folder cannot be read
// now)}.
nlohmann::json read_watch(Services &services, RequestContext &ctx, ObjectKind kind);
// PUT: folder {type, path, pattern, load_existing, scan_now, filters, logic} or database {type, engine, host,
// port, database, user, query, every, password, scan_now, filters, logic}; answers what GET does, plus the
// check's task_id (null when scan_now is false).
nlohmann::json save_watch(Services &services, RequestContext &ctx, ObjectKind kind);
// DELETE: the object watches nothing from now on.
nlohmann::json delete_watch(Services &services, RequestContext &ctx, ObjectKind kind);
// POST .../watch/scan: {task_id} of a check started now.
nlohmann::json scan_watch_now(Services &services, RequestContext &ctx, ObjectKind kind);

// For the scheduler, every few minutes: queues a check of every watched folder that holds a new or changed
// file, can't be read or failed its last check (a folder with nothing new is only marked as looked at), and
// of every database source whose interval has run out since its last check (or since it was saved), in every
// ready workspace; an object whose check is still queued or running is left alone. Answers how many checks it
// queued.
int enqueue_due_watch_scans(Services &services);

// Queues a check of the object's watched source; answers the job id.
std::string enqueue_watch_scan(Services &services, const std::string &workspace_id, const std::string &object_id);

// A watched source as stored.
struct StoredWatch {
    std::string object_id;
    std::string type; // "folder" or "database"
    std::string path;
    std::string pattern;
    DatabaseSource source;
    nlohmann::json filters; // the watch's own row filter; null when the object's ingest filter applies
    std::string logic;
    std::optional<std::string> last_scan; // UTC text
    std::optional<std::string> last_file;
    std::optional<std::string> error;
    long long created_by = 0; // 0 when that user is gone
};

std::optional<StoredWatch> find_watch(pqxx::transaction_base &tx, const std::string &object_id);

// What identifies one version of a file: its size and modification time.
struct FileStamp {
    std::uintmax_t size = 0;
    long long modified_ns = 0;
    bool operator==(const FileStamp &) const = default;
};
std::optional<FileStamp> stamp_file(const std::filesystem::path &path);

// Copies the version of a file that `listed` identifies to `to`, only when the file still is that version
// before and after the copy: a file replaced or still being written since it was listed is not copied (false,
// and nothing is left at `to`), so it can wait for the next check.
bool copy_if_unchanged(const std::filesystem::path &from, const FileStamp &listed, const std::filesystem::path &to);

struct WatchedFile {
    FolderMatch match;
    FileStamp stamp;
};

// The files of a watched folder that its pattern matches, newest first; a text for the user when the path
// is not the full path of a folder this computer can read.
Result<std::vector<WatchedFile>> list_watched_folder(const std::string &path, const FolderPattern &pattern);

} // namespace vantlock::api::foundry
