/*
 * Imports rows from an external PostgreSQL or Redshift database into the workspace as a stored CSV
 * file. A request body is checked into a DatabaseSource. The password is either the one typed, or
 * one sealed in database_sources and opened with the server's SecretBox. After a libpq connection
 * succeeds, a typed password is sealed and saved. The checked read-only query then streams its
 * rows in single-row mode into a temporary CSV in the upload folder, which store_file takes over,
 * with a note if the row limit cut the result. The answer pairs the stored file with a watch
 * description of the source.
 */
#include "modules/foundry/import_database.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/token_signer.hpp"
#include "common/secret_box.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/csv_writer.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/source_query.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <libpq-fe.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <sodium.h>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

constexpr int kSourceConnectTimeoutSeconds = 10;
// Passed to text_field as the maximum length of the query field.
constexpr std::size_t kSourceQueryMaxChars = 100'000;
// Without a password of ours, libpq would fall back on one of ~/.pgpass (ruled out by a password file that can
// never exist) or of the environment (PGPASSWORD: a connection that used a password we did not give is
// closed unused).
constexpr const char *kNoPasswordFile = "/dev/null/no-password-file";

// Type ids of the values written in another form than the server's text.
constexpr Oid kBoolType = 16;
// Standard PostgreSQL type ids for timestamp and timestamptz. source_value gives both the same
// treatment.
constexpr Oid kTimestampType = 1114;
constexpr Oid kTimestampTzType = 1184;

// A password held for one request, overwritten when it goes.
struct HeldPassword {
    std::optional<std::string> text;
    HeldPassword() = default;
    // Copies and moves are deleted, so exactly one object ever holds the text and is the one that
    // wipes it on destruction.
    HeldPassword(const HeldPassword &) = delete;
    HeldPassword &operator=(const HeldPassword &) = delete;
    HeldPassword(HeldPassword &&) = delete;
    HeldPassword &operator=(HeldPassword &&) = delete;
    ~HeldPassword() {
        if (text) {
            wipe_secret(*text);
        }
    }
};

// A host name or address: what reaches a server over TCP and nothing else (a "/" would name a local socket
// folder, a "," several hosts).
bool source_host_ok(std::string_view host) {
    // 253 is the longest DNS name. Digits, dots and colons let IPv4 and IPv6 literals through,
    // while any '/', ',' or space fails the whole host.
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (const char c : host) {
        if (!(ascii_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':')) {
            return false;
        }
    }
    return true;
}

