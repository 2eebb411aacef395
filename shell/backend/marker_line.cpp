/*
 * Sorts a server output line by plain prefix tests in a fixed order, so "READYING" still counts as
 * Ready and any other text after the prefix is progress.
 */
#include "backend/marker_line.hpp"

namespace vantlock {

Marker read_marker(std::string_view line) {
    constexpr std::string_view prefix = "[vantlock] ";
    if (!line.starts_with(prefix)) {
        return {};
    }
    const auto rest = line.substr(prefix.size());
    if (rest.starts_with("READY")) {
        return {MarkerKind::Ready, {}};
    }
    if (rest.starts_with("migrating")) {
        return {MarkerKind::Migrating, {}};
    }
    if (rest.starts_with("ERROR")) {
        // The kept text includes the word ERROR itself.
        return {MarkerKind::Error, std::string(rest)};
    }
    return {MarkerKind::Progress, std::string(rest)};
}

} // namespace vantlock
