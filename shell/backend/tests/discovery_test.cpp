/*
 * Table-driven tests of discover_services. Each setting is resolved from its variable first, then
 * from candidate locations in a fixed order, with exact error texts when nothing fits. Each case
 * builds a fresh folder tree, and a MapEnvironment supplies the variables, executable, current
 * folder and per-user folder. The PostgreSQL folders in DiscoveryRules are moved under the case
 * folder's "sys". Further tests check that discovery makes the data and log folders private, the
 * default PostgreSQL folder list, and the exact syntax parse_port accepts.
 */
#include "backend/discovery.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantlock {
namespace {

namespace fs = std::filesystem;

// A variable given this value in a case is erased from the base set, not set to the text.
constexpr const char *unset = "<unset>";

// Every case starts from a complete setup given by variables, and changes what it is about. "{root}" in a
// variable stands for the case's folder; expected paths are relative to it.
struct DiscoveryCase {
    std::string name{};
    // These are applied over the base variables, and "{root}" in a value is replaced afterwards.
    std::map<std::string, std::string> variables{};
    // Each is created as an empty file relative to the case folder, with any parent folders it
    // needs.
    std::vector<std::string> files{};
    std::string executable{}; // empty: unknown; the resource folder is its folder
    std::string current{};    // empty: unknown
    // When false the environment has no per-user folder, so the data dir chain can run out.
    bool per_user_folder_known = true;
    // When non-empty, discovery must fail with exactly this text after "{root}" substitution, and
    // the expected paths are not checked.
    std::string error{};
    std::string data_dir = "data";
    std::string backend_dir = "srv";
    std::string python = "py/python3";
    std::string pg_bin = "pg";
    // These ports are what discovery gives when no usable port variable is set, as the fallback
    // case shows.
    std::uint16_t api_port = 8321;
    std::uint16_t pg_port = 54329;
};

// Replaces every "{root}" with the folder path, searching again from the start after each
// replacement.
std::string substitute_root(std::string text, const fs::path &root) {
    const std::string token = "{root}";
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token)) {
        text.replace(at, token.size(), root.string());
    }
    return text;
}