// Collects the problems of all fields in one FieldErrors and reports them together through
// errors.check(). Empty engine, port and refresh fall back to defaults rather than errors.
DatabaseSource read_source_fields(const nlohmann::json &body, std::optional<std::string> &typed_password) {
    FieldErrors errors;
    DatabaseSource request;
    request.engine = ascii_lower(text_field(body, "engine", "Database", 20, errors));
    if (request.engine.empty()) {
        request.engine = "postgresql";
    } else if (request.engine != "postgresql" && request.engine != "redshift") {
        errors.add("engine", "Database must be PostgreSQL (postgresql) or Amazon Redshift (redshift).");
    }
    request.host = text_field(body, "host", "Host", 253, errors);
    if (request.host.empty()) {
        errors.add("host", "Host is required.");
    } else if (!source_host_ok(request.host)) {
        errors.add("host", "Host must be a host name or an IP address.");
    }
    std::string port_text;
    // A JSON integer is turned into text so that both forms go through the same range check below.
    // For example, 70000 becomes "70000" and fails the 1 to 65535 test.
    if (const auto port = body.find("port"); port != body.end() && port->is_number_integer()) {
        port_text = std::to_string(port->get<long long>());
    } else {
        port_text = text_field(body, "port", "Port", 10, errors);
    }
    if (port_text.empty()) {
        // Relies on engine already being defaulted above: "redshift" gets 5439, and anything else
        // gets 5432, even an engine already flagged as invalid.
        request.port = request.engine == "redshift" ? 5439 : 5432;
    } else if (const auto port = parse_unsigned(port_text); port && *port >= 1 && *port <= 65535) {
        request.port = static_cast<int>(*port);
    } else {
        errors.add("port", "Port must be digits only, from 1 to 65535.");
    }
    request.database = text_field(body, "database", "Database name", 255, errors);
    if (request.database.empty()) {
        errors.add("database", "Database name is required.");
    }
    request.user = text_field(body, "user", "User", 255, errors);
    if (request.user.empty()) {
        errors.add("user", "User is required.");
    }
    request.query = text_field(body, "query", "Table or SELECT query", kSourceQueryMaxChars, errors);
    if (request.query.empty()) {
        errors.add("query", "Table or SELECT query is required.");
    }
    request.every = text_field(body, "every", "Refresh", 10, errors);
    // ASCII-only uppercasing, so "weekly" becomes "WEEKLY" and any other byte is left as it is.
    for (auto &c : request.every) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (request.every.empty()) {
        request.every = "DAILY";
    } else if (request.every != "HOURLY" && request.every != "DAILY" && request.every != "WEEKLY") {
        errors.add("every", "Refresh must be HOURLY, DAILY or WEEKLY.");
    }
    // A password is taken exactly as typed: spaces may belong to it.
    if (const auto password = body.find("password"); password != body.end() && !password->is_null()) {
        if (!password->is_string()) {
            errors.add("password", "Password must be text.");
        } else if (password->get_ref<const std::string &>().size() > 1024) {
            errors.add("password", "Password must be at most 1024 characters.");
        } else if (!password->get_ref<const std::string &>().empty()) {
            typed_password = password->get<std::string>();
        }
    }
    errors.check();
    return request;
}

// The database's message, made one line, with the password blotted out should the server ever repeat it.
std::string source_message(std::string_view text, const std::optional<std::string> &password) {
    auto message = one_line(trim(text));
    // Passwords shorter than 4 characters are not masked. Each search resumes at the replaced
    // spot, so every occurrence is covered.
    if (password && password->size() >= 4) {
        for (auto at = message.find(*password); at != std::string::npos; at = message.find(*password, at)) {
            message.replace(at, password->size(), "********");
        }
    }
    return message;
}

std::string to_hex(std::string_view bytes) {
    // One byte more than the hex digits, for the terminating NUL that sodium_bin2hex writes.
    // pop_back drops it again: 3 bytes give a 7-character buffer and 6 hex digits.
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    hex.pop_back();
    return hex;
}

std::optional<std::string> from_hex(std::string_view hex) {
    // The buffer is sized for the largest result; length receives the bytes actually decoded, and
    // the string is trimmed to it.
    std::string bytes(hex.size() / 2, '\0');
    std::size_t length = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), hex.data(), hex.size(), nullptr,
                       &length, nullptr) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// Shared by the lookups and matching the ON CONFLICT target of the insert below. The host is
// compared case-insensitively, so one row serves a connection however its host is capitalised.
constexpr const char *kSourceKey = "engine = $1 AND lower(host) = lower($2) AND port = $3 AND database_name = $4 "
                                   "AND user_name = $5";

// The remembered password of the connection; nullopt when there is none.
std::optional<std::string> saved_source_password(pqxx::transaction_base &tx, const SecretBox &box,
                                                 const DatabaseSource &request) {
    // The bytea is read as hex text through encode and decoded with from_hex. Only the first row
    // is used, and the unique conflict target allows at most one.
    const auto rows = tx.exec_params(std::string("SELECT encode(sealed_password, 'hex') FROM database_sources WHERE ") +
                                         kSourceKey + " AND sealed_password IS NOT NULL",
                                     request.engine, request.host, request.port, request.database, request.user);
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto sealed = from_hex(rows[0][0].as<std::string>());
    auto password = sealed ? box.open(*sealed) : std::nullopt;
    // Corrupt hex and a seal that no longer opens both end in a 400 asking for the password again,
    // rather than a connection without one.
    if (!password) {
        throw ApiError(400, "password_unreadable",
                       "The saved password of this connection can no longer be read; type it again.")
            .with_field("password", "Type the password again.");
    }
    return password;
}

