/*
 * Creates a workspace through the engine's local API, waits for the creation job, then looks up
 * its database name in the control database. Later helpers take one of two routes. User and group
 * setup and mail reads go straight to the workspace database through the shared TestCluster.
 * Logins, calls and uploads go over HTTP under /api/v1/client/<id>/. Failures during construction
 * are reported with non-fatal gtest macros, so the test keeps running with empty ids.
 */
#include "support/test_workspace.hpp"

#include "auth/password_hash.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {

TestWorkspace::TestWorkspace(EngineProcess &engine, const std::string &company) : m_engine(engine) {
    m_admin_email = "admin@" + std::to_string(std::hash<std::string>{}(company) % 100000) + ".example";
    const nlohmann::json form = {{"company", company},     {"first_name", "Ada"},        {"last_name", "Admin"},
                                 {"email", m_admin_email}, {"password", kAdminPassword}, {"company_size", "11-50"}};
    const auto reply = engine.http().post_json("/api/v1/local/workspaces/", form.dump());
    // A non-202 reply is reported with ADD_FAILURE, and the constructor returns early with m_id
    // and m_database left empty.
    if (reply.status != 202) {
        ADD_FAILURE() << "workspace creation refused: " << reply.body;
        return;
    }
    const auto job = wait_for_job(engine.http(), reply.json()["job_id"]);
    // wait_for_job returns the job's final JSON; anything but status "done" is reported with the
    // whole job.
    if (job["status"] != "done") {
        ADD_FAILURE() << "workspace creation failed: " << job.dump();
        return;
    }
    m_id = job["result"]["workspace"].get<std::string>();
    auto control = TestCluster::shared().connect(engine.control_database());
    pqxx::nontransaction query(*control);
    // exec_params1 throws unless exactly one row matches the new id.
    m_database = query.exec_params1("SELECT database_name FROM workspaces WHERE id = $1", m_id)[0].as<std::string>();
}

std::string TestWorkspace::path(std::string_view relative) const {
    return "/api/v1/client/" + m_id + "/" + std::string(relative);
}

std::unique_ptr<pqxx::connection> TestWorkspace::connect() const {
    return TestCluster::shared().connect(m_database);
}

// User and roles go into one transaction committed at the end; if anything throws first,
// pqxx::work rolls everything back. Names are fixed to 'First' and 'Last'. An empty license is
// sent as NULL.
long long TestWorkspace::add_user(const NewUser &user) const {
    auto connection = connect();
    pqxx::work work(*connection);
    const auto id = work.exec_params1("INSERT INTO users (email, first_name, last_name, password_hash, license, "
                                      "must_change_password, is_active) VALUES ($1, 'First', 'Last', $2, $3, $4, $5) "
                                      "RETURNING id",
                                      user.email, hash_password(user.password), user.license, user.must_change_password,
                                      user.active)[0]
                        .as<long long>();
    for (const auto &role : user.roles) {
        work.exec_params0("INSERT INTO user_roles (user_id, role_id) VALUES ($1, $2)", id, role);
    }
    work.commit();
    return id;
}

// The group and all its memberships are inserted in one transaction; an empty member list creates
// just the group.
long long TestWorkspace::add_group(const std::string &name, long long manager,
                                   const std::vector<long long> &members) const {
    auto connection = connect();
    pqxx::work work(*connection);
    const auto id =
        work.exec_params1("INSERT INTO user_groups (name, manager_id) VALUES ($1, $2) RETURNING id", name, manager)[0]
            .as<long long>();
    for (const auto member : members) {
        work.exec_params0("INSERT INTO group_members (group_id, user_id) VALUES ($1, $2)", id, member);
    }
    work.commit();
    return id;
}

HttpReply TestWorkspace::login(const std::string &email, const std::string &password) const {
    return m_engine.http().post_json(path("users/login/"),
                                     nlohmann::json{{"email", email}, {"password", password}}.dump());
}

// On a non-200 reply, EXPECT_EQ reports it without stopping the test and a default Session is
// returned (id 0, empty tokens).
Session TestWorkspace::sign_in(const std::string &email, const std::string &password) const {
    const auto reply = login(email, password);
    EXPECT_EQ(reply.status, 200) << email << ": " << reply.body;
    if (reply.status != 200) {
        return {};
    }
    auto user = reply.json();
    return {user["id"].get<long long>(), user["access"].get<std::string>(), user["refresh"].get<std::string>(), user};
}

HttpReply TestWorkspace::call(const std::string &method, std::string_view relative, const std::string &token,
                              const nlohmann::json &body, Headers headers) const {
    // An empty token adds no Authorization header, so the request goes out anonymous.
    if (!token.empty()) {
        headers.emplace_back("Authorization", "Bearer " + token);
    }
    // A null body sends no body and no content type; any other JSON is serialised and sent as
    // application/json.
    return m_engine.http().send(method, path(relative), body.is_null() ? "" : body.dump(),
                                body.is_null() ? "" : "application/json", headers);
}

HttpReply TestWorkspace::upload(std::string_view relative, const std::string &token, const std::string &file_name,
                                const std::string &content, const std::string &field) const {
    // The boundary is fixed, so `content` must not contain the line "--vantlock-test-boundary".
    const std::string boundary = "vantlock-test-boundary";
    const auto body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
                      file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" +
                      boundary + "--\r\n";
    // Unlike call, the Authorization header is always sent, even with an empty token.
    return m_engine.http().send("POST", path(relative), body, "multipart/form-data; boundary=" + boundary,
                                {{"Authorization", "Bearer " + token}});
}

std::vector<nlohmann::json> TestWorkspace::mail_to(const std::string &email) const {
    auto connection = connect();
    pqxx::nontransaction query(*connection);
    std::vector<nlohmann::json> out;
    // Matches any recipient case-insensitively and orders by id, highest first. Each row is built
    // as JSON text in SQL and parsed here.
    for (const auto &row :
         query.exec_params("SELECT json_build_object('subject', subject, 'body', body, 'html', html, 'source', source, "
                           "'from', sender)::text FROM outbox_messages WHERE lower($1) = ANY (SELECT lower(r) FROM "
                           "unnest(recipients) r) "
                           "ORDER BY id DESC",
                           email)) {
        out.push_back(nlohmann::json::parse(row[0].as<std::string>()));
    }
    return out;
}

bool TestWorkspace::wait_for_idle(const std::string &token) const {
    // Asks for queued and running jobs up to 600 times, 50 ms apart: about 30 s plus request time.
    // Non-200 replies just count as not idle yet.
    for (int i = 0; i < 600; ++i) {
        const auto reply = call("GET", "job?status=PENDING,STARTED", token);
        if (reply.status == 200 && reply.json()["count"] == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace vantlock::api::testing
