#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api {

enum class Method { Get, Head, Post, Put, Patch, Delete, Options };

std::optional<Method> parse_method(std::string_view name);
std::string_view method_name(Method method);
// Methods whose requests carry a body the server reads.
bool method_has_body(Method method);

// Header fields in arrival order; names compare without regard to case.
class HeaderMap {
public:
    void add(std::string name, std::string value);
    void set(std::string name, std::string value); // replaces every field of that name
    std::optional<std::string_view> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>> &fields() const { return m_fields; }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// A query parameter the server cannot take, and why, in words for the caller.
struct QueryProblem {
    std::string parameter; // its decoded name; as sent when the name itself is the problem
    std::string message;
};

// Query parameters in order; a key may repeat (lists are sent as repeated keys).
class QueryParams {
public:
    // Parses the part after "?". A malformed escape, a NUL character or text that is not UTF-8, in a name or a
    // value, refuses the whole query: parameters reach SQL as text, and PostgreSQL would cut one at a NUL.
    static Result<QueryParams, QueryProblem> parse(std::string_view query);
    std::optional<std::string_view> get(std::string_view key) const;
    std::vector<std::string_view> all(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>> &pairs() const { return m_pairs; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

struct Response {
    int status = 200;
    std::string body;
    std::string content_type; // set whenever body is not empty
    HeaderMap headers;
    std::filesystem::path file; // when set, the body is streamed from this file
    std::uint64_t file_size = 0;
    bool remove_file = false; // a file made for this answer: unlinked once opened (the open stream still reads it)
    bool close_connection = false;
};

Response json_response(int status, const nlohmann::json &body);
Response empty_response(int status);

std::string_view status_text(int status);

} // namespace vantlock::api