void save_source_password(pqxx::work &work, const SecretBox &box, const DatabaseSource &request,
                          const std::string &password, long long user_id) {
    // An upsert on the same key as kSourceKey. It keeps the latest spelling of the host and a
    // freshly sealed password, and nullif turns a user id of 0 into a NULL updated_by.
    work.exec_params0("INSERT INTO database_sources (engine, host, port, database_name, user_name, sealed_password, "
                      "  updated_by) VALUES ($1, $2, $3, $4, $5, decode($6, 'hex'), nullif($7::bigint, 0)) "
                      "ON CONFLICT (engine, lower(host), port, database_name, user_name) DO UPDATE SET "
                      "  host = EXCLUDED.host, sealed_password = EXCLUDED.sealed_password, "
                      "  updated_by = EXCLUDED.updated_by, updated_at = now()",
                      request.engine, request.host, request.port, request.database, request.user,
                      to_hex(box.seal(password)), user_id);
}

// Deleters for unique_ptr, so connections and results are released on every way out, thrown
// ApiErrors included.
struct SourceConnectionCloser {
    void operator()(PGconn *connection) const { PQfinish(connection); }
};
using SourceConnection = std::unique_ptr<PGconn, SourceConnectionCloser>;

struct SourceResultClearer {
    void operator()(PGresult *result) const { PQclear(result); }
};
using SourceResult = std::unique_ptr<PGresult, SourceResultClearer>;

// keys and values are parallel arrays ended by nullptr. Their pointers reach into request, port
// and timeout, which live until the call returns. expand_dbname is 0, so the database name is
// taken literally and never read as a connection string.
SourceConnection connect_source(const DatabaseSource &request, const std::optional<std::string> &password) {
    const auto port = std::to_string(request.port);
    const auto timeout = std::to_string(kSourceConnectTimeoutSeconds);
    std::vector<const char *> keys = {
        "host", "port", "dbname", "user", "passfile", "connect_timeout", "application_name", "client_encoding"};
    std::vector<const char *> values = {request.host.c_str(), port.c_str(),    request.database.c_str(),
                                        request.user.c_str(), kNoPasswordFile, timeout.c_str(),
                                        "vantlock import",    "UTF8"};
    if (password) {
        keys.push_back("password");
        values.push_back(password->c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    SourceConnection connection(PQconnectdbParams(keys.data(), values.data(), 0));
    // libpq returns a null connection only when it cannot allocate one. Every other failure comes
    // back as a status.
    if (!connection) {
        throw ApiError(500, "server_error", "The server could not start a database connection.");
    }
    const auto password_required = [] {
        return ApiError(400, "password_required", "The database asks for a password: type it in Password.")
            .with_field("password", "The database asks for a password.");
    };
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        // With no typed or saved password, a server asking for one becomes password_required
        // instead of a generic connection failure.
        if (!password && PQconnectionNeedsPassword(connection.get()) != 0) {
            throw password_required();
        }
        throw ApiError(400, "connect_failed",
                       "Could not connect to the database: " +
                           source_message(PQerrorMessage(connection.get()), password));
    }
    // The throw destroys connection, which closes it through PQfinish before any query runs.
    if (!password && PQconnectionUsedPassword(connection.get()) != 0) {
        throw password_required();
    }
    return connection;
}

ApiError query_failed(PGconn *connection, const PGresult *result, const std::optional<std::string> &password) {
    // Prefers the primary message field of the result, without detail or hint. It falls back to
    // the connection's message when there is no result or no such field.
    const char *primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const auto text = primary != nullptr ? std::string(primary) : std::string(PQerrorMessage(connection));
    return std::move(ApiError(400, "query_failed", "The database refused the query: " + source_message(text, password))
                         .with_field("query", "The database refused the query."));
}

// A statement of our own (settings, BEGIN); its failure is the database's to explain.
void source_command(PGconn *connection, const std::string &sql, const std::optional<std::string> &password) {
    // A null result from PQexec counts as a failure too, explained by the connection's message.
    SourceResult result(PQexec(connection, sql.c_str()));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        throw query_failed(connection, result.get(), password);
    }
}

