/*
 * Stores, shows and schedules checks of the folder or database source that an object watches.
 * save_watch validates the whole body, and lists the folder or reads the database source, before
 * opening one transaction that upserts object_watches and, when the place changed, resets
 * watched_files; it commits and may then queue a check through enqueue_watch_scan. watch_answer
 * and folder_needs_check both compare a fresh list_watched_folder listing, by file name, against
 * the stamps recorded in watched_files. enqueue_due_watch_scans walks every ready workspace, marks
 * folders with nothing new as looked at, and queues checks for the rest unless a check job for
 * that object is already queued or running in the control database's jobs table.
 */
#include "modules/foundry/watch.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "common/secret_box.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"
#include "modules/foundry/pipeline_status.hpp"
#include "modules/foundry/row_filter.hpp"
#include "modules/foundry/source_query.hpp"
#include "tenancy/workspace_directory.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <pqxx/pqxx>
#include <set>
#include <system_error>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

// Caps only what watch_answer shows; the listing itself is not cut, so folder_needs_check still
// compares every matching file.
constexpr std::size_t kWatchMatchesShown = 50;
// Used by read_folder_watch when the pattern field is empty, so an empty pattern is never an
// error.
constexpr std::string_view kWatchDefaultPattern = "*.csv";

// A source's interval as SQL, from its `every` column.
constexpr const char *kWatchIntervalSql =
    "CASE w.every WHEN 'HOURLY' THEN interval '1 hour' WHEN 'DAILY' THEN interval '1 day' "
    "ELSE interval '7 days' END";

// A typed password, overwritten when it goes.
struct TypedPassword {
    // nullopt when no password was typed; read_database_source fills it in place, and the deleted
    // copy and move operations stop the struct, and the text in it, from being duplicated.
    std::optional<std::string> text;
    TypedPassword() = default;
    TypedPassword(const TypedPassword &) = delete;
    TypedPassword &operator=(const TypedPassword &) = delete;
    TypedPassword(TypedPassword &&) = delete;
    TypedPassword &operator=(TypedPassword &&) = delete;
    // Runs on every exit from save_watch, including when it throws after the password was read.
    ~TypedPassword() {
        if (text) {
            wipe_secret(*text);
        }
    }
};

// true/false, or `fallback` when left out or null.
bool watch_flag(const nlohmann::json &body, std::string_view key, bool fallback, FieldErrors &errors) {
    const auto found = body.find(std::string(key));
    if (found == body.end() || found->is_null()) {
        return fallback;
    }
    // A value of the wrong type records a field error but still answers the fallback, so the
    // caller goes on checking the other fields before its errors.check().
    if (!found->is_boolean()) {
        errors.add(std::string(key), std::string(key) + " must be true or false.");
        return fallback;
    }
    return found->get<bool>();
}

// Resolves the route's id to an object of this kind in its own short read transaction; only the id
// is kept.
std::string watch_object_id(Services &services, RequestContext &ctx, ObjectKind kind) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    return load_object(read, kind, ctx.param("id")).id;
}

// Thrown by delete_watch and scan_watch_now when the object has no row in object_watches.
ApiError watch_missing(ObjectKind kind) {
    return ApiError::not_found("watch_missing",
                               std::string(kind == ObjectKind::Series ? "This time series" : "This entity") +
                                   " watches no folder or database.");
}

