// The launch contract of the backend folder: `python -m zod_uredovi.local_secrets --pg-admin-password` and
// `python -m zod_uredovi.local_server --port N`, run the way the shell runs them.
#include "support/engine_process.hpp"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a Python module from the backend folder with the caller's variables plus fixed ones that
// disable user site packages and bytecode files and pin output to UTF-8; the two variables in
// unset_env are removed so the outer environment cannot steer the module, and the server test
// clears unset_env to pass its own values.
ProcessOptions python_module(const std::string &module, std::vector<std::string> args,
                             std::vector<std::pair<std::string, std::string>> env) {
    ProcessOptions options;
    options.argv = {python_binary().string(), "-m", module};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = backend_dir();
    options.env = std::move(env);
    options.env.emplace_back("PYTHONNOUSERSITE", "1");
    options.env.emplace_back("PYTHONIOENCODING", "utf-8");
    options.env.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
    options.unset_env = {"DJANGO_SETTINGS_MODULE", "VANTLOCK_API_ENGINE"};
    return options;
}

// The module finds its data folder only through VANTLOCK_DATA_DIR.
Completed secrets(const fs::path &data_dir) {
    return run_to_end(python_module("zod_uredovi.local_secrets", {"--pg-admin-password"},
                                    {{"VANTLOCK_DATA_DIR", data_dir.string()}}));
}

unsigned mode_of(const fs::path &path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits, so a
    // private file compares equal to 0600.
    return info.st_mode & 07777U;
}

TEST(LauncherTest, TheSecretsModulePrintsOnePasswordPerDataFolderKeptPrivate) {
    TempDir data("vantlock-secrets");
    const auto first = secrets(data.path());
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(first.out.ends_with("\n"));
    // The output is the password plus exactly one newline, which is stripped.
    const auto password = first.out.substr(0, first.out.size() - 1);
    EXPECT_GE(password.size(), 32U);
    // No whitespace, quote or backslash, so the printed value passes through shell text and quoted
    // settings unchanged.
    EXPECT_EQ(password.find_first_of(" \t\r\n'\"\\"), std::string::npos);
    // A second call on the same folder prints the stored password rather than a new one.
    EXPECT_EQ(secrets(data.path()).out, first.out) << "the cluster keeps its first password";

    const auto file = data.path() / "secrets" / "pg-admin-password";
    EXPECT_EQ(mode_of(file), 0600U);
    EXPECT_EQ(mode_of(file.parent_path()), 0700U);
    std::string stored;
    std::getline(std::ifstream(file), stored);
    EXPECT_EQ(stored, password);

    TempDir other("vantlock-secrets");
    // A different data folder yields a different password.
    EXPECT_NE(secrets(other.path()).out, first.out);
}

TEST(LauncherTest, RacingFirstCallsAgreeOnThePassword) {
    TempDir data("vantlock-secrets");
    std::vector<std::future<Completed>> calls;
    for (int i = 0; i < 4; ++i) {
        // Four concurrent first calls on an empty folder; all must print the same password and
        // leave a single file in the secrets folder.
        calls.push_back(std::async(std::launch::async, [&] { return secrets(data.path()); }));
    }
    std::set<std::string> passwords;
    for (auto &call : calls) {
        const auto result = call.get();
        EXPECT_EQ(result.exit_code, 0) << result.err;
        passwords.insert(result.out);
    }
    EXPECT_EQ(passwords.size(), 1U);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(data.path() / "secrets")) {
        ++files;
    }
    EXPECT_EQ(files, 1U) << "no temporary file is left behind";
}

