#pragma once

#include "support/test_paths.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <pqxx/connection>
#include <string>

namespace vantlock::api::testing {

// A throwaway PostgreSQL cluster made the way the program makes its own: initdb with the superuser
// "vantlock", SCRAM and a password, listening on 127.0.0.1 at a free port; pg_ctl with a log file, a
// readiness poll, and a stop when the object goes. One is shared by a whole test binary.
class TestCluster {
public:
    TestCluster();
    ~TestCluster();
    TestCluster(const TestCluster &) = delete;
    TestCluster &operator=(const TestCluster &) = delete;
    TestCluster(TestCluster &&) = delete;
    TestCluster &operator=(TestCluster &&) = delete;

    std::uint16_t port() const { return m_port; }
    const std::string &password() const { return m_password; }
    const std::filesystem::path &log_file() const { return m_log; }

    // A connection for the test itself (its own application name, so the engine never takes it for one of
    // its own sessions).
    std::unique_ptr<pqxx::connection> connect(const std::string &database = "postgres") const;
    bool database_exists(const std::string &name) const;
    // Writes the password file the launcher package would have written into a data folder.
    void write_password_file(const std::filesystem::path &data_dir) const;

    // The cluster of the running test binary, made on first use.
    static TestCluster &shared();

private:
    TempDir m_dir{"vantlock-pg"};
    std::filesystem::path m_log;
    std::uint16_t m_port = 0;
    std::string m_password;
    bool m_started = false;
};

} // namespace vantlock::api::testing
