/*
 * Checks the command layer against exact answers. log_tail_lines turns optional JSON arguments
 * into a line count or an error text. run_backend_command dispatches a command name with its
 * arguments and a CommandEnv, and returns an ok flag plus text. The second test runs every command
 * on a manager that was never started, with an opener that only records requests, so each result
 * comes from the command code and the opener's own checks alone.
 */
#include "backend/backend_manager.hpp"
#include "backend/json_text.hpp"
#include "lib/commands.hpp"
#include "platform/opener.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantlock {
namespace {

TEST(LogTailLines, DefaultsTo200AndAcceptsOnlyNonNegativeIntegers) {
    struct Case {
        const char *args;
        std::variant<std::size_t, std::string> expected;
    };
    // The rejected value is echoed in its JSON form, so the string "150" keeps its quotes and
    // 1e300 prints as 1e+300.
    const std::string bad = "invalid value for lines: expected a non-negative integer, got ";
    const Case cases[] = {
        {"null", std::size_t{200}},
        {"{}", std::size_t{200}},
        {R"({"lines":null})", std::size_t{200}},
        {R"({"lines":0})", std::size_t{0}},
        {R"({"lines":150})", std::size_t{150}},
        {R"({"lines":300.0})", std::size_t{300}},
        {R"({"lines":18446744073709551615})", std::size_t{18446744073709551615ULL}},
        {R"({"lines":-1})", bad + "-1"},
        {R"({"lines":2.5})", bad + "2.5"},
        {R"({"lines":"150"})", bad + "\"150\""},
        {R"({"lines":true})", bad + "true"},
        {R"({"lines":[5]})", bad + "[5]"},
        {R"({"lines":1e300})", bad + "1e+300"},
        {"[150]", std::string("invalid arguments for command backend_log_tail: expected an object")},
    };
    // Streaming c.args names the failing case in the test output.
    for (const auto &c : cases) {
        EXPECT_EQ(log_tail_lines(nlohmann::json::parse(c.args)), c.expected) << c.args;
    }
}

// Test double that records every address or path it is handed and reports success (nullopt) for
// each, so a test can tell whether a command reached the opener at all.
class NothingOpener final : public Opener {
public:
    std::vector<std::string> opened;

protected:
    std::optional<std::string> open_address_impl(std::string_view address) override {
        opened.emplace_back(address);
        return std::nullopt;
    }
    std::optional<std::string> open_path_impl(std::string_view path) override {
        opened.emplace_back(path);
        return std::nullopt;
    }
};

// A manager that has not started: every command answers without touching any service.
TEST(BackendCommands, AnswerOnAFreshManager) {
    auto manager = std::make_shared<BackendManager>();
    NothingOpener opener;
    // The env holds the manager and opener by reference, so both must outlive it, as they do here.
    const CommandEnv env{*manager, opener};
    const auto none = nlohmann::json(nullptr);

    const auto status = run_backend_command("backend_status", none, env);
    ASSERT_TRUE(status.ok);
    // The status text is itself JSON; parsing it checks the shape as well as the two fields.
    const auto parsed = nlohmann::ordered_json::parse(status.text);
    EXPECT_EQ(parsed.at("phase"), "idle");
    EXPECT_EQ(parsed.at("message"), "Not started");

    const auto version = run_backend_command("app_version", none, env);
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.text, R"("1.4.1")");

    const auto tail = run_backend_command("backend_log_tail", nlohmann::json::parse(R"({"lines":5})"), env);
    EXPECT_TRUE(tail.ok);
    // Even on a fresh manager the answer must be a JSON string, not an error.
    EXPECT_TRUE(nlohmann::json::parse(tail.text).is_string()) << tail.text;

    // A bad count fails with the same text log_tail_lines gives, so validation is shared.
    const auto bad_tail = run_backend_command("backend_log_tail", nlohmann::json::parse(R"({"lines":-3})"), env);
    EXPECT_FALSE(bad_tail.ok);
    EXPECT_EQ(bad_tail.text, "invalid value for lines: expected a non-negative integer, got -3");

    // Discovery has not run, so there is no folder: the opener's own refusal is the failure text.
    const auto open = run_backend_command("open_data_dir", none, env);
    EXPECT_FALSE(open.ok);
    EXPECT_EQ(open.text, "there is no path to open");
    // The refusal happens before open_path_impl, so nothing is recorded.
    EXPECT_TRUE(opener.opened.empty());

    // An unrecognised name yields a failed result naming the command rather than throwing.
    const auto unknown = run_backend_command("format_disk", none, env);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "unknown command format_disk");
}

} // namespace
} // namespace vantlock
