/*
 * Builds the user record sent to the front-end from several sources. Identity and settings come
 * from the users row, and workspace name and size from workspace_profile. Role ids, the
 * permissions and seat from load_caller, and a per-section access map complete it. The map follows
 * kAreas, so every area and every non-empty section key appears in each record, as true or false.
 */
#include "modules/users/user_record.hpp"

#include "auth/access_gate.hpp"
#include "common/text.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string_view>

namespace vantlock::api::users {

namespace {

struct Area {
    std::string_view name;
    // Areas with fewer than four sections are padded with empty strings, which access_map skips.
    std::array<std::string_view, 4> sections; // unused slots are empty
};

// The areas and section keys of the front-end's section table.
constexpr std::array<Area, 5> kAreas{{
    {"home", {"focus", "dashboard", "calendar", ""}},
    {"insights", {"all_cards", "all_boards", "cohorts", "archived_cards"}},
    {"modeller", {"optmly", "scoreCard", "", ""}},
    {"foundry", {"entity", "files", "maturity", "job"}},
    {"settings", {"users", "invites", "integrations", "configurations"}},
}};

std::string_view seat_text(Seat seat) {
    switch (seat) {
    case Seat::Full:
        return "FULL";
    case Seat::ViewOnly:
        return "VIEW_ONLY";
    case Seat::None:
        break;
    }
    // Seat::None, and any value outside the switch, gives "", which user_record sends as a null
    // license.
    return "";
}

} // namespace

nlohmann::json access_map(pqxx::transaction_base &tx, long long user_id) {
    // Only roles with an area, plus ADMIN, count here. An ADMIN role without an area yields "*",
    // which grants every area.
    const auto rows = tx.exec_params("SELECT DISTINCT coalesce(r.area, '*') FROM user_roles ur "
                                     "JOIN roles r ON r.id = ur.role_id WHERE ur.user_id = $1 "
                                     "AND (r.area IS NOT NULL OR r.id = 'ADMIN')",
                                     user_id);
    std::vector<std::string> granted;
    for (const auto &row : rows) {
        granted.push_back(row[0].as<std::string>());
    }
    const auto has = [&](std::string_view area) {
        return std::find(granted.begin(), granted.end(), "*") != granted.end() ||
               std::find(granted.begin(), granted.end(), area) != granted.end();
    };
    auto map = nlohmann::json::object();
    // Every section of an area gets the same flag. For example, a user whose only role has area
    // "foundry" sees entity, files, maturity and job as true and every other section as false.
    for (const auto &area : kAreas) {
        auto sections = nlohmann::json::object();
        for (const auto section : area.sections) {
            if (!section.empty()) {
                sections[std::string(section)] = has(area.name);
            }
        }
        map[std::string(area.name)] = std::move(sections);
    }
    return map;
}

nlohmann::json user_record(pqxx::transaction_base &tx, long long user_id) {
    const auto caller = load_caller(tx, user_id);
    if (!caller) {
        // Without a caller from load_caller, the record is JSON null.
        return nullptr;
    }
    // exec_params1 requires exactly one row, so this needs the user to exist and workspace_profile
    // to hold a single row.
    const auto row = tx.exec_params1(
        "SELECT u.email, u.first_name, u.last_name, u.must_change_password, u.timezone, u.email_signature, "
        "       u.last_login IS NULL, p.name, p.company_size "
        "FROM users u CROSS JOIN workspace_profile p WHERE u.id = $1",
        user_id);
    auto roles = nlohmann::json::array();
    for (const auto &role : tx.exec_params("SELECT ur.role_id FROM user_roles ur JOIN roles r ON r.id = ur.role_id "
                                           "WHERE ur.user_id = $1 ORDER BY r.position, r.id",
                                           user_id)) {
        roles.push_back(role[0].as<std::string>());
    }
    const auto email = row[0].as<std::string>();
    const auto first_name = row[1].as<std::string>();
    const auto last_name = row[2].as<std::string>();
    // A first name of "" and a last name of "Lee" give "Lee" after trimming; when both are empty,
    // the e-mail stands in.
    auto full_name = std::string(trim(first_name + " " + last_name));
    if (full_name.empty()) {
        full_name = email;
    }
    const auto seat = seat_text(caller->seat);
    // The front-end treats an empty list as "every action allowed"; a user without any right gets a code that
    // gates nothing instead.
    auto permissions = nlohmann::json(caller->permissions);
    if (permissions.empty()) {
        permissions.push_back(std::string(kNoPermissions));
    }
    // role_names and roles carry the same role ids, ordered by role position and then id. A null
    // timezone column is sent as JSON null.
    return {
        {"id", user_id},
        {"email", email},
        {"first_name", first_name},
        {"last_name", last_name},
        {"full_name", full_name},
        {"company_name", row[7].as<std::string>()},
        {"company_size", row[8].as<std::string>()},
        {"role_names", roles},
        {"roles", roles},
        {"permissions", permissions},
        {"access_map", access_map(tx, user_id)},
        {"integrations", nlohmann::json::array()},
        {"first_login", row[6].as<bool>()},
        {"email_signature", row[5].as<std::string>()},
        {"license", seat.empty() ? nlohmann::json(nullptr) : nlohmann::json(seat)},
        {"must_change_password", row[3].as<bool>()},
        {"timezone", row[4].is_null() ? nlohmann::json(nullptr) : nlohmann::json(row[4].as<std::string>())},
    };
}

} // namespace vantlock::api::users