// "2024-01-05 10:00:00" from the server's ISO forms with a fraction or a UTC offset, which the column
// detection reads as a date and time; anything else (infinity, BC, years past 9999) stays as it is.
std::string_view source_timestamp(std::string_view value) {
    // Example: "2024-01-05 10:00:00.123+00" matches the shape, the fraction is skipped, and "+00"
    // remains, so the first 19 characters are returned. "2024-01-05 10:00:00+05:30" or a trailing
    // " BC" returns the value unchanged, and a five-digit year fails at the first '-'.
    constexpr std::string_view kShape = "0000-00-00 00:00:00";
    if (value.size() < kShape.size()) {
        return value;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = value[i] >= '0' && value[i] <= '9';
        if (kShape[i] == '0' ? !digit : value[i] != kShape[i]) {
            return value;
        }
    }
    auto rest = value.substr(kShape.size());
    if (rest.starts_with('.')) {
        // Starts at 1 to step over the dot itself, then counts the digits of the fraction.
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            ++digits;
        }
        rest.remove_prefix(digits);
    }
    if (rest.empty() || rest == "+00" || rest == "+00:00") {
        return value.substr(0, kShape.size());
    }
    return value;
}

// The returned view points into value, which comes from the PGresult. The caller has to use it
// before that result is cleared.
std::string_view source_value(Oid type, std::string_view value) {
    if (type == kBoolType) {
        // The server's text form of a boolean is "t" or "f". Anything else passes through
        // unchanged.
        return value == "t" ? std::string_view("true") : value == "f" ? std::string_view("false") : value;
    }
    if (type == kTimestampType || type == kTimestampTzType) {
        return source_timestamp(value);
    }
    return value;
}

// 200000 as "200,000".
std::string source_count_text(std::size_t count) {
    // Commas are inserted from the right: 1234567 gets one at index 4 and then at index 1, giving
    // "1,234,567". Three digits or fewer get none.
    auto text = std::to_string(count);
    for (auto at = text.size(); at > 3; at -= 3) {
        text.insert(at - 3, ",");
    }
    return text;
}

// rows never exceeds kDatabaseImportRowLimit; cut records that at least one more row existed.
struct StreamedRows {
    std::size_t rows = 0;
    bool cut = false;
};

