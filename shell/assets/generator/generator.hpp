#pragma once

#include <filesystem>
#include <string>

namespace vantlock::assetgen {

struct GeneratorOptions {
    std::filesystem::path dist;    // the built front-end
    std::filesystem::path out_dir; // receives <name>.cpp, <name>.S and <name>.bin
    std::string name;              // lower-case letters, digits and '_'
    std::filesystem::path depfile; // optional: a Make-style list of everything read, for the build tool
};

struct GeneratorOutcome {
    bool ok = false;
    std::string message; // on failure, what went wrong and where
};

// Builds the compiled-in asset table from a built front-end.
GeneratorOutcome generate_asset_table(const GeneratorOptions &options);

} // namespace vantlock::assetgen