TEST(Discovery, ResolvesEachAnswerFromVariablesThenCandidates) {
    // From the cases below, the data dir comes from VANTLOCK_DATA_DIR, then LOCALAPPDATA/Vantlock,
    // then the per-user folder. The backend comes from its variable, then resources/backend, then
    // up to five ancestors of the executable, nearest first, then the current folder's
    // grandparent, parent and itself. Python comes from its variable, then
    // resources/python/bin/python3, then the backend's .venv. PostgreSQL comes from its variable,
    // then resources/pgsql/bin, then the rules' folders in order, and a folder counts only if it
    // holds pg_ctl.
    const std::vector<DiscoveryCase> cases = {
        {.name = "everything from variables"},
        {.name = "empty data dir variable falls through to LOCALAPPDATA",
         .variables = {{"VANTLOCK_DATA_DIR", ""}, {"LOCALAPPDATA", "{root}/local"}},
         .data_dir = "local/Vantlock"},
        {.name = "data dir variable that is not Unicode counts as unset",
         .variables = {{"VANTLOCK_DATA_DIR", "{root}/\xff"}, {"LOCALAPPDATA", "{root}/local"}},
         .data_dir = "local/Vantlock"},
        {.name = "empty LOCALAPPDATA falls through to the per-user folder",
         .variables = {{"VANTLOCK_DATA_DIR", unset}, {"LOCALAPPDATA", ""}},
         .data_dir = "per-user"},
        {.name = "no data folder at all",
         .variables = {{"VANTLOCK_DATA_DIR", unset}},
         .per_user_folder_known = false,
         .error = "cannot resolve app data dir: no per-user data folder in this test"},
        {.name = "data folder below a file",
         .variables = {{"VANTLOCK_DATA_DIR", "{root}/blocker/data"}},
         .files = {"blocker"},
         .error = "cannot create data dir: Not a directory"},
        {.name = "missing backend variable falls through to the resource folder",
         .variables = {{"VANTLOCK_BACKEND_DIR", "{root}/nowhere"}},
         .files = {"inst/backend/manage.py"},
         .executable = "inst/vantlock",
         .backend_dir = "inst/backend"},
        {.name = "resource folder's backend before the ancestor search",
         .variables = {{"VANTLOCK_BACKEND_DIR", unset}},
         .files = {"inst/bin/backend/manage.py", "inst/manage.py"},
         .executable = "inst/bin/vantlock",
         .backend_dir = "inst/bin/backend"},
        {.name = "ancestor search takes the nearest folder holding manage.py",
         .variables = {{"VANTLOCK_BACKEND_DIR", unset}},
         .files = {"tree/a/manage.py", "tree/manage.py"},
         .executable = "tree/a/b/c/vantlock",
         .backend_dir = "tree/a"},
        {.name = "ancestor search looks at five folders only",
         .variables = {{"VANTLOCK_BACKEND_DIR", unset}},
         .files = {"t/manage.py"},
         .executable = "t/1/2/3/4/5/vantlock",
         .error = "Could not locate the Vantlock backend (manage.py). Set VANTLOCK_BACKEND_DIR."},
        {.name = "source tree: two levels below the backend",
         .variables = {{"VANTLOCK_BACKEND_DIR", unset}},
         .files = {"src/manage.py", "src/x/y/.keep"},
         .current = "src/x/y",
         .backend_dir = "src"},
        {.name = "parent of the current folder before the current folder",
         .variables = {{"VANTLOCK_BACKEND_DIR", unset}},
         .files = {"w/manage.py", "w/x/manage.py"},
         .current = "w/x",
         .backend_dir = "w"},
        {.name = "current folder itself",
         .variables = {{"VANTLOCK_BACKEND_DIR", unset}},
         .files = {"q/r/s/manage.py"},
         .current = "q/r/s",
         .backend_dir = "q/r/s"},
        {.name = "no backend anywhere",
         .variables = {{"VANTLOCK_BACKEND_DIR", "{root}/nowhere"}},
         .files = {"empty/.keep"},
         .executable = "empty/vantlock",
         .current = "empty",
         .error = "Could not locate the Vantlock backend (manage.py). Set VANTLOCK_BACKEND_DIR."},
        {.name = "missing interpreter variable falls through to the resource folder's python",
         .variables = {{"VANTLOCK_PYTHON", "{root}/nope/python3"}},
         .files = {"inst/python/bin/python3"},
         .executable = "inst/vantlock",
         .python = "inst/python/bin/python3"},
        {.name = "then the backend's .venv",
         .variables = {{"VANTLOCK_PYTHON", unset}},
         .files = {"srv/.venv/bin/python"},
         .python = "srv/.venv/bin/python"},
        {.name = "no interpreter",
         .variables = {{"VANTLOCK_PYTHON", unset}},
         .error = "Could not locate a Python interpreter for the backend. Set VANTLOCK_PYTHON or create "
                  "{root}/srv/.venv."},
        {.name = "missing PostgreSQL variable falls through to the resource folder's pgsql",
         .variables = {{"VANTLOCK_PG_BIN", "{root}/nope"}},
         .files = {"inst/pgsql/bin/pg_ctl"},
         .executable = "inst/vantlock",
         .pg_bin = "inst/pgsql/bin"},
        {.name = "a folder without pg_ctl does not count",
         .variables = {{"VANTLOCK_PG_BIN", "{root}/pgempty"}},
         .files = {"pgempty/initdb", "sys/usr/lib/postgresql/15/bin/pg_ctl"},
         .pg_bin = "sys/usr/lib/postgresql/15/bin"},
        {.name = "newest system PostgreSQL first",
         .variables = {{"VANTLOCK_PG_BIN", unset}},
         .files = {"sys/usr/lib/postgresql/15/bin/pg_ctl", "sys/usr/lib/postgresql/16/bin/pg_ctl",
                   "sys/usr/lib/postgresql/17/bin/pg_ctl"},
         .pg_bin = "sys/usr/lib/postgresql/17/bin"},
        {.name = "oldest system PostgreSQL before the last resort",
         .variables = {{"VANTLOCK_PG_BIN", unset}},
         .files = {"sys/usr/lib/postgresql/14/bin/pg_ctl", "sys/opt/homebrew/opt/postgresql@17/bin/pg_ctl"},
         .pg_bin = "sys/usr/lib/postgresql/14/bin"},
        {.name = "no PostgreSQL",
         .variables = {{"VANTLOCK_PG_BIN", unset}},
         .error = "Could not locate PostgreSQL binaries (pg_ctl). Set VANTLOCK_PG_BIN."},
        {.name = "ports from variables",
         .variables = {{"VANTLOCK_API_PORT", "+8000"}, {"VANTLOCK_DB_PORT", "0"}},
         .api_port = 8000,
         .pg_port = 0},
        {.name = "unusable ports fall back to the defaults",
         .variables = {{"VANTLOCK_API_PORT", "70000"}, {"VANTLOCK_DB_PORT", " 5432"}}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        // The canonical path makes expected paths compare equal to the resolved ones even when the
        // temporary folder is reached through a symlink.
        const auto root = fs::canonical(temp.path());
        testing::MapEnvironment env;
        // The base setup is complete, so each case fails or falls through only because of what it
        // changes.
        env.variables = {{"VANTLOCK_DATA_DIR", "{root}/data"},
                         {"VANTLOCK_BACKEND_DIR", "{root}/srv"},
                         {"VANTLOCK_PYTHON", "{root}/py/python3"},
                         {"VANTLOCK_PG_BIN", "{root}/pg"}};
        for (const auto &[name, value] : c.variables) {
            if (value == unset) {
                env.variables.erase(name);
            } else {
                env.variables[name] = value;
            }
        }
        // Substitution runs after merging, so overrides can use "{root}" too.
        for (auto &[name, value] : env.variables) {
            value = substitute_root(value, root);
        }
        // These files make every base variable point at something that exists.
        for (const auto *file : {"srv/manage.py", "py/python3", "pg/pg_ctl"}) {
            testing::write_file(root / file, "");
        }
        for (const auto &file : c.files) {
            testing::write_file(root / file, "");
        }
        // The resource folder is the executable's own folder, as the executable field's comment
        // says.
        if (!c.executable.empty()) {
            env.executable = root / c.executable;
            env.resources = env.executable->parent_path();
        }
        if (!c.current.empty()) {
            env.current = root / c.current;
        }
        if (c.per_user_folder_known) {
            env.data_folder = root / "per-user";
        }
        DiscoveryRules rules;
        // relative_path drops the leading "/", so each default folder is rebuilt under the case's
        // "sys".
        for (auto &folder : rules.postgres_folders) {
            folder = root / "sys" / folder.relative_path();
        }

        const auto paths = discover_services(env, rules);
        if (!c.error.empty()) {
            ASSERT_FALSE(paths.ok());
            EXPECT_EQ(paths.error(), substitute_root(c.error, root));
            continue;
        }
        ASSERT_TRUE(paths.ok()) << paths.error();
        EXPECT_EQ(paths->data_dir, root / c.data_dir);
        // A successful discovery also creates the logs folder under the data dir.
        EXPECT_TRUE(fs::is_directory(root / c.data_dir / "logs"));
        EXPECT_EQ(paths->backend_dir, root / c.backend_dir);
        EXPECT_EQ(paths->python, root / c.python);
        EXPECT_EQ(paths->pg_bin, root / c.pg_bin);
        EXPECT_EQ(paths->api_port, c.api_port);
        EXPECT_EQ(paths->pg_port, c.pg_port);
    }
}

// lstat does not follow a symlink. The mask keeps the permission bits together with the setuid,
// setgid and sticky bits.
unsigned mode_of(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777U;
}

// The data folder holds the cluster, its password and the logs: only the user may look in, whether discovery
// makes the folders or finds them left by an earlier version with the usual modes.
TEST(Discovery, DataFolderLogsAndLogFilesAreTheUsersAlone) {
    // Files made earlier get 0644 and folders 0755. Discovery must tighten them to 0700 and 0600
    // and leave the log contents as they were.
    for (const bool made_earlier : {false, true}) {
        SCOPED_TRACE(made_earlier ? "left by an earlier version" : "first run");
        testing::TempDir root;
        const auto data = root / "data";
        const std::vector<std::string> logs = {"backend-stdout.log", "backend.log", "postgres.log"};
        if (made_earlier) {
            for (const auto &log : logs) {
                testing::write_file(data / "logs" / log, "earlier lines\n");
                fs::permissions(data / "logs" / log, fs::perms::owner_read | fs::perms::owner_write |
                                                         fs::perms::group_read | fs::perms::others_read);
            }
            for (const auto &folder : {data, data / "logs"}) {
                fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
            }
        }
        testing::write_file(root / "srv" / "manage.py", "");
        testing::write_file(root / "py" / "python3", "");
        testing::write_file(root / "pg" / "pg_ctl", "");
        testing::MapEnvironment env;
        env.variables = {{"VANTLOCK_DATA_DIR", data.string()},
                         {"VANTLOCK_BACKEND_DIR", (root / "srv").string()},
                         {"VANTLOCK_PYTHON", (root / "py" / "python3").string()},
                         {"VANTLOCK_PG_BIN", (root / "pg").string()}};

        // Default rules are used, but VANTLOCK_PG_BIN is set, so the system folders are never
        // consulted.
        const auto paths = discover_services(env);
        ASSERT_TRUE(paths.ok()) << paths.error();
        EXPECT_EQ(mode_of(data), 0700U);
        EXPECT_EQ(mode_of(data / "logs"), 0700U);
        if (made_earlier) {
            for (const auto &log : logs) {
                EXPECT_EQ(mode_of(data / "logs" / log), 0600U) << log;
                EXPECT_EQ(testing::read_file(data / "logs" / log), "earlier lines\n") << log;
            }
        }
    }
}

// The Homebrew folder comes last, after every Debian folder, which makes it the last resort among
// the defaults.
TEST(Discovery, DefaultPostgresFoldersAreDebiansNewestFirst) {
    const std::vector<fs::path> expected = {"/usr/lib/postgresql/17/bin", "/usr/lib/postgresql/16/bin",
                                            "/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/14/bin",
                                            "/opt/homebrew/opt/postgresql@17/bin"};
    EXPECT_EQ(default_postgres_folders(), expected);
}

// parse_port accepts one optional "+", ASCII digits with leading zeros, and values from 0 to
// 65535. It rejects whitespace on either side, "-", hex, empty text, a lone or doubled sign, and
// any value too large. The 23-digit case must give nullopt rather than a wrapped number.
TEST(Discovery, PortNumberSyntax) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {"8000", 8000},
        {"+8000", 8000},
        {"0", 0},
        {"65535", 65535},
        {"008080", 8080},
        {"65536", std::nullopt},
        {"70000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {" 8000", std::nullopt},
        {"8000 ", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"0x10", std::nullopt},
        {"\xef\xbc\x98", std::nullopt}, // a full-width digit
    };
    for (const auto &[text, port] : cases) {
        // The text is quoted in the message so cases with surrounding spaces are readable.
        EXPECT_EQ(parse_port(text), port) << "text: \"" << text << "\"";
    }
}

} // namespace
} // namespace vantlock
