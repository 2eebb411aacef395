#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// POST foundry/filestore/ (multipart, field "file"): the file is kept under files/<workspace>/<id>/ in the
// data folder, its rows staged with COPY, its columns detected; answers the uploaded-file record. Nothing is
// kept of a file that cannot be read.
nlohmann::json store_upload(Services &services, RequestContext &ctx);

// GET foundry/filestore/<id>: the stored record, with a longer preview.
nlohmann::json read_stored_file(Services &services, RequestContext &ctx);

} // namespace vantlock::api::foundry