// What GET answers for the object's watch, read in `tx`.
nlohmann::json watch_answer(pqxx::transaction_base &tx, const std::string &object_id) {
    const auto watch = find_watch(tx, object_id);
    if (!watch) {
        // With no watch, the same three keys come back, holding nulls and an empty array, so the
        // answer has one shape either way.
        return {{"watch", nullptr}, {"matches", nlohmann::json::array()}, {"error", nullptr}};
    }
    const auto optional_text = [](const std::optional<std::string> &text) {
        return text ? nlohmann::json(*text) : nlohmann::json();
    };
    nlohmann::json shown;
    auto matches = nlohmann::json::array();
    // Starts as the stored error of the last check; a listing failure below fills it only when
    // that is null, so a stored error wins.
    auto error = optional_text(watch->error);
    if (watch->type == "folder") {
        shown = {{"type", "folder"},
                 {"path", watch->path},
                 {"pattern", watch->pattern},
                 {"last_scan", optional_text(watch->last_scan)},
                 {"last_file", optional_text(watch->last_file)}};
        // A stored pattern that no longer parses is reported exactly like an unreadable folder,
        // through the listing's error.
        const auto pattern = parse_folder_pattern(watch->pattern);
        const auto listed = pattern ? list_watched_folder(watch->path, *pattern)
                                    : Result<std::vector<WatchedFile>>(failed(pattern.error()));
        if (!listed) {
            if (error.is_null()) {
                error = listed.error();
            }
        } else {
            // Stamps of every recorded file by name, whether it was loaded or passed over when the
            // watch was saved.
            std::map<std::string, FileStamp, std::less<>> recorded;
            for (const auto &row : tx.exec_params("SELECT name, size_bytes, modified_ns FROM watched_files "
                                                  "WHERE object_id = $1::uuid",
                                                  object_id)) {
                recorded[row[0].as<std::string>()] = {row[1].as<std::uintmax_t>(), row[2].as<long long>()};
            }
            // Only the first kWatchMatchesShown entries of the listing appear; a folder with 120
            // matches shows 50.
            for (std::size_t i = 0; i < listed->size() && i < kWatchMatchesShown; ++i) {
                const auto &file = (*listed)[i];
                const auto seen = recorded.find(file.match.name);
                // A file passed over when the watch was saved counts as loaded: no check will load it as it is.
                matches.push_back({{"name", file.match.name},
                                   {"modified", file.match.modified},
                                   {"loaded", seen != recorded.end() && seen->second == file.stamp}});
            }
        }
    } else {
        // The password never goes into the answer; only whether one is saved, from
        // source_password_saved.
        const auto &source = watch->source;
        shown = {{"type", "database"},
                 {"engine", source.engine},
                 {"host", source.host},
                 {"port", source.port},
                 {"database", source.database},
                 {"user", source.user},
                 {"query", source.query},
                 {"every", source.every},
                 {"has_password", source_password_saved(tx, source)},
                 {"last_scan", optional_text(watch->last_scan)}};
    }
    // Filters and logic appear only when the watch has its own filter; a null filters column
    // leaves both out.
    if (!watch->filters.is_null()) {
        shown["filters"] = watch->filters;
        shown["logic"] = watch->logic;
    }
    return {{"watch", std::move(shown)}, {"matches", std::move(matches)}, {"error", std::move(error)}};
}

// Everything read_folder_watch checks before any transaction opens; present holds the folder's
// current matches, recorded as passed over when load_existing is false.
struct FolderWatchRequest {
    std::string path;
    FolderPattern pattern;
    std::vector<WatchedFile> present;
};

FolderWatchRequest read_folder_watch(const nlohmann::json &body) {
    FieldErrors errors;
    FolderWatchRequest request;
    request.path = text_field(body, "path", "Folder on this computer", 4096, errors);
    auto pattern_text = text_field(body, "pattern", "File name pattern", 1000, errors);
    // Added after both text_field calls, so a missing path and a bad pattern length come back
    // together from one errors.check().
    if (request.path.empty()) {
        errors.add("path", "Folder on this computer is required.");
    }
    errors.check();
    if (pattern_text.empty()) {
        pattern_text = kWatchDefaultPattern;
    }
    // The pattern is parsed only after the field errors passed; a parse failure is a separate 400
    // naming the pattern field.
    auto pattern = parse_folder_pattern(pattern_text);
    if (!pattern) {
        throw ApiError(400, "invalid_pattern", pattern.error()).with_field("pattern", pattern.error());
    }
    request.pattern = std::move(*pattern);
    // Listing here refuses a relative or unreadable path with a 400 on path before anything is
    // saved.
    auto listed = list_watched_folder(request.path, request.pattern);
    if (!listed) {
        throw ApiError(400, "folder_unreadable", listed.error()).with_field("path", listed.error());
    }
    request.present = std::move(*listed);
    return request;
}

} // namespace

// A file that cannot be sized or timed, for example one removed after listing, answers nullopt
// rather than throwing.
std::optional<FileStamp> stamp_file(const fs::path &path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    const auto written = fs::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    // file_clock is converted to the system clock and then to nanoseconds since its epoch, giving
    // one integer that fits the modified_ns column.
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    return FileStamp{size,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count())};
}

