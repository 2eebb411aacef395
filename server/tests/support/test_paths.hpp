#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantlock::api::testing {

// Set by the build: the engine binary, the backend folder, the PostgreSQL programs, Debian's interpreter.
std::filesystem::path engine_binary();
std::filesystem::path backend_dir();
std::filesystem::path postgres_bin();
std::filesystem::path python_binary();
std::filesystem::path fixtures_dir();

// A port for a program under test, claimed for this process (see reserved_port.hpp).
std::uint16_t free_port();

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "vantlock-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    TempDir(TempDir &&) = delete;
    TempDir &operator=(TempDir &&) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace vantlock::api::testing
