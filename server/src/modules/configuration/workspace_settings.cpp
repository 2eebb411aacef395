/*
 * Reads and writes a workspace's company profile and its inactive-email scan settings, and checks
 * and normalises domain lists. Each request leases a connection to the workspace's database;
 * changes are validated first, written in one transaction, read back inside it and returned, so
 * the response shows the saved state. A profile rename also touches the control database's
 * registry and the in-memory workspace directory, ordered so that both stores end up agreeing.
 * Every answer carries can_edit, so the form can lock itself for callers who cannot save.
 */
#include "modules/configuration/workspace_settings.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "tenancy/workspace_directory.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::configuration {

namespace {

// Sent to the form as the choices and used to validate company_size, so adding a size here makes
// it both offered and accepted.
constexpr std::array<std::string_view, 6> kSizes{"1-10", "11-50", "51-200", "201-500", "501-1000", "1000+"};
constexpr std::string_view kConfigurationsEdit = "CONFIGURATIONS_EDIT";
constexpr int kDefaultHours = 24;
constexpr int kDefaultWeeks = 1;

bool can_edit(const Caller &caller) {
    // Holding the right is not enough: a view-only seat never edits.
    return caller.seat != Seat::ViewOnly && caller.holds(kConfigurationsEdit);
}

nlohmann::json profile_of(pqxx::transaction_base &tx, const WorkspaceRef &workspace, const Caller &caller) {
    // exec1 requires exactly one row, so the workspace_profile table is expected to hold a single
    // row.
    const auto row = tx.exec1("SELECT name, website, company_size, timezone FROM workspace_profile");
    return {{"workspace", workspace.id},
            {"name", row[0].as<std::string>()},
            {"website", row[1].as<std::string>()},
            {"company_size", row[2].as<std::string>()},
            {"timezone", row[3].as<std::string>()},
            {"sizes", kSizes},
            {"can_edit", can_edit(caller)}};
}

bool known_zone(pqxx::transaction_base &tx, const std::string &zone) {
    // Zones are checked against the names PostgreSQL itself knows, so any accepted zone can later
    // be used in the database's time functions.
    return tx.exec_params1("SELECT EXISTS (SELECT 1 FROM pg_timezone_names WHERE name = $1)", zone)[0].as<bool>();
}

bool host_name(std::string_view host) {
    // At least one dot is required, so a bare name such as "localhost" is rejected; 253 is the
    // longest DNS name.
    if (host.empty() || host.size() > 253 || host.find('.') == std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // find returns npos after the last dot and min turns it into the end; start then becomes size
    // + 1 and the loop stops. "mail.example.org" gives the labels "mail", "example" and "org".
    while (start <= host.size()) {
        const auto end = std::min(host.find('.', start), host.size());
        const auto label = host.substr(start, end - start);
        // An empty label rejects doubled or trailing dots; only lowercase letters are allowed, so
        // callers must lowercase first, as parse_domains does.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(),
                         [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; })) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// 1..max from a JSON number or a text of digits; nullopt otherwise.
std::optional<int> whole_number(const nlohmann::json &value, int max) {
    // -1 stays for null, booleans and other types, and the range check below turns it into
    // nullopt.
    long long number = -1;
    if (value.is_number_integer()) {
        number = value.get<long long>();
    } else if (value.is_number_float() &&
               value.get<double>() == static_cast<double>(static_cast<long long>(value.get<double>()))) {
        number = static_cast<long long>(value.get<double>());
    } else if (value.is_string()) {
        const auto parsed = parse_unsigned(trim(value.get_ref<const std::string &>()));
        // Digit texts above 1,000,000 are dropped before the cast, so "24" gives 24 while a long
        // run of digits becomes -1 and is rejected.
        number = parsed && *parsed <= 1000000 ? static_cast<long long>(*parsed) : -1;
    }
    if (number < 1 || number > max) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

nlohmann::json inactive_email_of(pqxx::transaction_base &tx, const Caller &caller) {
    const auto rows = tx.exec("SELECT scan_frequency_hours, scan_history_weeks, array_to_json(domains)::text "
                              "FROM inactive_email_settings");
    // Before the first save there is no row, and defaults of 24 hours and 1 week are shown with
    // configured false.
    if (rows.empty()) {
        return {{"scan_frequency_hours", kDefaultHours},
                {"scan_history_weeks", kDefaultWeeks},
                {"domains", nlohmann::json::array()},
                {"configured", false},
                {"can_edit", can_edit(caller)}};
    }
    return {{"scan_frequency_hours", rows[0][0].as<int>()},
            {"scan_history_weeks", rows[0][1].as<int>()},
            {"domains", nlohmann::json::parse(rows[0][2].as<std::string>())},
            {"configured", true},
            {"can_edit", can_edit(caller)}};
}

} // namespace

DomainList parse_domains(std::string_view text) {
    DomainList list;
    std::string current;
    // Turns the text collected so far into one entry and clears it, so it can be called at every
    // separator and once more at the end.
    const auto take = [&] {
        auto entry = ascii_lower(trim(current));
        current.clear();
        std::string_view view = entry;
        for (const auto scheme : {"https://", "http://"}) {
            if (view.starts_with(scheme)) {
                view.remove_prefix(std::string_view(scheme).size());
            }
        }
        // Strips any number of leading @ so a pasted address part like "@mail.example.org" becomes
        // the domain.
        while (view.starts_with("@")) {
            view.remove_prefix(1);
        }
        if (view.starts_with("www.")) {
            view.remove_prefix(4);
        }
        view = view.substr(0, view.find_first_of("/?#"));
        while (view.ends_with(".")) {
            view.remove_suffix(1);
        }
        if (view.empty()) {
            return;
        }
        const auto domain = std::string(view);
        if (!host_name(domain)) {
            // The rejected entry is reported in its lowercased, trimmed form before prefixes were
            // stripped, so the user sees what they typed; an entry with a port such as
            // "example.com:8080" ends here because of the colon.
            list.rejected.push_back(std::string(trim(entry)));
        } else if (std::find(list.domains.begin(), list.domains.end(), domain) == list.domains.end()) {
            list.domains.push_back(domain);
        }
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == ',' || c == ';' || c == ' ' || c == '\t') {
            take();
        } else {
            current += c;
        }
    }
    // Handles the last entry when the text does not end with a separator.
    take();
    return list;
}

nlohmann::json read_workspace_profile(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    return profile_of(read, ctx.current_workspace(), ctx.current_caller());
}

nlohmann::json update_workspace_profile(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto &workspace = ctx.current_workspace();
    FieldErrors errors;
    std::optional<std::string> name;
    std::optional<std::string> website;
    std::optional<std::string> size;
    std::optional<std::string> zone;
    // An absent field stays nullopt and binds as NULL below, where coalesce keeps the stored
    // value; a present name must not be empty.
    if (body.contains("name")) {
        name = text_field(body, "name", "Company name", 64, errors);
        if (name->empty()) {
            errors.add("name", "Required");
        }
    }
    if (body.contains("website")) {
        website = text_field(body, "website", "Website", 300, errors);
    }
    if (body.contains("company_size")) {
        size = text_field(body, "company_size", "Company size", 20, errors);
        // An empty size is allowed and stored as empty; any other text must match one of kSizes
        // exactly.
        if (!size->empty() && std::find(kSizes.begin(), kSizes.end(), *size) == kSizes.end()) {
            errors.add("company_size", "Choose one of the listed company sizes.");
        }
    }
    if (body.contains("timezone")) {
        zone = text_field(body, "timezone", "Default time zone", 64, errors);
    }
    errors.check();

    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // An empty zone skips this check and is stored as empty; the check runs in the same
    // transaction before the update.
    if (zone && !zone->empty() && !known_zone(work, *zone)) {
        throw ApiError(400, "invalid", "Unknown time zone.").with_field("timezone", "Unknown time zone.");
    }
    work.exec_params0("UPDATE workspace_profile SET name = coalesce($1, name), website = coalesce($2, website), "
                      "company_size = coalesce($3, company_size), timezone = coalesce($4, timezone), "
                      "updated_at = now()",
                      name, website, size, zone);
    // Read inside the uncommitted transaction, so it already shows the new values.
    auto saved = profile_of(work, workspace, ctx.current_caller());
    // The sign-in list and the invitations show the registry's name, which lives in the control database: the
    // registry is renamed first, while the profile's change can still be rolled back, and named back if the
    // profile's commit fails after all, so the request has one outcome.
    const bool renamed = name && *name != workspace.company;
    // `from` empty: whatever the registry says now.
    const auto rename_registry = [&](const std::string &from, const std::string &to) {
        auto control = services.pools.lease(services.config.control_database);
        pqxx::work registry(*control);
        // With from = "", $2 = '' makes the condition true and the name is set unconditionally;
        // with a real from, the change back applies only if the registry still holds the new name,
        // so a later rename made by someone else is not overwritten.
        registry.exec_params0("UPDATE workspaces SET company = $3 WHERE id = $1 AND ($2 = '' OR company = $2)",
                              workspace.id, from, to);
        registry.commit();
    };
    if (renamed) {
        rename_registry("", *name);
    }
    try {
        work.commit();
    } catch (...) {
        // If the profile commit fails, the registry rename has already committed and is reversed
        // here; a failed reversal is logged and the original commit error is rethrown either way.
        if (renamed) {
            try {
                rename_registry(*name, workspace.company);
            } catch (const std::exception &error) {
                log_error("workspace " + workspace.id +
                          ": the registry keeps the new name of a profile that was not "
                          "saved: " +
                          one_line(error.what()));
            }
        }
        throw;
    }
    if (renamed) {
        // The in-memory directory is updated only after both stores committed.
        services.workspaces.remember({workspace.id, *name, workspace.database});
    }
    return saved;
}

nlohmann::json read_inactive_email(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    return inactive_email_of(read, ctx.current_caller());
}

nlohmann::json save_inactive_email(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    // A missing field reads as null, which whole_number rejects, so both numbers are required:
    // hours 1 to 168, weeks 1 to 52.
    const auto hours = whole_number(body.value("scan_frequency_hours", nlohmann::json()), 168);
    const auto weeks = whole_number(body.value("scan_history_weeks", nlohmann::json()), 52);
    if (!hours) {
        errors.add("scan_frequency_hours", "1–168 hours");
    }
    if (!weeks) {
        errors.add("scan_history_weeks", "1–52 weeks");
    }
    DomainList domains;
    const auto found = body.find("domains");
    // Missing or null domains save an empty list.
    if (found == body.end() || found->is_null()) {
        // no domains: every external sender counts
    } else if (found->is_string()) {
        domains = parse_domains(found->get_ref<const std::string &>());
    } else if (found->is_array() &&
               std::all_of(found->begin(), found->end(), [](const auto &d) { return d.is_string(); })) {
        // Array items are joined by newlines and parsed like text, so one item holding "a.com,
        // b.com" yields two domains.
        std::string joined;
        for (const auto &domain : *found) {
            joined += domain.template get<std::string>() + "\n";
        }
        domains = parse_domains(joined);
    } else {
        errors.add("domains", "Domains must be text, one per line.");
    }
    if (!domains.rejected.empty()) {
        std::string list;
        for (const auto &entry : domains.rejected) {
            list += (list.empty() ? "" : ", ") + one_line(entry);
        }
        errors.add("domains", "Not a domain: " + list);
    }
    // The limit of 1,000 counts domains after duplicates were removed.
    if (domains.domains.size() > 1000) {
        errors.add("domains", "At most 1,000 domains.");
    }
    errors.check();

    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    // The ON CONFLICT on singleton keeps a single settings row: the first save inserts it and
    // later saves overwrite all three fields.
    work.exec_params0("INSERT INTO inactive_email_settings (scan_frequency_hours, scan_history_weeks, domains) "
                      "VALUES ($1, $2, ARRAY(SELECT jsonb_array_elements_text($3::jsonb))) "
                      "ON CONFLICT (singleton) DO UPDATE SET scan_frequency_hours = EXCLUDED.scan_frequency_hours, "
                      "scan_history_weeks = EXCLUDED.scan_history_weeks, domains = EXCLUDED.domains, "
                      "updated_at = now()",
                      *hours, *weeks, nlohmann::json(domains.domains).dump());
    // Read back before commit so the answer carries configured true and the stored domains.
    auto saved = inactive_email_of(work, ctx.current_caller());
    work.commit();
    return saved;
}

} // namespace vantlock::api::configuration
