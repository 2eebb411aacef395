/*
 * Resolves where the local services live. discover_services picks the data folder and makes it and
 * its logs folder private. It then finds the backend folder, the Python interpreter and the
 * PostgreSQL binaries from ordered candidate lists: the environment variable first, then the
 * resource folder, then fallbacks. Each search takes the first candidate that exists, and the two
 * ports come from variables or defaults. A missing data folder, backend, interpreter or pg_ctl
 * ends discovery with a Failure naming the variable to set.
 */
#include "backend/discovery.hpp"

#include "backend/app_config.hpp"
#include "backend/utf8_text.hpp"
#include "platform/posix/file_io.hpp"

namespace vantlock {

namespace fs = std::filesystem;

namespace {

// A variable counts as set only when its value is valid Unicode.
std::optional<std::string> unicode_variable(const DiscoveryEnvironment &env, const std::string &name) {
    auto value = env.variable(name);
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

bool path_exists(const fs::path &path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The children run in the backend folder, so every path handed to them must not depend on the folder the
// program was started from.
fs::path made_absolute(const fs::path &path) {
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    // When fs::absolute fails the path is returned unchanged.
    return error ? path : absolute;
}

Result<fs::path> find_data_folder(const DiscoveryEnvironment &env) {
    // An empty value is skipped like an unset one, so the search falls through to LOCALAPPDATA and
    // then to the environment's app data folder.
    if (auto dir = unicode_variable(env, "VANTLOCK_DATA_DIR"); dir && !dir->empty()) {
        return fs::path(*dir);
    }
    if (auto local = unicode_variable(env, "LOCALAPPDATA"); local && !local->empty()) {
        return fs::path(*local) / app_config::product_name;
    }
    auto folder = env.app_data_folder();
    if (!folder) {
        return Failure{"cannot resolve app data dir: " + folder.error()};
    }
    return *folder;
}

std::optional<fs::path> find_backend_folder(const DiscoveryEnvironment &env,
                                            const std::optional<fs::path> &resource_folder) {
    // Candidates in order of precedence: VANTLOCK_BACKEND_DIR, the resource folder's "backend", a
    // folder found above the executable, then two levels up from the current folder, one level up,
    // and the current folder itself.
    std::vector<fs::path> candidates;
    if (auto dir = unicode_variable(env, "VANTLOCK_BACKEND_DIR")) {
        candidates.emplace_back(*dir);
    }
    if (resource_folder) {
        candidates.push_back(*resource_folder / "backend");
    }
    if (auto executable = env.executable_path()) {
        auto folder = executable->parent_path();
        // Checks the executable's folder and at most four of its ancestors, stopping early at the
        // root, whose parent is itself.
        for (int step = 0; step < 5 && !folder.empty(); ++step) {
            if (path_exists(folder / "manage.py")) {
                candidates.push_back(folder);
                break;
            }
            if (folder == folder.parent_path()) {
                break;
            }
            folder = folder.parent_path();
        }
    }
    if (auto current = env.current_folder()) {
        candidates.push_back(*current / ".." / "..");
        candidates.push_back(*current / "..");
        candidates.push_back(*current);
    }
    for (const auto &candidate : candidates) {
        if (!path_exists(candidate / "manage.py")) {
            continue;
        }
        std::error_code error;
        // An empty candidate is canonicalised as "."; if canonical fails, the candidate is kept as
        // written.
        auto resolved = fs::canonical(candidate.empty() ? fs::path(".") : candidate, error);
        return error ? candidate : resolved;
    }
    return std::nullopt;
}

// With `inside` empty the candidate itself must exist; otherwise candidate/inside must exist. The
// candidate is returned either way, e.g. the bin folder when bin/pg_ctl exists.
std::optional<fs::path> first_existing(const std::vector<fs::path> &candidates, const fs::path &inside = {}) {
    for (const auto &candidate : candidates) {
        if (path_exists(inside.empty() ? candidate : candidate / inside)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::uint16_t port_variable(const DiscoveryEnvironment &env, const std::string &name, std::uint16_t fallback) {
    const auto value = unicode_variable(env, name);
    const auto port = value ? parse_port(*value) : std::nullopt;
    // An invalid value falls back without a word: "70000" or "80a0" both give `fallback`.
    return port.value_or(fallback);
}

} // namespace

std::vector<fs::path> default_postgres_folders() {
    // Higher versions come first, so a search that stops at the first hit prefers them.
    return {"/usr/lib/postgresql/17/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/15/bin",
            "/usr/lib/postgresql/14/bin", "/opt/homebrew/opt/postgresql@17/bin"};
}

// Accepts an optional leading '+' and then digits only: "+8000" gives 8000, "008000" gives 8000,
// "0" gives 0, and "" or "+" give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after every digit, so the value stays at most 65535 before the next
        // multiplication and cannot overflow: "65536" fails at its last digit.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

Result<ServicePaths> discover_services(const DiscoveryEnvironment &env, const DiscoveryRules &rules) {
    auto data_dir = find_data_folder(env);
    if (!data_dir) {
        return Failure{data_dir.error()};
    }
    ServicePaths paths;
    // Made absolute because the children run in the backend folder.
    paths.data_dir = made_absolute(*data_dir);

    // The folder holds the cluster, its password and every log: the user's alone, like the secrets in it.
    // Folders and logs made by earlier versions with wider modes are narrowed too.
    for (const auto &folder : {paths.data_dir, paths.data_dir / "logs"}) {
        if (const auto error = platform::make_private_folder(folder)) {
            return Failure{"cannot create data dir: " + error.message()};
        }
    }
    std::error_code error;
    // An error while listing ends the loop quietly, and a file that cannot be narrowed is left as
    // it is.
    for (fs::directory_iterator it(paths.data_dir / "logs", error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) {
            (void)platform::make_private_file(it->path(), false);
        }
    }

    const auto resource_folder = env.resource_folder();

    auto backend_dir = find_backend_folder(env, resource_folder);
    if (!backend_dir) {
        return Failure{"Could not locate the Vantlock backend (manage.py). Set VANTLOCK_BACKEND_DIR."};
    }
    paths.backend_dir = *backend_dir;

    std::vector<fs::path> interpreters;
    if (auto python = unicode_variable(env, "VANTLOCK_PYTHON")) {
        interpreters.emplace_back(*python);
    }
    if (resource_folder) {
        interpreters.push_back(*resource_folder / "python" / "bin" / "python3");
    }
    // The backend's own virtual environment is the last resort, after the variable and the
    // resource folder.
    interpreters.push_back(paths.backend_dir / ".venv" / "bin" / "python");
    auto python = first_existing(interpreters);
    if (!python) {
        return Failure{"Could not locate a Python interpreter for the backend. Set VANTLOCK_PYTHON or create " +
                       (paths.backend_dir / ".venv").string() + "."};
    }
    paths.python = made_absolute(*python);

    std::vector<fs::path> postgres_folders;
    if (auto pg_bin = unicode_variable(env, "VANTLOCK_PG_BIN")) {
        postgres_folders.emplace_back(*pg_bin);
    }
    if (resource_folder) {
        postgres_folders.push_back(*resource_folder / "pgsql" / "bin");
    }
    // The rules' folders come after the variable and the resource folder, so either of those wins
    // when it holds pg_ctl.
    postgres_folders.insert(postgres_folders.end(), rules.postgres_folders.begin(), rules.postgres_folders.end());
    auto pg_bin = first_existing(postgres_folders, "pg_ctl");
    if (!pg_bin) {
        return Failure{"Could not locate PostgreSQL binaries (pg_ctl). Set VANTLOCK_PG_BIN."};
    }
    paths.pg_bin = made_absolute(*pg_bin);

    // Each port falls back to its default when its variable is unset, not valid UTF-8, or not a
    // number from 0 to 65535.
    paths.api_port = port_variable(env, "VANTLOCK_API_PORT", default_api_port);
    paths.pg_port = port_variable(env, "VANTLOCK_DB_PORT", default_db_port);
    return paths;
}

} // namespace vantlock
