/*
 * Drives the asset table generator against a copy of the fixture folder. The tests check what it
 * writes, that it refuses damaged input with a clear message, and that the built program turns a
 * refusal into exit status 1. Each test builds a Workspace, which copies the fixture into a fresh
 * temporary folder so a test may damage it. It then runs generate_asset_table with that dist
 * folder, an output folder, the name "probe" and a depfile path, and outputs are named after
 * "probe" (.cpp, .S, .bin, .d). hash_list writes replacement csp-hashes.json contents, and the
 * last test checks the per-segment rule for which file names can be served.
 */
#include "csp_policy.hpp"
#include "dist_scan.hpp"
#include "generator.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantlock::assetgen {
namespace {

namespace fs = std::filesystem;
using assets::testing::read_file;
using assets::testing::TempDir;
using assets::testing::write_file;

const fs::path k_fixture = VANTLOCK_ASSETS_FIXTURE_DIST;
constexpr std::string_view k_script_hash = "'sha256-3LtquvPNG+EqfsrpqjlCoqqcCDibM8XdQgg8MgaZOaw='";
constexpr std::string_view k_body_style_hash = "'sha256-Pme0qVBbJGACcvHOa2d2xK4uveiPdlWdSipR9gLYAMQ='";
constexpr std::string_view k_offline_style_hash = "'sha256-y1uaAB9qvYro5w0AcBIomkbCBtgMBU8kkHmvVFIn9bM='";

// A writable copy of the fixture with its own output folder beside it.
struct Workspace {
    // The temporary folder must be declared first: members are built in declaration order, and
    // dist and out are derived from its path.
    TempDir temp;
    fs::path dist = temp.path() / "dist";
    fs::path out = temp.path() / "out";

    // Copies the fixture recursively into dist, which does not yet exist in the fresh temporary
    // folder; out is not created here.
    Workspace() { fs::copy(k_fixture, dist, fs::copy_options::recursive); }

