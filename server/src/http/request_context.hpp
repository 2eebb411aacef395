#pragma once

#include "common/result.hpp"
#include "http/api_error.hpp"
#include "http/http_types.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api {

struct Route;

// A file part of a multipart upload, already streamed to the upload folder. The file is removed with the
// request unless a handler moves it elsewhere first.
struct UploadedFile {
    std::string field;
    std::string filename;
    std::string content_type;
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// The workspace named by the path's prefix, checked to exist before any workspace handler runs.
struct WorkspaceRef {
    std::string id;
    std::string company;
    std::string database;
};

// A seat decides whether a user may change shared data at all. A user without a seat has full rights (the
// seat limits of the administration pages decide who gets one).
enum class Seat { None, Full, ViewOnly };

// The signed-in user behind a workspace request, as the database says now (not as the token was issued).
struct Caller {
    long long id = 0;
    std::string email;
    bool admin = false;
    Seat seat = Seat::None;
    std::vector<std::string> permissions; // every code for an administrator

    bool holds(std::string_view code) const;
};

// The target split the way routing needs it: the raw path, its segments percent-decoded one by one (so an
// encoded "/" stays inside its segment), and the query. A trailing "/" is not a segment.
struct ParsedTarget {
    std::string path;
    std::vector<std::string> segments;
    QueryParams query;
};
// The refusal is a 400: "invalid_path" for a path that is malformed or whose segments are not UTF-8 text without
// NUL characters (segments become SQL parameters), "invalid_query" naming the query parameter at fault.
Result<ParsedTarget, ApiError> parse_target(std::string_view target);

// Everything a handler sees of one request. It holds no transport types.
class RequestContext {
public:
    RequestContext();
    ~RequestContext();
    RequestContext(const RequestContext &) = delete;
    RequestContext &operator=(const RequestContext &) = delete;
    RequestContext(RequestContext &&) = delete;
    RequestContext &operator=(RequestContext &&) = delete;

    Method method = Method::Get;
    std::string target;
    std::string path;
    std::vector<std::string> segments;
    QueryParams query;
    HeaderMap headers;
    std::string remote_address;

    std::string body; // the JSON text of the request, when it had one
    std::vector<UploadedFile> files;
    std::vector<std::pair<std::string, std::string>> form_fields;

    const Route *route = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<WorkspaceRef> workspace;
    std::optional<Caller> caller;
    std::string session; // the sign-in (refresh-token family) the caller's access token belongs to
    // The users whose data the request may show: the caller first, then those of the `User-Hierarchy` header
    // the caller may view. Never the header as sent.
    std::vector<long long> viewing_scope;

    // Header fields every answer to this request carries (CORS).
    HeaderMap response_headers;

    std::string_view param(std::string_view name) const;
    // The file part of a multipart body sent under `field` (the last one when sent twice), or null.
    const UploadedFile *file(std::string_view field) const;
    const WorkspaceRef &current_workspace() const; // throws when the route is not a workspace route
    const Caller &current_caller() const;          // throws when the route is not a signed-in route
    // The parsed JSON body; null when the request had none.
    const nlohmann::json &json() const;
    void set_json(nlohmann::json value);

private:
    std::unique_ptr<nlohmann::json> m_json;
};

} // namespace vantlock::api