// Runs the query in a read-only transaction with a time limit and writes its rows to `out` as they arrive,
// one at a time (single-row mode), so no more than a row is ever held here.
StreamedRows stream_source_rows(PGconn *connection, const std::string &sql, int timeout_seconds, std::ostream &out,
                                const std::optional<std::string> &password) {
    // Set on the session before BEGIN, so they stay in force for the query. The limit is in
    // milliseconds, so 30 seconds becomes 30000. The ISO datestyle and the UTC zone give the forms
    // that source_timestamp shortens.
    source_command(connection, "SET statement_timeout = " + std::to_string(timeout_seconds * 1000), password);
    source_command(connection, "SET datestyle TO 'ISO, MDY'", password);
    source_command(connection, "SET timezone TO 'UTC'", password);
    source_command(connection, "BEGIN TRANSACTION READ ONLY", password);
    // The extended protocol takes exactly one statement.
    if (PQsendQueryParams(connection, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0 ||
        PQsetSingleRowMode(connection) == 0) {
        throw query_failed(connection, nullptr, password);
    }
    StreamedRows streamed;
    bool header = false;
    std::vector<Oid> types;
    std::string line;
    std::vector<std::string_view> fields;
    // Column names and types are only known from a result, so the header is written from the first
    // one that arrives. types is filled once and read for every row.
    const auto write_header = [&](const PGresult *result) {
        const int columns = PQnfields(result);
        if (columns == 0) {
            throw ApiError(400, "query_failed", "The query returned no columns.").with_field("query", "No columns.");
        }
        line.clear();
        fields.clear();
        for (int column = 0; column < columns; ++column) {
            fields.emplace_back(PQfname(result, column));
            types.push_back(PQftype(result, column));
        }
        append_csv_row(line, fields);
        out << line;
        header = true;
    };
    for (;;) {
        SourceResult result(PQgetResult(connection));
        if (!result) {
            break;
        }
        const auto status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE) {
            if (!header) {
                write_header(result.get());
            }
            // The check comes before the row is written, so the row past the limit is the one that
            // sets cut. The loop then breaks without draining the rest of the results.
            if (streamed.rows == kDatabaseImportRowLimit) {
                // One row more than is kept: the result is cut. Stop the query rather than read the rest.
                streamed.cut = true;
                if (PGcancel *cancel = PQgetCancel(connection); cancel != nullptr) {
                    std::array<char, 256> error{};
                    PQcancel(cancel, error.data(), static_cast<int>(error.size()));
                    PQfreeCancel(cancel);
                }
                break;
            }
            line.clear();
            fields.clear();
            for (int column = 0; column < static_cast<int>(types.size()); ++column) {
                if (PQgetisnull(result.get(), 0, column) != 0) {
                    fields.emplace_back(); // NULL is an empty cell
                    continue;
                }
                const std::string_view value(PQgetvalue(result.get(), 0, column),
                                             static_cast<std::size_t>(PQgetlength(result.get(), 0, column)));
                // The field views point into result, which lives until the end of this iteration,
                // after append_csv_row has copied them.
                fields.push_back(source_value(types[static_cast<std::size_t>(column)], value));
            }
            append_csv_row(line, fields);
            out << line;
            ++streamed.rows;
        } else if (status == PGRES_TUPLES_OK) {
            if (!header) {
                write_header(result.get()); // no rows: the column names come with the end of the result
            }
        } else if (status == PGRES_COMMAND_OK) {
            // A statement that ran but produced no result set at all.
            throw ApiError(400, "query_failed", "The query returned no rows or columns.")
                .with_field("query", "No rows or columns.");
        } else {
            // Any other status, a statement timeout included, becomes query_failed with the
            // server's primary message.
            throw query_failed(connection, result.get(), password);
        }
    }
    // A write error anywhere in the stream only shows here, after the flush, as one 500.
    out.flush();
    if (!out) {
        throw ApiError(500, "upload_failed", "The server could not write the query's rows to a file.");
    }
    return streamed;
}

// The query's file in the upload folder, removed unless it was handed on.
class SourceFile {
public:
    // An error from create_directories is ignored; a folder that cannot exist makes the later
    // ofstream fail to open instead. The random token keeps the files of concurrent imports apart.
    explicit SourceFile(const fs::path &folder) {
        std::error_code error;
        fs::create_directories(folder, error);
        m_path = folder / ("database-" + random_token() + ".csv");
    }
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;
    SourceFile(SourceFile &&) = delete;
    SourceFile &operator=(SourceFile &&) = delete;
    // Removing with an error_code never throws, and a path that is already gone is simply left
    // alone.
    ~SourceFile() {
        std::error_code error;
        fs::remove(m_path, error);
    }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// The detailed reason goes only to the log; the caller gets a generic 500.
SecretBox open_password_box(const EngineConfig &config) {
    auto box = SecretBox::in_data_dir(config.data_dir);
    if (!box) {
        log_error("database source: " + box.error());
        throw ApiError(500, "secret_store_failed", "The server could not open its store of saved passwords.");
    }
    return std::move(*box);
}

} // namespace

// require_object rejects a body that is not a JSON object before any field is read.
DatabaseSource read_database_source(const nlohmann::json &body, std::optional<std::string> &typed_password) {
    return read_source_fields(require_object(body), typed_password);
}

// Uses the same key as saved_source_password but only tests that a sealed password exists, without
// opening it.
bool source_password_saved(pqxx::transaction_base &tx, const DatabaseSource &source) {
    return !tx.exec_params(std::string("SELECT 1 FROM database_sources WHERE ") + kSourceKey +
                               " AND sealed_password IS NOT NULL",
                           source.engine, source.host, source.port, source.database, source.user)
                .empty();
}

