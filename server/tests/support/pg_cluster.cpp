#include "support/pg_cluster.hpp"

#include "support/subprocess.hpp"

#include <fstream>
#include <pqxx/pqxx>
#include <random>
#include <stdexcept>
#include <thread>

namespace vantlock::api::testing {

namespace {

// Each of the 32 characters is picked by taking a random_device value modulo the alphabet size.
std::string random_password() {
    std::random_device device;
    std::string password;
    constexpr std::string_view kAlphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (int i = 0; i < 32; ++i) {
        password += kAlphabet[device() % kAlphabet.size()];
    }
    return password;
}

// Builds a libpq keyword/value string whose values are not quoted; the generated password uses
// only the alphanumeric characters of kAlphabet, so it needs no quoting.
std::string conninfo(std::uint16_t port, const std::string &password, const std::string &database) {
    return "host=127.0.0.1 port=" + std::to_string(port) + " user=vantlock password=" + password +
           " dbname=" + database + " connect_timeout=5 application_name=vantlock-tests";
}

} // namespace

TestCluster::TestCluster() : m_password(random_password()) {
    const auto data = m_dir.path() / "pgdata";
    m_log = m_dir.path() / "postgres.log";
    const auto pwfile = m_dir.path() / "pw";
    {
        // The password reaches initdb through a file rather than the command line; the inner scope
        // closes and flushes the file before initdb reads it.
        std::ofstream out(pwfile);
        out << m_password;
    }
    const auto initdb =
        run_to_end(command({(postgres_bin() / "initdb").string(), "-D", data.string(), "-U", "vantlock",
                            "--auth=scram-sha-256", "-E", "UTF8", "--locale=C", "--pwfile", pwfile.string()}));
    // The file is deleted whether or not initdb succeeded, before the exit code is checked.
    std::filesystem::remove(pwfile);
    if (initdb.exit_code != 0) {
        throw std::runtime_error("initdb failed: " + initdb.err);
    }
    {
        // TCP only (Debian's socket folder is not ours to write), and no durability: it is thrown away.
        std::ofstream conf(data / "postgresql.conf", std::ios::app);
        // Appended at the end of the file, where PostgreSQL lets later settings override earlier
        // ones; the leading newline keeps the first setting off any unterminated last line.
        conf << "\nunix_socket_directories = ''\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
             << "max_connections = 200\n";
    }
    m_port = free_port();
    // The -o string goes to the server itself, giving it the port and the listen address; -W makes
    // pg_ctl return without waiting for readiness, which is why the poll loop below exists.
    const auto start =
        run_to_end(command({(postgres_bin() / "pg_ctl").string(), "-D", data.string(), "-l", m_log.string(), "-o",
                            "-p " + std::to_string(m_port) + " -c listen_addresses=127.0.0.1", "-W", "start"}));
    if (start.exit_code != 0) {
        throw std::runtime_error("pg_ctl start failed: " + start.err);
    }
    // Tells the destructor that there is a running server to stop.
    m_started = true;
    // PostgreSQL listens a moment before it accepts queries.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        try {
            // Opens and immediately drops a connection to the default "postgres" database; any
            // success ends the constructor.
            connect();
            return;
        } catch (const pqxx::broken_connection &error) {
            // Only broken_connection errors are retried, every 100 ms; any other exception leaves
            // the constructor at once.
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(std::string("the test cluster did not start: ") + error.what());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

TestCluster::~TestCluster() {
    if (m_started) {
        // Immediate mode skips a clean shutdown, and -w waits up to 30 s. This runs before m_dir
        // is destroyed, so the data folder still exists while the server stops.
        run_to_end(command({(postgres_bin() / "pg_ctl").string(), "-D", (m_dir.path() / "pgdata").string(), "-m",
                            "immediate", "-w", "-t", "30", "stop"}));
    }
}

std::unique_ptr<pqxx::connection> TestCluster::connect(const std::string &database) const {
    return std::make_unique<pqxx::connection>(conninfo(m_port, m_password, database));
}

// Opens a new connection for each call and passes the name as a bound parameter, so it is never
// spliced into the SQL text.
bool TestCluster::database_exists(const std::string &name) const {
    auto connection = connect();
    pqxx::nontransaction query(*connection);
    return !query.exec_params("SELECT 1 FROM pg_database WHERE datname = $1", name).empty();
}

// Writes the password plus a newline to secrets/pg-admin-password, creating the folder as needed,
// then restricts the file to owner read/write after writing it.
void TestCluster::write_password_file(const std::filesystem::path &data_dir) const {
    const auto folder = data_dir / "secrets";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "pg-admin-password") << m_password << "\n";
    std::filesystem::permissions(folder / "pg-admin-password",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A function-local static, so it is built on first call, initialised thread-safely, and stopped at
// program exit.
TestCluster &TestCluster::shared() {
    static TestCluster cluster;
    return cluster;
}

} // namespace vantlock::api::testing
