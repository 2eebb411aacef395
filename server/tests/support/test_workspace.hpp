#pragma once

#include "support/engine_process.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/connection>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::testing {

struct Session {
    long long id = 0;
    std::string access;
    std::string refresh;
    nlohmann::json user;
};

struct NewUser {
    std::string email;
    std::string password = "Passw0rd-long";
    std::vector<std::string> roles{};
    std::optional<std::string> license = std::string("FULL");
    bool must_change_password = false;
    bool active = true;
};

// A workspace made through the local API of a running engine, with its administrator, and the calls the
// identity tests make against it. Further users and groups go straight into its database.
class TestWorkspace {
public:
    static constexpr std::string_view kAdminPassword = "Admin-pass-1";

    TestWorkspace(EngineProcess &engine, const std::string &company);

    const std::string &id() const { return m_id; }
    const std::string &database() const { return m_database; }
    const std::string &admin_email() const { return m_admin_email; }
    std::string path(std::string_view relative) const; // "/api/v1/client/<id>/<relative>"

    std::unique_ptr<pqxx::connection> connect() const;
    long long add_user(const NewUser &user) const;
    long long add_group(const std::string &name, long long manager, const std::vector<long long> &members) const;

    HttpReply login(const std::string &email, const std::string &password) const;
    Session sign_in(const std::string &email, const std::string &password) const; // fails the test unless 200
    Session sign_in_admin() const { return sign_in(m_admin_email, std::string(kAdminPassword)); }

    // A call to the workspace with a bearer token (none when empty) and a JSON body (none when null).
    HttpReply call(const std::string &method, std::string_view relative, const std::string &token,
                   const nlohmann::json &body = nullptr, Headers headers = {}) const;

    // Waits (up to 30 s) until no job of the workspace is queued or running; true when none is.
    bool wait_for_idle(const std::string &token) const;

    // A multipart POST of one file to the workspace, as the import zone sends it.
    HttpReply upload(std::string_view relative, const std::string &token, const std::string &file_name,
                     const std::string &content, const std::string &field = "file") const;

    // The outbox messages addressed to `email`, newest first, straight from the database.
    std::vector<nlohmann::json> mail_to(const std::string &email) const;

private:
    EngineProcess &m_engine;
    std::string m_id;
    std::string m_database;
    std::string m_admin_email;
};

} // namespace vantlock::api::testing