    // The fourth argument is the depfile path; the second run in the first test passes an empty
    // one instead.
    [[nodiscard]] GeneratorOutcome run() const { return generate_asset_table({dist, out, "probe", out / "probe.d"}); }
};

// Builds the JSON text of a hash list, e.g. hash_list({"a"}, {}) gives {"script": ["a"], "style":
// []}; items are quoted without escaping, and the hash sources used here hold only single quotes.
std::string hash_list(std::initializer_list<std::string_view> scripts, std::initializer_list<std::string_view> styles) {
    auto list = [](std::initializer_list<std::string_view> items) {
        std::string text = "[";
        for (const std::string_view item : items) {
            // The separator depends on the text so far: a lone "[" means this is the first item,
            // which gets no leading comma.
            text += (text.size() > 1 ? ", \"" : "\"") + std::string(item) + "\"";
        }
        return text + "]";
    };
    return "{\"script\": " + list(scripts) + ", \"style\": " + list(styles) + "}";
}

TEST(Generator, WritesTheTableAndADepfileNamingEverythingRead) {
    const Workspace work;
    const GeneratorOutcome outcome = work.run();
    ASSERT_TRUE(outcome.ok) << outcome.message;

    const std::string cpp = read_file(work.out / "probe.cpp");
    EXPECT_NE(cpp.find("\"/assets/img/logo.png\""), std::string::npos);
    // The hash list's name must not appear anywhere in the generated source.
    EXPECT_EQ(cpp.find("csp-hashes"), std::string::npos) << "the hash list must not be served";
    // The assembly file embeds probe.bin by its full path inside out, which is why probe.S is not
    // compared across the two runs below.
    EXPECT_NE(read_file(work.out / "probe.S").find(".incbin \"" + (work.out / "probe.bin").string() + "\""),
              std::string::npos);

    const std::string depfile = read_file(work.out / "probe.d");
    // Every entry the walk meets, folders included, must appear in the depfile; the check is a
    // plain substring search for the full path.
    for (const auto &entry : fs::recursive_directory_iterator(work.dist)) {
        EXPECT_NE(depfile.find(entry.path().string()), std::string::npos) << entry.path();
    }

    // Same input, same bytes: an unchanged front-end must not force a recompile.
    const TempDir again;
    // The second run writes to a different folder with no depfile; the blob and the C++ source
    // must match the first run byte for byte.
    ASSERT_TRUE(generate_asset_table({work.dist, again.path(), "probe", {}}).ok);
    EXPECT_EQ(read_file(again.path() / "probe.bin"), read_file(work.out / "probe.bin"));
    const std::string cpp_again = read_file(again.path() / "probe.cpp");
    EXPECT_EQ(cpp_again, cpp);
}

TEST(Generator, RefusesBadInputWithAClearMessageAndWritesNothing) {
    struct Row {
        std::string_view name;
        std::function<void(const fs::path &dist)> damage;
        std::vector<std::string> expected; // fragments of the message
    };
    // A well-formed hash that no inline element in the fixture has.
    const std::string extra_style = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
    const std::string added_script = "console.log(1)";
    // The expected hash of the added script comes from the same sha256_source the generator uses,
    // not from a written-out value.
    const std::string added_script_hash = sha256_source(added_script);
    // Each row damages a fresh copy, and every fragment in expected must appear in the one
    // message, so rows with several fragments check that all problems are reported together.
    const std::vector<Row> rows{
        {"dist folder missing",
         [](const fs::path &dist) { fs::remove_all(dist); },
         {"web/dist is missing: run `make build` (or `npm run build` in web/) first"}},
        {"hash list lacks the inline script",
         [](const fs::path &dist) {
             // The script hash is left out, and since both pages have that script, the message
             // must name each page.
             write_file(dist / "csp-hashes.json", hash_list({}, {k_body_style_hash, k_offline_style_hash}));
         },
         {"the inline script in /help/offline.html has hash " + std::string(k_script_hash),
          "the inline script in /index.html has hash " + std::string(k_script_hash),
          "which csp-hashes.json does not list under \"script\""}},
        {"hash list names a style no page has",
         [&](const fs::path &dist) {
             write_file(dist / "csp-hashes.json",
                        hash_list({k_script_hash}, {k_body_style_hash, k_offline_style_hash, extra_style}));
         },
         {"csp-hashes.json lists style hash " + extra_style + ", which no inline style in the HTML assets has"}},
        {"hash put under the wrong kind",
         [](const fs::path &dist) {
             // The body style hash sits under "script", so it must be reported both as an unknown
             // script hash and as a style hash the list lacks.
             write_file(dist / "csp-hashes.json",
                        hash_list({k_script_hash, k_body_style_hash}, {k_offline_style_hash}));
         },
         {"csp-hashes.json lists script hash " + std::string(k_body_style_hash),
          "the inline style in /index.html has hash " + std::string(k_body_style_hash)}},
        {"page gained an inline script the web build did not record",
         [&](const fs::path &dist) {
             // A new page whose inline script has a hash the list does not hold.
             write_file(dist / "help/extra.html", "<p>x</p><script>" + added_script + "</script>");
         },
         {"the inline script in /help/extra.html has hash " + added_script_hash}},
        {"hash list missing",
         [](const fs::path &dist) { fs::remove(dist / "csp-hashes.json"); },
         {"csp-hashes.json is missing from"}},
        {"hash list not JSON",
         [](const fs::path &dist) { write_file(dist / "csp-hashes.json", "{\"script\": ["); },
         {"csp-hashes.json is not valid JSON"}},
        {"hash list without a style list",
         [](const fs::path &dist) { write_file(dist / "csp-hashes.json", "{\"script\": []}"); },
         {"has no \"style\" list"}},
        {"no index page", [](const fs::path &dist) { fs::remove(dist / "index.html"); }, {"has no index.html"}},
        {"space in a file name",
         [](const fs::path &dist) { write_file(dist / "assets/app copy.js", "x"); },
         {"cannot serve \"assets/app copy.js\"", "byte 0x20", "URI path cannot hold unencoded"}},
        {"percent sign in a file name",
         [](const fs::path &dist) { write_file(dist / "assets/a%41.js", "x"); },
         {"cannot serve \"assets/a%41.js\"", "'%'"}},
        {"question mark in a folder name",
         [](const fs::path &dist) { write_file(dist / "what?/x.js", "x"); },
         {"cannot serve \"what?\"", "'?'"}},
        {"non-ASCII file name",
         [](const fs::path &dist) { write_file(dist / "assets/caf\xC3\xA9.js", "x"); },
         {"cannot serve \"assets/caf\\xC3\\xA9.js\"", "byte 0xC3"}},
        {"backslash in a file name",
         [](const fs::path &dist) { write_file(dist / "assets\\x.js", "x"); },
         {"cannot serve \"assets\\x.js\"", "'\\'"}},
        {"link to a folder",
         [](const fs::path &dist) { fs::create_directory_symlink(dist / "assets", dist / "linked"); },
         {"cannot serve \"linked\"", "linked folders are not followed"}},
    };
    // Each row gets its own Workspace, so one row's damage never reaches the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Workspace work;
        row.damage(work.dist);
        const GeneratorOutcome outcome = work.run();
        EXPECT_FALSE(outcome.ok);
        for (const std::string &fragment : row.expected) {
            EXPECT_NE(outcome.message.find(fragment), std::string::npos)
                << "missing \"" << fragment << "\" in: " << outcome.message;
        }
        // A refused run must leave neither the source nor the blob behind; probe.S and probe.d are
        // not checked.
        EXPECT_FALSE(fs::exists(work.out / "probe.cpp"));
        EXPECT_FALSE(fs::exists(work.out / "probe.bin"));
    }
}

