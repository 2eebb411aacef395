#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::vlmail {

// How many examples one call may ask for, and the default.
inline constexpr int kDefaultStyleExamples = 5;
inline constexpr int kMaxStyleExamples = 10;
// Shorter than this, a body shows little of how someone writes ("Thanks, will do.").
inline constexpr std::size_t kMinStyleWords = 15;
// Each example is clipped to this many characters, so even the most examples fit the saved style's cap.
inline constexpr std::size_t kMaxExampleChars = 1500;

// One sent mail as stored: its HTML form when it has one, else its plain text.
struct SentBody {
    std::optional<std::string> html;
    std::string text;
};

// The examples worth keeping among `bodies` (newest first), at most `limit`: own words only, long enough,
// each once.
std::vector<std::string> pick_style_examples(const std::vector<SentBody> &bodies, int limit);

// POST vlmail/email-style/learn: the caller's own recent sent mail as style examples. Saves nothing.
nlohmann::json learn_email_style(Services &services, RequestContext &ctx);

} // namespace vantlock::api::vlmail
