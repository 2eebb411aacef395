/*
 * Issues and checks HMAC-SHA-256 access tokens of the form "v1." + base64url(JSON claims) + "." +
 * base64url(MAC over everything before that dot). The same key derives successor refresh tokens.
 * The installation's key is created under the data directory if missing, then read back and
 * trimmed. It must be at least 32 characters long. Random tokens and SHA-256 secret hashes are
 * also provided here.
 */
#include "auth/token_signer.hpp"

#include "common/key_file.hpp"
#include "common/text.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sstream>
#include <system_error>

namespace vantlock::api {

namespace {

constexpr std::string_view kAccessPrefix = "v1.";

std::string base64url(std::string_view bytes) {
    // The encoded length libsodium reports includes a terminating NUL, which is why one byte is
    // removed below.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::optional<std::string> from_base64url(std::string_view text) {
    // Decoded data is never longer than its Base64 text, so the text's size is a sufficient
    // buffer.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string mac_of(std::string_view key, std::string_view message) {
    std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(mac.data()));
    return mac;
}

long long unix_seconds(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

} // namespace

TokenSigner::TokenSigner(std::string key, std::chrono::seconds access_lifetime)
    : m_key(std::move(key)), m_lifetime(access_lifetime) {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::filesystem::path signing_key_file_in(const std::filesystem::path &data_dir) {
    return data_dir / "secrets" / "token-signing-key";
}

Result<TokenSigner> TokenSigner::from_data_dir(const std::filesystem::path &data_dir,
                                               std::chrono::seconds access_lifetime) {
    if (sodium_init() < 0) {
        return failed(std::string("libsodium could not be initialised"));
    }
    namespace fs = std::filesystem;
    const auto file = signing_key_file_in(data_dir);
    std::error_code error;
    if (!fs::exists(file, error)) {
        // A new key is two random tokens, which is 86 characters plus a newline.
        if (auto placed = place_key_file(file, random_token() + random_token() + '\n'); !placed) {
            return failed(placed.error());
        }
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto key = std::string(trim(text.str()));
    if (!in.good() && !in.eof()) {
        return failed("could not read the token signing key " + file.string());
    }
    // The length is checked after trimming, so a file of whitespace fails here.
    if (key.size() < 32) {
        return failed("the token signing key " + file.string() + " is too short");
    }
    return TokenSigner(std::move(key), access_lifetime);
}

std::string TokenSigner::issue_access(std::string_view workspace, long long user_id, std::string_view session) const {
    return issue_access_at(workspace, user_id, session, std::chrono::system_clock::now());
}

std::string TokenSigner::issue_access_at(std::string_view workspace, long long user_id, std::string_view session,
                                         std::chrono::system_clock::time_point issued) const {
    // Flooring to whole seconds makes two issues in the same second produce identical tokens. For
    // example, 12:00:00.7 with 900 seconds gives exp 12:15:00. nlohmann::json's sorted keys keep
    // the dump, and so the MAC, the same.
    const auto expires = std::chrono::floor<std::chrono::seconds>(issued) + m_lifetime;
    const nlohmann::json claims = {
        {"ws", workspace}, {"uid", user_id}, {"sid", session}, {"exp", unix_seconds(expires)}};
    const auto payload = base64url(claims.dump());
    const auto signed_part = std::string(kAccessPrefix) + payload;
    return signed_part + "." + base64url(mac_of(m_key, signed_part));
}

std::optional<AccessClaims> TokenSigner::verify_access(std::string_view token) const {
    token = trim(token);
    // The length cap bounds the decoding and HMAC work spent on an oversized header.
    if (!token.starts_with(kAccessPrefix) || token.size() > 2048) {
        return std::nullopt;
    }
    // Base64url contains no '.', so the last dot separates the MAC. A dot before index 3 could
    // only be the prefix's own dot, which means the token has no MAC part.
    const auto dot = token.rfind('.');
    if (dot == std::string_view::npos || dot < kAccessPrefix.size()) {
        return std::nullopt;
    }
    const auto signed_part = token.substr(0, dot);
    const auto mac = from_base64url(token.substr(dot + 1));
    const auto expected = mac_of(m_key, signed_part);
    // The MAC is compared in constant time before the payload is decoded or parsed, so unsigned
    // JSON is never parsed.
    if (!mac || mac->size() != expected.size() || sodium_memcmp(mac->data(), expected.data(), expected.size()) != 0) {
        return std::nullopt;
    }
    const auto payload = from_base64url(signed_part.substr(kAccessPrefix.size()));
    if (!payload) {
        return std::nullopt;
    }
    // Parsing without exceptions yields a discarded value for bad JSON, which then fails the
    // is_object test.
    const auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("ws") || !claims["ws"].is_string() || !claims.contains("uid") ||
        !claims["uid"].is_number_integer() || !claims.contains("sid") || !claims["sid"].is_string() ||
        !claims.contains("exp") || !claims["exp"].is_number_integer()) {
        return std::nullopt;
    }
    const auto expires = std::chrono::system_clock::time_point(std::chrono::seconds(claims["exp"].get<long long>()));
    if (expires <= std::chrono::system_clock::now()) {
        return std::nullopt;
    }
    return AccessClaims{claims["ws"].get<std::string>(), claims["uid"].get<long long>(),
                        claims["sid"].get<std::string>(), expires};
}

std::string TokenSigner::successor_refresh(std::string_view token) const {
    // The tag keeps this MAC apart from access-token MACs, whose signed text starts with "v1.".
    // The same refresh token always yields the same successor.
    return base64url(mac_of(m_key, "refresh-successor\n" + std::string(token)));
}

std::string random_token() {
    // 32 bytes encode to 43 Base64 characters.
    std::string bytes(32, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return base64url(bytes);
}

std::string secret_hash(std::string_view secret) {
    // The digest is returned as 32 raw bytes, not hex.
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(digest.data()),
                       reinterpret_cast<const unsigned char *>(secret.data()), secret.size());
    return digest;
}

} // namespace vantlock::api
