#pragma once

#include "http/api_error.hpp"
#include "http/request_context.hpp"

#include <optional>
#include <pqxx/transaction_base>
#include <string_view>
#include <vector>

namespace vantlock::api {

class CallerCache;
class PoolSet;
struct Right;
class TokenSigner;

// The token of an "Authorization: Bearer <token>" header, when the request carries one.
std::optional<std::string_view> bearer_token(const HeaderMap &headers);

// The caller of a user id, read from the workspace database; nullopt for an unknown or inactive user.
std::optional<Caller> load_caller(pqxx::transaction_base &tx, long long user_id);

// 403 "forbidden" for a right the caller lacks, naming it in the message and in `permission`: the gate's refusal,
// and a handler's for the further rights its work needs.
ApiError missing_permission(std::string_view permission);

// The viewing scope of a request: the caller first, then each id of the `User-Hierarchy` header that names an
// active user the caller may view (members of the groups the caller manages; everyone for an administrator),
// in header order. Malformed headers and forged ids fall away.
std::vector<long long> resolve_viewing_scope(pqxx::transaction_base &tx, const Caller &caller,
                                             std::optional<std::string_view> header);

// The second half of every workspace request's gate (the first, that the workspace exists, is the
// dispatcher's): a valid access token of this workspace whose user is active and whose session is still
// open (401), the route's right (403 "view_only" / "forbidden" with the `permission`), then the viewing
// scope. Throws ApiError on refusal; fills `ctx.caller`, `ctx.session` and `ctx.viewing_scope`.
class AccessGate {
public:
    AccessGate(PoolSet &pools, const TokenSigner &tokens, CallerCache &callers)
        : m_pools(pools), m_tokens(tokens), m_callers(callers) {}
    void check(RequestContext &ctx) const;
    // The same checks for a right a handler decides on itself (an open route that some callers use signed
    // in).
    void authorize(RequestContext &ctx, const Right &right) const;

private:
    PoolSet &m_pools;
    const TokenSigner &m_tokens;
    CallerCache &m_callers;
};

} // namespace vantlock::api