// The first stamp skips the copy when the file already changed; the second catches a write during
// the copy. A nullopt stamp never equals `listed`, so a vanished file also fails.
bool copy_if_unchanged(const fs::path &from, const FileStamp &listed, const fs::path &to) {
    std::error_code error;
    if (stamp_file(from) == listed && fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) &&
        stamp_file(from) == listed) {
        return true;
    }
    // Removal uses the error_code overload, so it does not throw when nothing was created at `to`.
    fs::remove(to, error);
    return false;
}

Result<std::vector<WatchedFile>> list_watched_folder(const std::string &path, const FolderPattern &pattern) {
    const auto shown = one_line(path);
    // Relative paths are refused before canonical, so the result never depends on the server's
    // working directory.
    if (!fs::path(path).is_absolute()) {
        return failed(shown + " is not a full path: give the folder's whole path, from the top of the drive.");
    }
    const auto unreadable = shown + " is not a folder this computer can read.";
    std::error_code error;
    // canonical resolves links and dot segments, so scan_folder walks the real folder and a
    // missing one fails here.
    const auto root = fs::canonical(path, error);
    if (error || !fs::is_directory(root, error)) {
        return failed(unreadable);
    }
    // A folder this user may not open lists as empty; say so rather than report nothing new.
    if (const fs::directory_iterator opened(root, error); error) {
        return failed(unreadable);
    }
    std::vector<WatchedFile> files;
    for (auto &match : scan_folder(root, pattern)) {
        // A file that went between the listing and now is simply not there.
        if (const auto stamp = stamp_file(match.path)) {
            files.push_back({std::move(match), *stamp});
        }
    }
    return files;
}

std::optional<StoredWatch> find_watch(pqxx::transaction_base &tx, const std::string &object_id) {
    // coalesce turns the null columns of the other kind of source into '' or 0 and logic into
    // 'AND', so StoredWatch gets plain values; last_scan, last_file and error stay nullable.
    const auto rows = tx.exec_params(
        "SELECT type, coalesce(path, ''), coalesce(pattern, ''), coalesce(engine, ''), coalesce(host, ''), "
        "coalesce(port, 0), coalesce(database_name, ''), coalesce(user_name, ''), coalesce(query, ''), "
        "coalesce(every, ''), filters::text, coalesce(logic, 'AND'), " +
            utc_text_sql("last_scan") + ", last_file, error, coalesce(created_by, 0) " +
            "FROM object_watches WHERE object_id = $1::uuid",
        object_id);
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto &row = rows[0];
    const auto optional_text = [](const pqxx::field &field) {
        return field.is_null() ? std::nullopt : std::optional<std::string>(field.as<std::string>());
    };
    StoredWatch watch;
    watch.object_id = object_id;
    watch.type = row[0].as<std::string>();
    watch.path = row[1].as<std::string>();
    watch.pattern = row[2].as<std::string>();
    watch.source = {row[3].as<std::string>(), row[4].as<std::string>(), row[5].as<int>(),
                    row[6].as<std::string>(), row[7].as<std::string>(), row[8].as<std::string>(),
                    row[9].as<std::string>()};
    // filters is stored as jsonb and read back as text to parse; SQL null stays JSON null.
    watch.filters = row[10].is_null() ? nlohmann::json() : nlohmann::json::parse(row[10].as<std::string>());
    watch.logic = row[11].as<std::string>();
    watch.last_scan = optional_text(row[12]);
    watch.last_file = optional_text(row[13]);
    watch.error = optional_text(row[14]);
    // A null created_by reads as 0 through the coalesce above.
    watch.created_by = row[15].as<long long>();
    return watch;
}

std::string enqueue_watch_scan(Services &services, const std::string &workspace_id, const std::string &object_id) {
    // Named after the object for the Job page; a name that cannot be read leaves the job unnamed, not unqueued.
    std::string name;
    try {
        // An unknown workspace leaves the name empty; the job is still queued below.
        if (const auto workspace = services.workspaces.find(workspace_id)) {
            auto lease = services.pools.lease(workspace->database);
            pqxx::read_transaction read(*lease);
            const auto found = find_object(read, object_id);
            name = found ? found->display_name : "";
        }
    } catch (const std::exception &) {
        name.clear();
    }
    return services.jobs.enqueue(kWatchScanJob, workspace_id, {{"workspace", workspace_id}, {"object_id", object_id}},
                                 {.label = "Check watched source", .object = name, .object_id = object_id});
}

