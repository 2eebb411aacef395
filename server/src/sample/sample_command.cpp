/*
 * Turns the words after the sample subcommand into SampleOptions and an output folder, then runs
 * the generator and prints one line per file written. parse_sample_command reads the arguments as
 * flag and value pairs, rejects unknown, repeated or valueless flags, clamps oversized numbers and
 * finally applies sample_options_error. run_sample_command supplies today's date from the system
 * clock as the default end and maps the outcome to exit code 0, 2 or 1.
 */
#include "sample/sample_command.hpp"

#include "common/text.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>

namespace vantlock::api::sample {

namespace {

constexpr const char *kUsage =
    "usage: vantlock-api sample --accounts N --seed S --out DIR [--days D] [--end YYYY-MM-DD]";

// Accepts only the exact YYYY-MM-DD shape: ten characters with dashes at positions 4 and 7, and
// each part read by parse_unsigned. date.ok() then rejects impossible values such as month 13 or a
// 31st of April.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto year = parse_unsigned(text.substr(0, 4));
    const auto month = parse_unsigned(text.substr(5, 2));
    const auto day = parse_unsigned(text.substr(8, 2));
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

} // namespace

Result<SampleCommand> parse_sample_command(const std::vector<std::string> &args, std::chrono::year_month_day today) {
    SampleCommand command;
    // today is the end unless --end is given. The booleans below record which flags were seen, so
    // a repeated flag is caught.
    command.options.end = today;
    bool accounts = false;
    bool seed = false;
    bool days = false;
    bool end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto &name = args[i];
        // Maps each valued flag to its seen-flag. --out has none, because a non-empty command.out
        // records it instead.
        bool *seen = name == "--accounts" ? &accounts
                     : name == "--seed"   ? &seed
                     : name == "--days"   ? &days
                     : name == "--end"    ? &end
                                          : nullptr;
        if (seen == nullptr && name != "--out") {
            return failed("unknown argument: " + one_line(name) + " (" + kUsage + ")");
        }
        // Every flag needs a following word, which is taken as the value even when it looks like a
        // flag: "--out --seed" makes --seed the folder.
        if (i + 1 >= args.size()) {
            return failed(name + " needs a value (" + kUsage + ")");
        }
        const auto &value = args[++i];
        if (name == "--out") {
            if (!command.out.empty()) {
                return failed(std::string("--out is given twice"));
            }
            if (value.empty()) {
                return failed(std::string("--out needs a folder"));
            }
            command.out = value;
            continue;
        }
        if (*seen) {
            return failed(name + " is given twice");
        }
        *seen = true;
        if (name == "--end") {
            const auto date = parse_date(value);
            if (!date) {
                return failed("--end must be a date as YYYY-MM-DD, not " + one_line(value));
            }
            command.options.end = *date;
            continue;
        }
        // --accounts, --seed and --days all share this whole-number parse.
        const auto number = parse_unsigned(value);
        if (!number) {
            return failed(name + " must be a whole number, not " + one_line(value));
        }
        if (name == "--seed") {
            command.options.seed = *number;
        } else if (name == "--accounts") {
            // Values beyond long's or int's range are clamped to its maximum rather than wrapped,
            // so sample_options_error rejects them with its range message.
            command.options.accounts = static_cast<long>(std::min<unsigned long long>(
                *number, static_cast<unsigned long long>(std::numeric_limits<long>::max())));
        } else {
            command.options.days =
                static_cast<int>(std::min<unsigned long long>(*number, std::numeric_limits<int>::max()));
        }
    }
    if (!accounts || !seed || command.out.empty()) {
        return failed(std::string("--accounts, --seed and --out are needed (") + kUsage + ")");
    }
    // Ranges are checked only after parsing, so e.g. --days 0 fails with the range message, not a
    // parse error.
    if (const auto error = sample_options_error(command.options)) {
        return failed(*error);
    }
    return command;
}

int run_sample_command(const std::vector<std::string> &args) {
    // Today's date from the system clock, truncated to whole days.
    const auto today =
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    const auto command = parse_sample_command(args, today);
    if (!command) {
        // Argument errors give exit code 2; write failures below give 1.
        std::fprintf(stderr, "vantlock-api sample: %s\n", command.error().c_str());
        return 2;
    }
    try {
        for (const auto &file : write_sample(command->options, command->out)) {
            std::printf("%s: %lld rows\n", file.name.c_str(), file.rows);
        }
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "vantlock-api sample: %s\n", one_line(failure.what()).c_str());
        return 1;
    }
    return 0;
}

} // namespace vantlock::api::sample