// Runs the generator program without a shell, its output going to `log`; returns the wait status.
int run_generator_program(const Workspace &work, const fs::path &log) {
    const std::string dist = work.dist.string();
    const std::string out = work.out.string();
    // The strings stay alive in `arguments` until posix_spawn returns, since argv points into
    // their buffers; they are non-const because data() must give char*.
    std::vector<std::string> arguments{VANTLOCK_ASSETGEN_PATH, "--dist", dist, "--out-dir", out, "--name", "probe"};
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, fd 1 is opened on the log file, created or truncated, readable and writable by
    // the owner only.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order, so fd 2 then becomes a copy of the log's fd 1 and both streams
    // land in one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    // posix_spawn takes the path as given, with no PATH search, and hands the child this process's
    // environment.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn returns -1 without waiting for anything.
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // The raw wait status is returned; the caller unpacks it with WIFEXITED and WEXITSTATUS.
    waitpid(child, &status, 0);
    return status;
}

TEST(Generator, ExecutableFailsTheBuildOnAHashMismatch) {
    const Workspace work;
    // An empty hash list makes every inline hash in the fixture a mismatch.
    write_file(work.dist / "csp-hashes.json", hash_list({}, {}));
    const fs::path log = work.temp.path() / "generator.log";
    const int status = run_generator_program(work, log);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string output = read_file(log);
    EXPECT_NE(output.find("vantlock-assetgen: the CSP hashes differ from"), std::string::npos) << output;
    // The offline page's style hash must be among the mismatches the program prints.
    EXPECT_NE(output.find(std::string(k_offline_style_hash)), std::string::npos) << output;
}

TEST(Generator, UriSegments) {
    // Accepted names use letters, digits, '-', '_', '~', '.', the sub-delimiters, ':' and '@'; a
    // leading dot is fine when the name is not "." or "..".
    const std::vector<std::string_view> accepted{"index.html", "main-AbC_12~3.js", ".well-known",
                                                 "a+b=c,d;e:f@g!h$i&j'k(l)m*n"};
    for (const std::string_view name : accepted) {
        EXPECT_EQ(uri_segment_problem(name), std::nullopt) << name;
    }
    // Refused: empty, the dot segments, a space, '%' even as a valid escape, '?', '#', a
    // backslash, a quote, '<', a tab and a non-ASCII byte.
    const std::vector<std::string_view> refused{"",    ".",    "..",   "a b", "a%20b", "a?b",
                                                "a#b", "a\\b", "a\"b", "a<b", "a\tb",  "\xC3\xA9"};
    for (const std::string_view name : refused) {
        EXPECT_NE(uri_segment_problem(name), std::nullopt) << name;
    }
}

} // namespace
} // namespace vantlock::assetgen
