#include "http/json_body.hpp"

#include "common/text.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace vantlock::api {

namespace {

constexpr std::string_view kNulNotAccepted = "contains a NUL character (\\u0000), which is not accepted.";

// A key as it can be shown: its NUL characters spelt the way JSON escapes them.
std::string shown_key(std::string_view key) {
    std::string out;
    for (const char c : key) {
        out += c == '\0' ? std::string_view("\\u0000") : std::string_view(&c, 1);
    }
    return one_line(out);
}

// Builds the body the way nlohmann's own parser does, while knowing at each step where in the body it is, so
// that a refusal names the field even when the parser stops on its own (a number out of range). Text with a
// NUL is refused here, once for every handler: PostgreSQL would silently cut it at the NUL.
class BodyReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    nlohmann::json take() { return std::move(m_root); }
    const std::optional<ApiError> &refusal() const { return m_refusal; }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t & /*text*/) override { return add(value); }
    bool binary(binary_t & /*value*/) override { return false; } // JSON text has no binary values

    bool string(string_t &value) override {
        if (value.find('\0') != string_t::npos) {
            const auto field = pending_path();
            return refuse(field.empty() ? ApiError(400, "invalid", "The request body " + std::string(kNulNotAccepted))
                                        : field_error(field, one_line(field) + " " + std::string(kNulNotAccepted)));
        }
        return add(std::move(value));
    }

    bool key(string_t &name) override {
        if (name.find('\0') != string_t::npos) {
            const auto parent = open_path();
            const auto field = parent.empty() ? shown_key(name) : parent + "." + shown_key(name);
            return refuse(field_error(field, "The key " + one_line(field) + " " + std::string(kNulNotAccepted)));
        }
        m_open.back().key = std::move(name);
        return true;
    }

    bool start_object(std::size_t /*elements*/) override { return open(nlohmann::json::object()); }
    bool start_array(std::size_t /*elements*/) override { return open(nlohmann::json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t /*position*/, const std::string & /*last_token*/,
                     const nlohmann::json::exception &error) override {
        const auto field = pending_path();
        if (error.id == kNumberOverflow) {
            return refuse(field.empty() ? ApiError(400, "invalid", "The number in the request body is too large.")
                                        : field_error(field, "The number in " + one_line(field) + " is too large."));
        }
        // The parser's text starts with "[json.exception.parse_error.101] parse error at line 1, ...".
        std::string reason = error.what();
        if (const auto bracket = reason.find("] "); bracket != std::string::npos) {
            reason = reason.substr(bracket + 2);
        }
        ApiError refusal =
            ApiError::bad_request("invalid_json", "The request body is not valid JSON: " + one_line(reason));
        if (!field.empty()) {
            refusal.with_field(field, "Not valid JSON here: " + one_line(reason));
        }
        return refuse(std::move(refusal));
    }

private:
    static constexpr int kNumberOverflow = 406; // nlohmann's out_of_range id for a number beyond a double
    // No request needs more; the bound keeps the reader's own bookkeeping small and spares every later step
    // that walks a value recursively (copying, dumping) a body nested a million levels deep.
    static constexpr std::size_t kMaxDepth = 256;

    // An object or array being read.
    struct Open {
        nlohmann::json *value;
        std::optional<std::string> key; // objects: the key of the member being read, once it is read
    };

    static ApiError field_error(const std::string &field, const std::string &message) {
        ApiError error(400, "invalid", message);
        error.with_field(field, message);
        return error;
    }

    bool refuse(ApiError error) {
        m_refusal = std::move(error);
        return false;
    }

    // The step from m_open[level] to the value being read inside it: a key, or an index (for an open child, the
    // array's last element); none while an object waits for its next key.
    std::optional<std::string> step_in(std::size_t level) const {
        const auto &open = m_open[level];
        if (!open.value->is_array()) {
            return open.key;
        }
        return std::to_string(open.value->size() - (level + 1 < m_open.size() ? 1 : 0));
    }

    // The key path of the innermost open object or array ("" at the top).
    std::string open_path() const {
        std::string path;
        for (std::size_t level = 0; level + 1 < m_open.size(); ++level) {
            path += (level == 0 ? "" : ".") + step_in(level).value_or("");
        }
        return path;
    }

    // The key path of the value being read.
    std::string pending_path() const {
        if (m_open.empty()) {
            return {};
        }
        auto path = open_path();
        if (const auto step = step_in(m_open.size() - 1)) {
            path += (m_open.size() == 1 ? "" : ".") + *step;
        }
        return path;
    }

    nlohmann::json &place(nlohmann::json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return m_root;
        }
        auto &inner = *m_open.back().value;
        if (inner.is_array()) {
            inner.push_back(std::move(value));
            return inner.back();
        }
        // A repeated key keeps its last value, as nlohmann's parser does. An object or array keeps its key
        // until it closes: the key path runs through it.
        auto &key = m_open.back().key;
        const bool container = value.is_structured();
        auto &slot = container ? inner[*key] : inner[std::move(*key)];
        if (!container) {
            key.reset();
        }
        slot = std::move(value);
        return slot;
    }

    bool add(nlohmann::json value) {
        place(std::move(value));
        return true;
    }

    bool open(nlohmann::json container) {
        if (m_open.size() == kMaxDepth) {
            const auto field = pending_path();
            const auto message = "The request body nests objects and lists more than " + std::to_string(kMaxDepth) +
                                 " levels deep" + (field.empty() ? "." : " at " + one_line(field) + ".");
            return refuse(field.empty() ? ApiError(400, "invalid", message) : field_error(field, message));
        }
        m_open.push_back({&place(std::move(container)), std::nullopt});
        return true;
    }

    bool close() {
        m_open.pop_back();
        if (!m_open.empty()) {
            m_open.back().key.reset();
        }
        return true;
    }

    nlohmann::json m_root;
    std::vector<Open> m_open; // the top first
    std::optional<ApiError> m_refusal;
};

} // namespace

nlohmann::json parse_json_body(std::string_view text) {
    BodyReader reader;
    if (!nlohmann::json::sax_parse(text, &reader)) {
        if (reader.refusal()) {
            throw ApiError(*reader.refusal());
        }
        throw ApiError::bad_request("invalid_json", "The request body is not valid JSON.");
    }
    return reader.take();
}

const nlohmann::json &require_object(const nlohmann::json &body) {
    if (!body.is_object()) {
        throw ApiError::bad_request("invalid", "The request body must be a JSON object.");
    }
    return body;
}

std::string text_field(const nlohmann::json &object, std::string_view key, std::string_view label,
                       std::size_t max_chars, FieldErrors &errors) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        errors.add(std::string(key), std::string(label) + " must be text.");
        return {};
    }
    auto value = std::string(trim(found->get_ref<const std::string &>()));
    if (utf8_length(value) > max_chars) {
        errors.add(std::string(key),
                   std::string(label) + " must be at most " + std::to_string(max_chars) + " characters.");
        return {};
    }
    return value;
}

} // namespace vantlock::api
