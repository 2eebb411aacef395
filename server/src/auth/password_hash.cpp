/*
 * Hashes and verifies passwords with libsodium's crypto_pwhash string API. Libsodium is
 * initialised once per process before either call.
 */
#include "auth/password_hash.hpp"

#include <array>
#include <mutex>
#include <sodium.h>
#include <stdexcept>

namespace vantlock::api {

namespace {

void ensure_sodium() {
    static std::once_flag once;
    // If sodium_init throws, call_once does not mark itself done, so the next call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium could not be initialised");
        }
    });
}

} // namespace

std::string hash_password(std::string_view password) {
    ensure_sodium();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    // The result is NUL-terminated inside the array, so the string is cut at that NUL.
    return out.data();
}

bool verify_password(std::string_view hash, std::string_view password) {
    ensure_sodium();
    const std::string stored(hash); // libsodium wants a NUL-terminated string
    // Returns false both for a wrong password and for a stored hash libsodium cannot parse.
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

} // namespace vantlock::api
