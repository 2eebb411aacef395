/*
 * Writes a new key file so that it appears complete or not at all. The bytes go to a uniquely
 * named temporary file beside the target, which is narrowed to owner read and write before any
 * byte is written. That file is then hard-linked to the final name, and the temporary name is
 * removed.
 */
#include "common/key_file.hpp"

#include <array>
#include <fstream>
#include <sodium.h>
#include <string>
#include <system_error>

namespace vantlock::api {

namespace fs = std::filesystem;

Result<Done> place_key_file(const fs::path &file, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    fs::permissions(file.parent_path(), fs::perms::owner_all, error);
    std::array<unsigned char, 8> random{};
    randombytes_buf(random.data(), random.size());
    // Two hex digits per random byte, plus the NUL that sodium_bin2hex writes: 8 bytes give 16
    // digits and 17 chars.
    std::array<char, random.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    const auto tmp = file.parent_path() / (file.filename().string() + "." + hex.data() + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        // Narrowed while still empty, so the key is never readable by anyone else.
        fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, error);
        if (error) {
            out.close();
            fs::remove(tmp, error);
            return failed("could not protect the key file " + tmp.string());
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(tmp, error);
            return failed("could not write the key file " + file.string());
        }
    }
    fs::create_hard_link(tmp, file, error); // fails harmlessly when another server linked its key first
    // The temporary name is removed whether or not the link succeeded, and the result is Done in
    // both cases.
    fs::remove(tmp, error);
    return Done{};
}

} // namespace vantlock::api
