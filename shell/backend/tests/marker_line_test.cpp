/*
 * Tests read_marker, which classifies a program output line by the exact prefix "[vantlock] ",
 * including its space. After the prefix, a rest starting with "READY" or "migrating" gives Ready
 * or Migrating with empty text. A rest starting with "ERROR" gives Error with the whole rest as
 * text. Any other rest is Progress carrying the rest, and a line without the prefix is None.
 */
#include "backend/marker_line.hpp"

#include <gtest/gtest.h>

namespace vantlock {
namespace {

struct MarkerCase {
    std::string line;
    MarkerKind kind;
    std::string text;
};

TEST(MarkerLine, ReadsThePrefixAndTheRestCaseSensitively) {
    // Matching is case-sensitive and by start of rest: "READY to serve" is Ready, but "READ" and
    // "ready" are Progress. Even an empty rest counts as Progress.
    const std::vector<MarkerCase> cases = {
        {"[vantlock] READY", MarkerKind::Ready, ""},
        {"[vantlock] READY to serve", MarkerKind::Ready, ""},
        {"[vantlock] migrating", MarkerKind::Migrating, ""},
        {"[vantlock] migrating 3 of 7", MarkerKind::Migrating, ""},
        {"[vantlock] ERROR", MarkerKind::Error, "ERROR"},
        {"[vantlock] ERROR: database unreachable", MarkerKind::Error, "ERROR: database unreachable"},
        {"[vantlock] Loading modules", MarkerKind::Progress, "Loading modules"},
        {"[vantlock] ", MarkerKind::Progress, ""},
        {"[vantlock] ready", MarkerKind::Progress, "ready"},
        {"[vantlock] Migrating", MarkerKind::Progress, "Migrating"},
        {"[vantlock] READ", MarkerKind::Progress, "READ"},
        {"[vantlock] error: lower case", MarkerKind::Progress, "error: lower case"},
        {"[vantlock]READY", MarkerKind::None, ""},
        {"[vantlock]", MarkerKind::None, ""},
        {"[VANTLOCK] READY", MarkerKind::None, ""},
        {" [vantlock] READY", MarkerKind::None, ""},
        {"READY", MarkerKind::None, ""},
    };
    for (const auto &c : cases) {
        const auto marker = read_marker(c.line);
        EXPECT_EQ(marker.kind, c.kind) << "line: " << c.line;
        EXPECT_EQ(marker.text, c.text) << "line: " << c.line;
    }
}

} // namespace
} // namespace vantlock
