#pragma once

#include <stdexcept>

namespace vantlock::assetgen {

// Aborts the generation; `generate_asset_table` is the one place that catches it.
class GeneratorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vantlock::assetgen
