#pragma once

#include "common/result.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock::api {

// What an access token says: whose it is, for which workspace and from which sign-in. Workspace databases
// number their users independently, so a token is only good for the workspace it was issued in; the session
// is the refresh-token family of the sign-in, so that ending the session ends its access tokens too.
struct AccessClaims {
    std::string workspace;
    long long user_id = 0;
    std::string session;
    std::chrono::system_clock::time_point expires;
};

// Short-lived access tokens signed with HMAC-SHA-256 under the installation's key, and the random refresh
// tokens and one-time secrets that are stored only as hashes.
class TokenSigner {
public:
    explicit TokenSigner(std::string key, std::chrono::seconds access_lifetime = std::chrono::minutes(15));

    // The key of a data folder, made on first use and kept beside the cluster password, readable only by
    // the owner.
    static Result<TokenSigner> from_data_dir(const std::filesystem::path &data_dir,
                                             std::chrono::seconds access_lifetime = std::chrono::minutes(15));

    std::string issue_access(std::string_view workspace, long long user_id, std::string_view session) const;
    // The same token for the same moment of issue (whole seconds): a rotation answered twice gives one pair.
    std::string issue_access_at(std::string_view workspace, long long user_id, std::string_view session,
                                std::chrono::system_clock::time_point issued) const;
    // The refresh token that replaces `token` at its rotation, derived under the key so that the rotation
    // can be answered again, identically, without the new token being stored anywhere but as a hash.
    std::string successor_refresh(std::string_view token) const;
    // nullopt for anything but an intact, unexpired token.
    std::optional<AccessClaims> verify_access(std::string_view token) const;
    std::chrono::seconds access_lifetime() const { return m_lifetime; }

private:
    std::string m_key;
    std::chrono::seconds m_lifetime;
};

// 32 random bytes as unpadded URL-safe Base64.
std::string random_token();
// SHA-256 of a secret, as stored.
std::string secret_hash(std::string_view secret);

std::filesystem::path signing_key_file_in(const std::filesystem::path &data_dir);

} // namespace vantlock::api
