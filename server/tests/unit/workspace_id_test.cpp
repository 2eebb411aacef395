#include "modules/local/workspace_id.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace vantlock::api::local {
namespace {

TEST(WorkspaceIdTest, DerivesAShortSafeIdFromTheCompanyName) {
    struct Case {
        std::string company;
        std::string id;
    };
    const Case cases[] = {
        {"Acme", "acme"},
        {"Acme Corp", "acme-corp"},
        {"  ACME   corp.  ", "acme-corp"},
        {"Müller & Söhne GmbH", "muller-sohne-gmbh"},
        {"Æther Straße", "aether-strasse"},
        {"Łódź Świdnica", "lodz-swidnica"},
        {"3M", "3m"},
        {"日本株式会社", "workspace"},
        {"--", "workspace"},
        {"A very long company name indeed", "a-very-long-company"},
        {"Alpha Betagammadeltaepsilon", "alpha-betagammadelta"},
        {"Twenty chars exactly-x", "twenty-chars-exactly"},
        {"bad \xFF utf8", "bad-utf8"},
        {"../../etc/passwd", "etc-passwd"},
        {"Robert'); DROP TABLE workspaces;--", "robert-drop-table-wo"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(workspace_id_base(c.company), c.id) << c.company;
    }
}

TEST(WorkspaceIdTest, EveryCandidateFitsTheRegistryRuleAndItsDatabaseName) {
    // The same rule as the registry's CHECK constraint, and the database names the server may make.
    const std::regex id_rule("^[a-z0-9]+(-[a-z0-9]+)*$");
    const std::regex database_rule("^[a-z_][a-z0-9_]*$");
    for (const auto *company : {"Acme Corp", "x", "日本", "A very long company name indeed", "3M -- Ltd."}) {
        const auto base = workspace_id_base(company);
        for (const int attempt : {0, 1, 2, 998}) {
            const auto id = workspace_id_candidate(base, attempt);
            EXPECT_TRUE(std::regex_match(id, id_rule)) << id;
            EXPECT_LE(id.size(), 24U) << id;
            const auto database = workspace_database_name("vantlock_ws_", id);
            EXPECT_TRUE(std::regex_match(database, database_rule)) << database;
            EXPECT_LE(database.size(), 63U);
        }
    }
    EXPECT_EQ(workspace_id_candidate("acme", 0), "acme");
    EXPECT_EQ(workspace_id_candidate("acme", 1), "acme-2");
    EXPECT_EQ(workspace_database_name("vantlock_ws_", "acme-corp-2"), "vantlock_ws_acme_corp_2");
}

} // namespace
} // namespace vantlock::api::local
