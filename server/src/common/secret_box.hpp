#pragma once

#include "common/result.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock::api {

// Seals small secrets kept in a database (a source's password, later a connector's tokens) so that the
// stored bytes alone reveal nothing: XSalsa20-Poly1305 with a fresh random nonce per sealing, under a 32-byte
// key that lives in a file of the data folder only this user can read (secrets/secret-box-key, 0600, made on
// first use). A sealed value is the nonce followed by the box; opening it checks it was not altered.
class SecretBox {
public:
    static constexpr std::size_t kKeyBytes = 32;

    // The box of a data folder; the key file is made when there is none. An error text when the key cannot
    // be made or read.
    static Result<SecretBox> in_data_dir(const std::filesystem::path &data_dir);

    ~SecretBox();
    SecretBox(const SecretBox &) = delete;
    SecretBox &operator=(const SecretBox &) = delete;
    SecretBox(SecretBox &&other) noexcept;
    SecretBox &operator=(SecretBox &&) = delete;

    std::string seal(std::string_view plain) const;
    // nullopt when the bytes were not sealed under this key or were changed since.
    std::optional<std::string> open(std::string_view sealed) const;

private:
    explicit SecretBox(const std::array<unsigned char, kKeyBytes> &key);
    std::array<unsigned char, kKeyBytes> m_key{};
};

std::filesystem::path secret_box_key_file_in(const std::filesystem::path &data_dir);

// Overwrites a secret's bytes before its memory is given back.
void wipe_secret(std::string &secret);

} // namespace vantlock::api
