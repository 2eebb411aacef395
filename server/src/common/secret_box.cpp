/*
 * Loads or creates the secret-box key of a data folder, then seals and opens values under it with
 * libsodium's crypto_secretbox. in_data_dir initialises libsodium and makes the key file through
 * place_key_file when there is none. It narrows the file's mode, reads exactly kKeyBytes and hands
 * them to the private constructor, zeroing each temporary copy of the key on the way. The box
 * zeroes its key again when it is moved from or destroyed. seal and open share one layout: the
 * nonce, then the MAC and ciphertext as crypto_secretbox_easy writes them.
 */
#include "common/secret_box.hpp"

#include "common/key_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <system_error>

namespace vantlock::api {

// The header's constant sizes every key array, so a libsodium with another key size stops the
// build here.
static_assert(SecretBox::kKeyBytes == crypto_secretbox_KEYBYTES);

namespace {

namespace fs = std::filesystem;

// A new random key, in place for every server of this data folder.
Result<Done> make_key_file(const fs::path &file) {
    std::array<unsigned char, SecretBox::kKeyBytes> key{};
    crypto_secretbox_keygen(key.data());
    auto placed = place_key_file(file, std::string_view(reinterpret_cast<const char *>(key.data()), key.size()));
    sodium_memzero(key.data(), key.size());
    return placed;
}

} // namespace

fs::path secret_box_key_file_in(const fs::path &data_dir) {
    return data_dir / "secrets" / "secret-box-key";
}

void wipe_secret(std::string &secret) {
    if (!secret.empty()) {
        sodium_memzero(secret.data(), secret.size());
    }
    secret.clear();
}

SecretBox::SecretBox(const std::array<unsigned char, kKeyBytes> &key) : m_key(key) {}

// The key is copied, then zeroed in the source, so a moved-from box holds only zeros until its
// destructor runs.
SecretBox::SecretBox(SecretBox &&other) noexcept : m_key(other.m_key) {
    sodium_memzero(other.m_key.data(), other.m_key.size());
}

SecretBox::~SecretBox() {
    sodium_memzero(m_key.data(), m_key.size());
}

Result<SecretBox> SecretBox::in_data_dir(const fs::path &data_dir) {
    if (sodium_init() < 0) {
        return failed(std::string("libsodium could not be initialised"));
    }
    const auto file = secret_box_key_file_in(data_dir);
    std::error_code error;
    if (!fs::exists(file, error)) {
        if (auto made = make_key_file(file); !made) {
            return failed(made.error());
        }
    }
    // A key copied in with a wider mode is narrowed again: no one else may read it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);
    std::ifstream in(file, std::ios::binary);
    // One byte more than a key is asked for, so a longer file is told apart from an exact one:
    // gcount is 32 only for a 32-byte file and 33 for anything longer.
    std::array<unsigned char, kKeyBytes + 1> read{};
    in.read(reinterpret_cast<char *>(read.data()), static_cast<std::streamsize>(read.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got != kKeyBytes) {
        sodium_memzero(read.data(), read.size());
        return failed("the secret key file " + file.string() + " is not a key of " + std::to_string(kKeyBytes) +
                      " bytes");
    }
    std::array<unsigned char, kKeyBytes> key{};
    std::copy_n(read.begin(), kKeyBytes, key.begin());
    sodium_memzero(read.data(), read.size());
    // The box takes its own copy of the key, so the local array can be zeroed before the box is
    // returned.
    SecretBox box(key);
    sodium_memzero(key.data(), key.size());
    return box;
}

std::string SecretBox::seal(std::string_view plain) const {
    // Room for nonce, MAC and plaintext: a 10-byte secret gives 24 + 16 + 10 = 50 bytes.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.data()),
                          plain.size(), nonce, m_key.data());
    return sealed;
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
    // Anything shorter than nonce plus MAC, 40 bytes, cannot be a sealing even of empty text.
    // Refusing it here keeps the subtractions below from wrapping.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.data());
    const auto box_size = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
    // A nonzero return means the MAC did not match, either because of another key or because of
    // changed bytes, and no plaintext is returned.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   box_size, nonce, m_key.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

} // namespace vantlock::api
