#include "app/config.hpp"
#include "app/engine.hpp"
#include "app/markers.hpp"
#include "sample/sample_command.hpp"

#include <cstdio>
#include <string>
#include <vector>

// Dispatches on the command line: "--version" alone prints the built-in version, "sample" runs the
// sample command with the remaining arguments, and anything else is parsed into a config that runs
// the engine.
int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::puts(VANTLOCK_API_VERSION);
        return 0;
    }
    // Writing the sample dataset needs neither the database nor the server's settings.
    if (!args.empty() && args[0] == "sample") {
        return vantlock::api::sample::run_sample_command({args.begin() + 1, args.end()});
    }
    auto config = vantlock::api::load_config(args, vantlock::api::process_environment());
    // An invalid configuration is reported as an ERROR marker and ends the process with exit code
    // 2.
    if (!config) {
        vantlock::api::marker_error(config.error());
        return 2;
    }
    return vantlock::api::run_engine(std::move(*config));
}