nlohmann::json read_watch(Services &services, RequestContext &ctx, ObjectKind kind) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    // The object must exist and be of this kind; a missing watch still answers normally, with
    // nulls.
    return watch_answer(read, load_object(read, kind, ctx.param("id")).id);
}

// All validation (type, flags, filter, folder listing or source and its query) happens before the
// transaction, so a bad body leaves the stored watch untouched.
nlohmann::json save_watch(Services &services, RequestContext &ctx, ObjectKind kind) {
    const auto &body = require_object(ctx.json());
    const auto &workspace = ctx.current_workspace();
    const auto user = ctx.current_caller().id;
    FieldErrors errors;
    // Lowercased, so "Folder" is accepted; the type check runs only when text_field raised no
    // error, so an empty type gives one message.
    const auto type = ascii_lower(text_field(body, "type", "Source", 20, errors));
    if (errors.empty() && type != "folder" && type != "database") {
        errors.add("type", "Choose a folder or a database to watch.");
    }
    const bool scan_now = watch_flag(body, "scan_now", true, errors);
    const bool load_existing = watch_flag(body, "load_existing", false, errors);
    errors.check();
    const auto filter = read_saved_row_filter(body);
    // An empty filter stores SQL null in both filters and logic, which find_watch reads back as
    // null filters.
    const auto filters = filter.filters.empty() ? std::optional<std::string>() : filter.filters.dump();
    const auto logic = filter.filters.empty() ? std::optional<std::string>() : filter.logic;

    std::optional<FolderWatchRequest> folder;
    std::optional<DatabaseSource> source;
    TypedPassword password;
    if (type == "folder") {
        folder = read_folder_watch(body);
    } else {
        source = read_database_source(body, password.text);
        // Only the validation result is used; the query stored is the one read_database_source
        // gave.
        if (const auto query = read_only_source_query(source->query); !query) {
            throw ApiError(400, "invalid_query", query.error()).with_field("query", query.error());
        }
    }

    std::string object_id;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        object_id = load_object(work, kind, ctx.param("id"), true).id;
        // Read in the same transaction as the upsert below, so same_place reflects the row being
        // replaced.
        const auto before = find_watch(work, object_id);
        // The same place keeps what was loaded from it, and when it was last checked.
        bool same_place = false;
        // Folders compare path and pattern text exactly; databases compare engine, host without
        // case, port, database, user and query. every and the filter are not compared, so changing
        // them keeps the history; host "DB1" to "db1" counts as the same place.
        if (before && folder) {
            same_place =
                before->type == "folder" && before->path == folder->path && before->pattern == folder->pattern.text;
        } else if (before && source) {
            const auto &was = before->source;
            same_place = before->type == "database" && was.engine == source->engine &&
                         iequals(was.host, source->host) && was.port == source->port &&
                         was.database == source->database && was.user == source->user && was.query == source->query;
        }
        // The password is remembered only when one was typed; otherwise this code leaves any saved
        // one as it is.
        if (source && password.text) {
            remember_source_password(services, work, *source, *password.text, user);
        }
        const auto text_or_null = [](bool present, const std::string &text) {
            return present ? std::optional<std::string>(text) : std::nullopt;
        };
        // nullif turns user 0 into NULL. $15 is same_place: when true last_scan, last_synced_on
        // and last_file are kept, otherwise the CASE without ELSE sets them to NULL. error is
        // always cleared, and text_or_null writes NULL into the columns of the other kind of
        // source.
        work.exec_params0(
            "INSERT INTO object_watches (object_id, type, path, pattern, engine, host, port, database_name, "
            "  user_name, query, every, filters, logic, created_by) "
            "VALUES ($1::uuid, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12::jsonb, $13, nullif($14::bigint, 0)) "
            "ON CONFLICT (object_id) DO UPDATE SET type = EXCLUDED.type, path = EXCLUDED.path, "
            "  pattern = EXCLUDED.pattern, engine = EXCLUDED.engine, host = EXCLUDED.host, port = EXCLUDED.port, "
            "  database_name = EXCLUDED.database_name, user_name = EXCLUDED.user_name, query = EXCLUDED.query, "
            "  every = EXCLUDED.every, filters = EXCLUDED.filters, logic = EXCLUDED.logic, "
            "  created_by = EXCLUDED.created_by, saved_at = now(), error = NULL, "
            "  last_scan = CASE WHEN $15 THEN object_watches.last_scan END, "
            "  last_synced_on = CASE WHEN $15 THEN object_watches.last_synced_on END, "
            "  last_file = CASE WHEN $15 THEN object_watches.last_file END",
            object_id, type, text_or_null(folder.has_value(), folder ? folder->path : ""),
            text_or_null(folder.has_value(), folder ? folder->pattern.text : ""),
            text_or_null(source.has_value(), source ? source->engine : ""),
            text_or_null(source.has_value(), source ? source->host : ""),
            source ? std::optional<int>(source->port) : std::nullopt,
            text_or_null(source.has_value(), source ? source->database : ""),
            text_or_null(source.has_value(), source ? source->user : ""),
            text_or_null(source.has_value(), source ? source->query : ""),
            text_or_null(source.has_value(), source ? source->every : ""), filters, logic, user, same_place);
        // A new place forgets every recorded file; for a database source nothing is recorded again
        // here.
        if (!same_place) {
            work.exec_params0("DELETE FROM watched_files WHERE object_id = $1::uuid", object_id);
            // Each present file is recorded with loaded false, so its stamp counts as known; with
            // load_existing true the table stays empty and the first check treats every matching
            // file as new.
            if (folder && !load_existing) {
                // What is there now is passed over; only files that arrive or change later are loaded.
                for (const auto &file : folder->present) {
                    work.exec_params0("INSERT INTO watched_files (object_id, name, size_bytes, modified_ns, loaded) "
                                      "VALUES ($1::uuid, $2, $3, $4, false)",
                                      object_id, file.match.name, static_cast<long long>(file.stamp.size),
                                      file.stamp.modified_ns);
                }
            }
        }
        // Committed before queueing, so the check job reads the watch as saved.
        work.commit();
    }
    log_info("workspace " + workspace.id + ": " + std::string(kind_name(kind)) + " " + object_id + " now watches a " +
             type);
    nlohmann::json task_id;
    if (scan_now) {
        task_id = enqueue_watch_scan(services, workspace.id, object_id);
    }
    // The answer is read in a fresh transaction after the commit, so it shows what was stored.
    auto lease = services.pools.lease(workspace.database);
    pqxx::read_transaction read(*lease);
    auto answer = watch_answer(read, object_id);
    // Stays JSON null when scan_now is false.
    answer["task_id"] = std::move(task_id);
    return answer;
}

