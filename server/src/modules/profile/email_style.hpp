#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::profile {

// A few e-mails are enough to show a tone; the cap keeps the text that drafting sends along with every
// request small.
inline constexpr std::size_t kMaxEmailStyleChars = 20000;

// GET profile/email-style: the caller's own examples ("" before the first save).
nlohmann::json read_email_style(Services &services, RequestContext &ctx);
// PATCH profile/email-style: replaces the caller's examples; answers what was stored.
nlohmann::json save_email_style(Services &services, RequestContext &ctx);

} // namespace vantlock::api::profile
