/*
 * Parses command-line flags into GeneratorOptions and runs generate_asset_table. The exit status
 * is 2 for a usage error, 1 for a failed generation and 0 on success.
 */
#include "generator.hpp"

#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view k_usage =
    "usage: vantlock-assetgen --dist DIR --out-dir DIR --name NAME [--depfile FILE]\n"
    "Turns a built front-end into a compiled-in asset table: NAME.cpp, NAME.S and NAME.bin in the out folder.\n";

} // namespace

int main(int argc, char **argv) {
    vantlock::assetgen::GeneratorOptions options;
    // Flags are read in pairs, so a value is never mistaken for a flag; a repeated flag overrides
    // its earlier value.
    for (int i = 1; i < argc; i += 2) {
        const std::string_view flag = argv[i];
        // A final flag that has no value is reported instead of reading past argv.
        if (i + 1 >= argc) {
            std::cerr << "vantlock-assetgen: " << flag << " needs a value\n" << k_usage;
            return 2;
        }
        const std::string_view value = argv[i + 1];
        if (flag == "--dist") {
            options.dist = value;
        } else if (flag == "--out-dir") {
            options.out_dir = value;
        } else if (flag == "--name") {
            options.name = value;
        } else if (flag == "--depfile") {
            options.depfile = value;
        } else {
            std::cerr << "vantlock-assetgen: unknown option " << flag << "\n" << k_usage;
            return 2;
        }
    }
    // depfile is optional, while the other three are required.
    if (options.dist.empty() || options.out_dir.empty() || options.name.empty()) {
        std::cerr << k_usage;
        return 2;
    }
    const vantlock::assetgen::GeneratorOutcome outcome = vantlock::assetgen::generate_asset_table(options);
    if (!outcome.ok) {
        std::cerr << "vantlock-assetgen: " << outcome.message << "\n";
        return 1;
    }
    return 0;
}