nlohmann::json delete_watch(Services &services, RequestContext &ctx, ObjectKind kind) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    const auto object_id = load_object(work, kind, ctx.param("id")).id;
    // RETURNING 1 makes an empty result mean there was no watch; throwing leaves the uncommitted
    // transaction to roll back.
    if (work.exec_params("DELETE FROM object_watches WHERE object_id = $1::uuid RETURNING 1", object_id).empty()) {
        throw watch_missing(kind);
    }
    work.commit();
    return {{"watch", nullptr}};
}

// The object is resolved first, so an unknown id fails there before the watch check.
nlohmann::json scan_watch_now(Services &services, RequestContext &ctx, ObjectKind kind) {
    const auto object_id = watch_object_id(services, ctx, kind);
    {
        auto lease = services.pools.lease(ctx.current_workspace().database);
        pqxx::read_transaction read(*lease);
        // Existence is checked in its own read transaction, closed before the job is queued.
        if (read.exec_params("SELECT 1 FROM object_watches WHERE object_id = $1::uuid", object_id).empty()) {
            throw watch_missing(kind);
        }
    }
    return {{"task_id", enqueue_watch_scan(services, ctx.current_workspace().id, object_id)}};
}

namespace {

// Whether a watched folder has something for a check to do: a matching file new or changed since it was loaded,
// a folder that can't be read (the check reports why), or a last check that failed (the next good one clears
// it). A folder with nothing new is only marked as looked at, so the Job page is not filled with empty checks.
bool folder_needs_check(pqxx::transaction_base &tx, const std::string &object_id, const std::string &path,
                        const std::string &pattern_text, bool failed) {
    // A failed last check, an unparseable pattern or an unreadable folder each need a check, so
    // the job can report or clear it.
    if (failed) {
        return true;
    }
    const auto pattern = parse_folder_pattern(pattern_text);
    if (!pattern) {
        return true;
    }
    const auto listed = list_watched_folder(path, *pattern);
    if (!listed) {
        return true;
    }
    // Any listed file with no recorded stamp, or a different size or time, needs a check; a.csv
    // recorded as {100, t} and listed as {120, t} does. Recorded files that have vanished do not
    // count.
    std::map<std::string, FileStamp, std::less<>> recorded;
    for (const auto &row : tx.exec_params("SELECT name, size_bytes, modified_ns FROM watched_files "
                                          "WHERE object_id = $1::uuid",
                                          object_id)) {
        recorded[row[0].as<std::string>()] = {row[1].as<std::uintmax_t>(), row[2].as<long long>()};
    }
    return std::any_of(listed->begin(), listed->end(), [&](const WatchedFile &file) {
        const auto seen = recorded.find(file.match.name);
        return seen == recorded.end() || seen->second != file.stamp;
    });
}

} // namespace

