#pragma once

#include "modules/foundry/entity_load.hpp"
#include "modules/foundry/entity_model.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <pqxx/transaction>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
struct Services;
struct EngineConfig;
struct WorkspaceRef;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// What every load into a data object (entity or time series) does around load_rows: finding the staged file,
// matching fields to its columns, recording the load, and keeping the rows it refused.

// A stored file's id as a body gives it ("" for anything but text).
std::string file_id_of(const nlohmann::json &value);

// The headers of a stored file whose rows are still staged; 400 "invalid" under `field` when the file or its
// rows are gone.
std::vector<std::string> staged_headers(pqxx::transaction_base &tx, const std::string &file_id,
                                        const std::string &field);

// The 1-based position of a header: the exact name first, else the same name in another case; 0 when none.
std::size_t header_position(const std::vector<std::string> &headers, const std::string &name);

// Records a load of `kind` ("create", "append", "clear") into an object; answers its id.
long long new_load(pqxx::work &work, const std::string &object_id, std::string_view kind, const std::string &file_id,
                   long long user);
void finish_load(pqxx::work &work, long long load_id, const LoadResult &result);
void log_load(const std::string &workspace, std::string_view noun, const std::string &object_name,
              const LoadResult &result, std::chrono::steady_clock::time_point started);

// GET .../load-data/: the fields an append can fill, [{id, name, selected}], `selected` the file column each
// was first loaded from.
nlohmann::json append_fields(const std::vector<ColumnSpec> &columns);

// An append's body as POST .../load-data/ takes it: {file_id, data [{id, selected}], discardFailedRows}.
bool append_discards(const nlohmann::json &body);
// The fields of `columns` the body maps to a column of the file, each once; 400 "invalid" naming each mapping
// that is not a loadable field or names a column the file lacks.
std::vector<LoadField> read_append_fields(const nlohmann::json &body, const std::vector<ColumnSpec> &columns,
                                          const std::vector<std::string> &headers);

// Where the refused rows of a load are written while it runs; kept as a stored file once it is refused.
class FailedRows {
public:
    explicit FailedRows(const EngineConfig &config);
    FailedRows(const FailedRows &) = delete;
    FailedRows &operator=(const FailedRows &) = delete;
    FailedRows(FailedRows &&) = delete;
    FailedRows &operator=(FailedRows &&) = delete;
    ~FailedRows();

    std::function<void(const std::string &)> writer();

    // Stores the file and throws the refusal the client shows: "<n> row(s) failed validation" with the first
    // reasons, and where to download every refused row.
    [[noreturn]] void refuse(Services &services, const WorkspaceRef &workspace, long long user, const std::string &name,
                             const LoadResult &result);

private:
    std::filesystem::path m_path;
    std::ofstream m_out;
};

} // namespace vantlock::api::foundry