void remember_source_password(Services &services, pqxx::work &work, const DatabaseSource &source,
                              const std::string &password, long long user) {
    save_source_password(work, open_password_box(services.config), source, password, user);
}

// The order matters. The query is checked before any connection is made, and the password store is
// opened before any password is needed. The source is connected before a typed password is saved,
// and the rows are streamed before the file is stored.
DatabaseRows store_database_rows(Services &services, const WorkspaceRef &workspace, long long user,
                                 const DatabaseSource &source, const std::optional<std::string> &typed_password) {
    const auto query = read_only_source_query(source.query);
    if (!query) {
        throw ApiError(400, "invalid_query", query.error()).with_field("query", query.error());
    }
    const auto box = open_password_box(services.config);
    HeldPassword password;
    if (typed_password) {
        password.text = typed_password;
    } else {
        auto lease = services.pools.lease(workspace.database);
        // The read transaction and its lease end with this block, before the external connection
        // is opened.
        pqxx::read_transaction read(*lease);
        password.text = saved_source_password(read, box, source);
    }

    const auto connection = connect_source(source, password.text);
    if (typed_password) {
        // Kept only once the server took it, so a mistyped password never replaces a good one.
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        save_source_password(work, box, source, *password.text, user);
        work.commit();
    }

    // Declared outside the stream's block. The ofstream closes, and so flushes, before store_file
    // reads the path, and the file is removed when the function returns.
    const SourceFile file(services.config.upload_dir());
    StreamedRows streamed;
    {
        std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
        if (!out) {
            throw ApiError(500, "upload_failed", "The server could not write the query's rows to a file.");
        }
        streamed = stream_source_rows(connection.get(), query->sql, services.config.source_query_timeout_seconds, out,
                                      password.text);
    }
    // A plain table name gives its own file name, so a table called orders becomes "orders.csv". A
    // SELECT gives the database name plus "_query.csv".
    const auto file_name = query->table.empty() ? source.database + "_query.csv" : query->table + ".csv";
    auto record = store_file(services, workspace, user, file_name, file.path(), true);
    // The note is appended to the file's jsonb notes array in a transaction after store_file. The
    // record is read again so the answer shows the note.
    if (streamed.cut) {
        const auto limit = source_count_text(kDatabaseImportRowLimit);
        const auto note = "The query returned more than " + limit + " rows; the first " + limit +
                          " were imported. A WHERE or ORDER BY in the query chooses which.";
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        const auto id = record["id"].get<std::string>();
        work.exec_params0("UPDATE uploaded_files SET notes = notes || jsonb_build_array($2::text) WHERE id = $1::uuid",
                          id, note);
        record = stored_file_record(work, id);
        work.commit();
    }
    log_info("workspace " + workspace.id + ": imported " + std::to_string(streamed.rows) + " rows from the " +
             source.engine + " database " + one_line(source.database) + " at " + one_line(source.host) + ":" +
             std::to_string(source.port));
    // has_password is true for a typed password and for a saved one alike.
    return {std::move(record), password.text.has_value()};
}

nlohmann::json import_database(Services &services, RequestContext &ctx) {
    std::optional<std::string> typed;
    const auto source = read_database_source(ctx.json(), typed);
    // The typed password moves into a HeldPassword, which overwrites it when the request ends,
    // whether it returns or throws.
    HeldPassword held;
    held.text = std::move(typed);
    auto rows = store_database_rows(services, ctx.current_workspace(), ctx.current_caller().id, source, held.text);
    // Echoes the connection fields and the refresh interval. The password itself is never
    // included, only whether one was used.
    nlohmann::json watch = {
        {"type", "database"},    {"engine", source.engine},     {"host", source.host},
        {"port", source.port},   {"database", source.database}, {"user", source.user},
        {"query", source.query}, {"every", source.every},       {"has_password", rows.has_password}};
    return {{"file", std::move(rows.file)}, {"watch", std::move(watch)}};
}

} // namespace vantlock::api::foundry