int enqueue_due_watch_scans(Services &services) {
    int queued = 0;
    for (const auto &listed : services.workspaces.ready_workspaces()) {
        // A workspace this server cannot open now is passed over; the others are checked all the same.
        const auto workspace = services.workspaces.find(listed.id);
        if (!workspace) {
            continue;
        }
        // Each workspace has its own try, so one failing database logs a warning and the loop goes
        // on.
        try {
            std::vector<std::string> due;
            {
                auto lease = services.pools.lease(workspace->database);
                pqxx::work work(*lease);
                // Folders are always selected; a database source only when last_scan, or saved_at
                // if never checked, plus its interval has passed. DAILY saved at 09:00 and never
                // checked is due from 09:00 the next day; any every other than HOURLY or DAILY
                // counts as 7 days. Oldest saved watches come first.
                for (const auto &row :
                     work.exec(std::string("SELECT w.object_id::text, w.type, w.path, w.pattern, w.error IS NOT NULL "
                                           "FROM object_watches w WHERE w.type = 'folder' OR coalesce(w.last_scan, "
                                           "w.saved_at) + ") +
                               kWatchIntervalSql + " <= now() ORDER BY w.saved_at")) {
                    const auto object_id = row[0].as<std::string>();
                    // Only folders are tested here; every database row reaching this point is due.
                    // A folder with nothing to do gets last_scan set in this transaction,
                    // committed below.
                    if (row[1].as<std::string>() == "folder" &&
                        !folder_needs_check(work, object_id, row[2].as<std::string>(), row[3].as<std::string>(),
                                            row[4].as<bool>())) {
                        work.exec_params0("UPDATE object_watches SET last_scan = now() WHERE object_id = $1::uuid",
                                          object_id);
                        continue;
                    }
                    due.push_back(object_id);
                }
                work.commit();
            }
            // A workspace with nothing due skips the control database query.
            if (due.empty()) {
                continue;
            }
            std::set<std::string, std::less<>> busy;
            {
                // Busy objects come from the jobs table in the control database, not the
                // workspace's.
                auto lease = services.pools.lease(services.config.control_database);
                pqxx::read_transaction read(*lease);
                for (const auto &row : read.exec_params("SELECT object_id FROM jobs WHERE workspace = $1 AND kind = $2 "
                                                        "AND status IN ('queued', 'running') AND object_id IS NOT NULL",
                                                        workspace->id, std::string(kWatchScanJob))) {
                    busy.insert(row[0].as<std::string>());
                }
            }
            for (const auto &object_id : due) {
                // Due objects with a check already queued or running are left alone and not
                // counted.
                if (!busy.contains(object_id)) {
                    enqueue_watch_scan(services, workspace->id, object_id);
                    ++queued;
                }
            }
        } catch (const std::exception &error) {
            log_warn("workspace " + workspace->id +
                     ": could not queue the checks of watched sources: " + one_line(error.what()));
        }
    }
    // Counts only checks queued, not folders marked as looked at or objects skipped as busy.
    return queued;
}

} // namespace vantlock::api::foundry