TEST(LauncherTest, TheSecretsModuleFailsClearlyWithoutADataFolder) {
    auto options = python_module("zod_uredovi.local_secrets", {"--pg-admin-password"}, {});
    options.unset_env.emplace_back("VANTLOCK_DATA_DIR");
    const auto result = run_to_end(options);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("VANTLOCK_DATA_DIR"), std::string::npos) << result.err;

    TempDir data("vantlock-secrets");
    const auto empty = data.path() / "secrets" / "pg-admin-password";
    fs::create_directories(empty.parent_path());
    // A file holding only whitespace counts as a damaged password, not a missing one: the module
    // must fail and print nothing.
    std::ofstream(empty) << "  \n";
    const auto refused = secrets(data.path());
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_TRUE(refused.out.empty()) << "never a new password for an existing cluster";
}

TEST(LauncherTest, AMissingEngineIsAnErrorMarker) {
    TempDir data("vantlock-data");
    // Two cases: an engine path that does not exist, and no engine variable at all with BUILD
    // naming a folder that does not exist; each must exit nonzero within 30 s and print an error
    // marker that names vantlock-api on stdout.
    for (const auto *engine : {"/nonexistent/vantlock-api", ""}) {
        auto options = python_module("zod_uredovi.local_server", {"--port", std::to_string(free_port())},
                                     {{"VANTLOCK_DATA_DIR", data.path().string()}, {"BUILD", "no-such-build-folder"}});
        // The empty string stands for leaving the variable unset.
        if (*engine != '\0') {
            options.env.emplace_back("VANTLOCK_API_ENGINE", engine);
        }
        const auto result = run_to_end(options, 30s);
        EXPECT_NE(result.exit_code, 0) << engine;
        EXPECT_TRUE(result.out.starts_with("[vantlock] ERROR")) << result.out << result.err;
        EXPECT_NE(result.out.find("vantlock-api"), std::string::npos) << result.out;
    }
}

TEST(LauncherTest, TheServerModuleBecomesTheEngineWithTheSettingsModulesValues) {
    const auto &cluster = TestCluster::shared();
    TempDir data("vantlock-data");
    // The cluster's admin password is placed in the data folder where the server module reads it.
    cluster.write_password_file(data.path());
    // A settings module of its own, as DJANGO_SETTINGS_MODULE may name one.
    TempDir modules("vantlock-settings");
    std::ofstream(modules.path() / "launch_settings.py") << "from zod_uredovi.settings import *\n"
                                                            "CONTROL_DATABASE = 't_launch_control'\n"
                                                            "TEMPLATE_DATABASE = 't_launch_template'\n"
                                                            "WORKSPACE_DATABASE_PREFIX = 't_launch_ws_'\n";
    const auto port = free_port();
    auto options = python_module("zod_uredovi.local_server", {"--port", std::to_string(port)},
                                 {{"VANTLOCK_DATA_DIR", data.path().string()},
                                  {"VANTLOCK_DB_PORT", std::to_string(cluster.port())},
                                  {"VANTLOCK_API_PORT", std::to_string(port)},
                                  {"VANTLOCK_API_ENGINE", engine_binary().string()},
                                  {"DJANGO_SETTINGS_MODULE", "launch_settings"},
                                  {"PYTHONPATH", modules.path().string()},
                                  {"PYTHONUNBUFFERED", "1"}});
    // Cleared so that DJANGO_SETTINGS_MODULE and VANTLOCK_API_ENGINE, given above, reach the
    // module.
    options.unset_env = {};
    Process server(options);
    ASSERT_TRUE(server.wait_for_line([](const std::string &line) { return line == "[vantlock] READY"; }, 60s))
        << server.stderr_text();

    // Same process: the interpreter replaced itself with the engine.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(server.pid()) + "/exe"), fs::canonical(engine_binary()));
    // The control database named in the settings module was created, so its values were used.
    EXPECT_TRUE(cluster.database_exists("t_launch_control"));
    const auto health =
        raw_exchange(port, "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(health.received.starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(fs::exists(data.path() / "logs" / "backend.log"));

    server.send_signal(SIGTERM);
    // SIGTERM must end the engine with exit code 0 within 5 s.
    EXPECT_EQ(server.wait_exit(5s), 0);
}

} // namespace
} // namespace vantlock::api::testing
