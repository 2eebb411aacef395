/*
 * Generates a fixed-size sample dataset and loads it into a workspace through the same handlers
 * the screens use. Static plans describe each CSV file's columns and roles, and body builders turn
 * a plan plus a stored-file record into the JSON a wizard would post. `load_sample` works in
 * order: generate the files, store team.csv and insert its rows as users with invitations, create
 * three entities, link Accounts one-to-many to Contacts and Product Users, then create five time
 * series mapped to Accounts. Each stored file, object and lookup is registered in its own
 * committed transaction right after it is made, so a later failure leaves it recorded.
 */
#include "modules/foundry/sample_data_load.hpp"

#include "app/services.hpp"
#include "auth/password_hash.hpp"
#include "auth/token_signer.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "jobs/job_queue.hpp"
#include "modules/foundry/entities.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/lookups.hpp"
#include "modules/foundry/object_load.hpp"
#include "modules/foundry/sample_data_calls.hpp"
#include "modules/foundry/sample_data_registry.hpp"
#include "modules/foundry/series.hpp"
#include "modules/foundry/series_model.hpp"

#include <array>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

// Fixed so that every load generates the same accounts and rows; only the end date of the history
// changes between loads.
constexpr std::uint64_t kLoadSeed = 20240601;
constexpr long kLoadAccounts = 200;
constexpr int kLoadDays = 365;
// Sent as the date_format of every DATE column in both wizards; sample_iso_date writes the
// history's end in the same shape.
constexpr std::string_view kLoadDateFormat = "YYYY-MM-DD";

// A column of a file as the wizards send it: the header, the name shown, the type, and (entities) the tags.
struct SampleField {
    // Header name in the CSV, and the column name sent to the wizard.
    std::string name;
    std::string display_name;
    std::string type;
    // Empty by default; only entity columns send tags, and the series plans leave them empty.
    std::vector<std::string> tags{};
};

// One entity to create from one stored CSV; key names the field sent as primary key, and if it
// matches no field then no column is flagged as key.
struct SampleEntityPlan {
    std::string file;
    std::string object_name;
    std::string display_name;
    std::string entity_type;
    std::string description;
    std::string key;
    // Order here is the column order sent in the create body.
    std::vector<SampleField> fields;
};

// One time series to create from one stored CSV; source_file_type, aggregation_type and
// source_type are sent as written.
struct SampleSeriesPlan {
    std::string file;
    std::string object_name;
    std::string display_name;
    std::string source_file_type;
    std::string aggregation_type;
    std::string source_type;
    std::vector<SampleField> fields;
    // Become the body's metadata; their measure_column also decides which columns are business
    // relevant.
    SeriesMetadata roles;
};

// Built once on first call and shared. load_sample creates the entities in this order and looks up
// "accounts", "contacts" and "product_users" by object name, so those three must stay here.
const std::vector<SampleEntityPlan> &sample_entity_plans() {
    static const std::vector<SampleEntityPlan> plans = {
        {"accounts.csv",
         "accounts",
         "Accounts",
         "account",
         "Sample data: customer accounts with their plan, ARR, seats, renewal date and CSM.",
         "account_id",
         {{"account_id", "Account ID", "STRING", {"id"}},
          {"account_name", "Account Name", "STRING", {"primary_name"}},
          {"website", "Website", "STRING", {"url"}},
          {"industry", "Industry", "STRING", {"grouping"}},
          {"region", "Region", "STRING", {"grouping"}},
          {"plan_tier", "Plan Tier", "STRING", {"grouping"}},
          {"arr", "ARR", "NUMBER", {"kpi", "currency"}},
          {"seats", "Seats", "NUMBER", {"kpi"}},
          {"customer_since", "Customer Since", "DATE", {"date"}},
          {"renewal_date", "Renewal Date", "DATE", {"date"}},
          {"csm_owner", "CSM Owner", "STRING", {"owner"}},
          {"status", "Status", "STRING", {"grouping"}}}},
        {"contacts.csv",
         "contacts",
         "Contacts",
         "contact",
         "Sample data: the people at each account and their role.",
         "contact_id",
         {{"contact_id", "Contact ID", "STRING", {"id"}},
          {"account_id", "Account ID", "STRING", {"id"}},
          {"first_name", "First Name", "STRING"},
          {"last_name", "Last Name", "STRING"},
          {"email", "Email", "STRING", {"email", "primary_name"}},
          {"title", "Title", "STRING"},
          {"role", "Role", "STRING", {"grouping"}}}},
        {"product_users.csv",
         "product_users",
         "Product Users",
         "user",
         "Sample data: the accounts' users of the product and when they were last active.",
         "user_id",
         {{"user_id", "User ID", "STRING", {"id"}},
          {"account_id", "Account ID", "STRING", {"id"}},
          {"email", "Email", "STRING", {"email", "primary_name"}},
          {"role", "Role", "STRING", {"grouping"}},
          {"created_date", "Created Date", "DATE", {"date"}},
          {"last_active_date", "Last Active Date", "DATE", {"date"}}}},
    };
    return plans;
}

// Every series is tied to accounts through account_id. For example, sample_roles("date",
// {"score"}) gives NPS an id column account_id, a primary date column date and one measure, score.
SeriesMetadata sample_roles(std::string_view date, std::vector<std::string> measures = {}) {
    SeriesMetadata roles;
    roles.id_column = "account_id";
    roles.primary_date_column = std::string(date);
    roles.measure_column = std::move(measures);
    return roles;
}

const std::vector<SampleSeriesPlan> &sample_series_plans() {
    // The immediately invoked lambda lets each roles value be adjusted step by step before the
    // vector is built, once, on first call.
    static const std::vector<SampleSeriesPlan> plans = [] {
        auto usage = sample_roles("date", {"logins", "active_users", "feature_events"});
        auto tickets = sample_roles("opened_date");
        tickets.other_date_column = {"closed_date"};
        tickets.grouping_column = {"priority", "category", "status"};
        tickets.text_column = "description";
        tickets.subject_column = "subject";
        auto nps = sample_roles("date", {"score"});
        nps.text_column = "comment";
        nps.question_column = "question";
        auto renewals = sample_roles("date");
        renewals.status_column = "status";
        renewals.stage_column = "stage";
        renewals.type_column = "type";
        renewals.currency_column = {"amount"};
        auto activities = sample_roles("date");
        activities.type_column = "type";
        activities.grouping_column = {"direction"};
        activities.subject_column = "subject";
        activities.body_column = "body";
        activities.from_email_column = "from_email";
        activities.to_email_column = "to_email";
        // Reused across plans; every series carries account_id, which sample_series_body maps onto
        // the Accounts key column.
        const SampleField account{"account_id", "Account ID", "STRING"};
        const SampleField date{"date", "Date", "DATE"};
        return std::vector<SampleSeriesPlan>{
            {"usage_daily.csv",
             "daily_usage",
             "Daily Usage",
             "METRIC",
             "aggregated",
             "usage",
             {date,
              account,
              {"logins", "Logins", "NUMBER"},
              {"active_users", "Active Users", "NUMBER"},
              {"feature_events", "Feature Events", "NUMBER"}},
             usage},
            {"tickets.csv",
             "support_tickets",
             "Support Tickets",
             "TEXTUAL",
             "event",
             "support",
             {{"ticket_id", "Ticket ID", "STRING"},
              account,
              {"opened_date", "Opened Date", "DATE"},
              {"closed_date", "Closed Date", "DATE"},
              {"priority", "Priority", "STRING"},
              {"category", "Category", "STRING"},
              {"status", "Status", "STRING"},
              {"subject", "Subject", "STRING"},
              {"description", "Description", "STRING"},
              {"requester_email", "Requester Email", "STRING"}},
             tickets},
            {"nps.csv",
             "nps_responses",
             "NPS Responses",
             "SURVEY",
             "event",
             "sentiment",
             {{"response_id", "Response ID", "STRING"},
              account,
              {"respondent_email", "Respondent Email", "STRING"},
              date,
              {"score", "Score", "NUMBER"},
              {"comment", "Comment", "STRING"},
              {"question", "Question", "STRING"}},
             nps},
            {"outcomes.csv",
             "renewals",
             "Renewals",
             "OUTCOME",
             "event",
             "renewal",
             {{"outcome_id", "Outcome ID", "STRING"},
              account,
              date,
              {"type", "Type", "STRING"},
              {"status", "Status", "STRING"},
              {"stage", "Stage", "STRING"},
              {"amount", "Amount", "NUMBER"}},
             renewals},
            {"activities.csv",
             "activities",
             "Activities",
             "ACTIVITY_HISTORY",
             "event",
             "engagement",
             {{"activity_id", "Activity ID", "STRING"},
              account,
              date,
              {"type", "Type", "STRING"},
              {"direction", "Direction", "STRING"},
              {"subject", "Subject", "STRING"},
              {"body", "Body", "STRING"},
              {"from_email", "From Email", "STRING"},
              {"to_email", "To Email", "STRING"}},
             activities},
        };
    }();
    return plans;
}

nlohmann::json sample_date_format(const SampleField &field) {
    // Non-DATE columns send JSON null as their date_format.
    return field.type == "DATE" ? nlohmann::json(kLoadDateFormat) : nlohmann::json();
}

// A column as the entity wizard sends it (the key's tag mirrors its flag).
nlohmann::json sample_entity_column(const SampleField &field, bool key) {
    // Copied so the shared plan keeps its tags. For example, account_id on Accounts is sent with
    // tags [id, primary_key] and is_primary_key true.
    auto tags = field.tags;
    if (key) {
        tags.emplace_back("primary_key");
    }
    return {{"name", field.name},
            {"display_name", field.display_name},
            {"data_type", field.type},
            {"date_format", sample_date_format(field)},
            {"tags", tags},
            {"is_primary_key", key},
            {"expression_blocks", nlohmann::json::array()},
            {"is_calculated_field", false},
            {"is_business_relevant", false},
            {"hyper_link", ""},
            {"order", "NONE"}};
}

// A column as the time series wizard sends it: a measure counts as business relevant.
nlohmann::json sample_series_column(const SampleField &field, const std::vector<std::string> &measures) {
    // Only columns named among the measures are business relevant. In Daily Usage that is logins,
    // active_users and feature_events; Support Tickets has no measures, so none of its columns is.
    return {{"column_id", ""},
            {"name", field.name},
            {"display_name", field.display_name},
            {"data_type", field.type},
            {"date_format", sample_date_format(field)},
            {"expression_blocks", nlohmann::json::array()},
            {"is_business_relevant", std::find(measures.begin(), measures.end(), field.name) != measures.end()},
            {"is_calculated_field", false},
            {"order", "NONE"}};
}

nlohmann::json sample_source(const nlohmann::json &stored) {
    // Points the object at the stored upload by its id; at() throws if the store answer lacks an
    // id.
    return {{"type", "USER"}, {"object_id", stored.at("id")}};
}

// A column is flagged as key when its name equals plan.key; snapshots stay off and failed rows are
// kept.
nlohmann::json sample_entity_body(const SampleEntityPlan &plan, const nlohmann::json &stored) {
    auto columns = nlohmann::json::array();
    for (const auto &field : plan.fields) {
        columns.push_back(sample_entity_column(field, field.name == plan.key));
    }
    return {{"object_name", plan.object_name}, {"display_name", plan.display_name}, {"description", plan.description},
            {"entity_type", plan.entity_type}, {"source", sample_source(stored)},   {"columns", std::move(columns)},
            {"is_snapshot_enabled", false},    {"snapshot_frequency", nullptr},     {"discard_failed_rows", false}};
}

// entity_id and entity_key_column are the Accounts entity's id and the column_id of its account_id
// column. Each series' own account_id column is the source side of that single mapping.
nlohmann::json sample_series_body(const SampleSeriesPlan &plan, const nlohmann::json &stored,
                                  const std::string &entity_id, const std::string &entity_key_column) {
    auto columns = nlohmann::json::array();
    for (const auto &field : plan.fields) {
        columns.push_back(sample_series_column(field, plan.roles.measure_column));
    }
    auto metadata = plan.roles.to_json();
    // source_type is sent both at the top level of the body and inside metadata.
    metadata["source_type"] = plan.source_type;
    return {{"object_name", plan.object_name},
            {"display_name", plan.display_name},
            {"description", ""},
            {"source", sample_source(stored)},
            {"source_file_type", plan.source_file_type},
            {"source_type", plan.source_type},
            {"aggregation_type", plan.aggregation_type},
            {"discard_failed_rows", false},
            {"columns", std::move(columns)},
            {"metadata", std::move(metadata)},
            {"entity_mapping",
             {{{"entity", entity_id}, {"entity_column", entity_key_column}, {"source_column", "account_id"}}}}};
}

// Runs `work` in its own transaction of the workspace database and commits it.
template <typename Work> auto in_sample_work(const CallsAsUser &calls, Work &&work) {
    // Each use leases its own connection and commits on its own, so work done earlier stays
    // committed if a later step throws. If work itself throws, tx is destroyed uncommitted and
    // pqxx aborts it.
    auto lease = calls.services().pools.lease(calls.workspace().database);
    pqxx::work tx(*lease);
    // Supports both void and value-returning work; the value is returned only after the commit
    // succeeds.
    if constexpr (std::is_void_v<decltype(work(tx))>) {
        work(tx);
        tx.commit();
    } else {
        auto answer = work(tx);
        tx.commit();
        return answer;
    }
}

// A request's refusal, as the job says it: what it was doing and the reason the request gave.
template <typename Call> nlohmann::json refused_as_failure(std::string_view doing, Call &&call) {
    // Only ApiError is turned into JobFailure, and other exceptions pass through unchanged. For
    // example, doing "Creating Accounts" with message m becomes "Creating Accounts failed: m".
    try {
        return call();
    } catch (const ApiError &error) {
        throw JobFailure(std::string(doing) + " failed: " + error.message());
    }
}

// Searches the columns of an entity as read back, which carry column_id; throws JobFailure naming
// the entity, or "The entity" when it has no display_name.
std::string sample_column_id(const nlohmann::json &entity, const std::string &name) {
    for (const auto &column : entity.at("columns")) {
        if (column.at("name") == name) {
            return column.at("column_id").get<std::string>();
        }
    }
    throw JobFailure(entity.value("display_name", std::string("The entity")) + " has no column " + name + ".");
}

// The role the team is given (and invited to): the workspace's CSM role when it has one.
std::vector<std::string> sample_team_roles(pqxx::transaction_base &tx) {
    std::vector<std::string> roles;
    // Yields at most one role, matched case-insensitively by id csm or by its text, with the
    // lowest position first. If none matches, the list is empty: the team then gets no user_roles
    // rows and their invitations carry an empty roles array.
    for (const auto &row : tx.exec("SELECT id FROM roles WHERE lower(id) = 'csm' OR lower(btrim(text)) IN ('csm', "
                                   "'customer success manager') ORDER BY position, id LIMIT 1")) {
        roles.push_back(row[0].as<std::string>());
    }
    return roles;
}

// The team of team.csv (staged by the store) become users of the workspace that nobody can sign in as: their
// password hash is of a secret nobody was told. Each gets a pending invitation, never mailed (the addresses are
// examples), whose acceptance gives the person a password. An address that is already a user is left as it is;
// one with a pending invitation keeps that invitation. Answers how many users were made.
long long add_team(const CallsAsUser &calls, const std::string &file_id) {
    // Computed once for the whole team; the same hash is also written next to each new id in
    // sample_users.
    const auto placeholder = hash_password(random_token() + random_token());
    return in_sample_work(calls, [&](pqxx::work &work) {
        // Staging columns are positional, so a header found at position 3 is read as btrim(c3);
        // position 0 means the header is absent.
        const auto headers = staged_headers(work, file_id, "team");
        const auto text = [&](const std::string &name) {
            const auto position = header_position(headers, name);
            if (position == 0) {
                throw JobFailure("The generated team.csv has no column " + name + ".");
            }
            return "btrim(c" + std::to_string(position) + ")";
        };
        // DISTINCT ON lower(email), ordered by _line, keeps the first row of each address in the
        // file, compared case-insensitively. Blank emails and addresses already in users are
        // skipped, so RETURNING yields only users this run made.
        const auto made = work.exec_params(
            "INSERT INTO users (email, first_name, last_name, title, password_hash, license) "
            "SELECT DISTINCT ON (lower(t.email)) t.email, t.first_name, t.last_name, t.title, $1, NULL FROM (SELECT " +
                text("email") + " AS email, " + text("first_name") + " AS first_name, " + text("last_name") +
                " AS last_name, " + text("title") + " AS title, _line FROM " + staging_table(file_id) +
                ") t WHERE t.email <> '' AND NOT EXISTS (SELECT 1 FROM users u WHERE lower(u.email) = lower(t.email)) "
                "ORDER BY lower(t.email), t._line RETURNING id",
            placeholder);
        auto ids = nlohmann::json::array();
        auto keys = nlohmann::json::array();
        // One fresh invite key per new user, in the same order as ids; the invitation insert pairs
        // them by position.
        for (const auto &row : made) {
            ids.push_back(row[0].as<long long>());
            keys.push_back(random_token());
        }
        // Serialized as a JSON array so the SQL can expand it; an empty list gives "[]".
        const auto roles = nlohmann::json(sample_team_roles(work)).dump();
        // Registers each new user for the clean-up; an empty ids array inserts nothing.
        work.exec_params0("INSERT INTO sample_users (user_id, placeholder_hash) SELECT "
                          "jsonb_array_elements_text($1::jsonb)::bigint, $2",
                          ids.dump(), placeholder);
        // Every new user gets every role in the list, which holds zero or one role.
        work.exec_params0("INSERT INTO user_roles (user_id, role_id) SELECT u.id::bigint, r.id FROM "
                          "jsonb_array_elements_text($1::jsonb) AS u (id) CROSS JOIN "
                          "jsonb_array_elements_text($2::jsonb) AS r (id)",
                          ids.dump(), roles);
        // Pairs the nth id with the nth key through WITH ORDINALITY; invited_by is the job's user,
        // or NULL when that id is 0. Addresses with a pending invitation are skipped, ON CONFLICT
        // DO NOTHING drops rows the table's unique constraints refuse, and only invitations
        // actually inserted are registered.
        work.exec_params0(
            "WITH invited AS (INSERT INTO invitations (email, first_name, last_name, roles, invite_key, invited_by) "
            "SELECT u.email, u.first_name, u.last_name, ARRAY(SELECT jsonb_array_elements_text($3::jsonb)), k.key, "
            "nullif($4::bigint, 0) FROM jsonb_array_elements_text($1::jsonb) WITH ORDINALITY AS i (id, n) JOIN "
            "jsonb_array_elements_text($2::jsonb) WITH ORDINALITY AS k (key, n) USING (n) JOIN users u ON u.id = "
            "i.id::bigint WHERE NOT EXISTS (SELECT 1 FROM invitations p WHERE p.status = 'pending' AND "
            "lower(p.email) = lower(u.email)) ON CONFLICT DO NOTHING RETURNING id) "
            "INSERT INTO sample_invitations (invitation_id) SELECT id FROM invited",
            ids.dump(), keys.dump(), roles, calls.user());
        // Counts users made, not invitations made.
        return static_cast<long long>(made.size());
    });
}

// Zero-padded, so month 3 and day 7 are written as 03 and 07 after the four-digit year.
std::string sample_iso_date(std::chrono::year_month_day day) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text.data();
}

} // namespace

// Only accounts, seed, days and end are set; every other SampleOptions field keeps its default.
sample::SampleOptions sample_load_options(std::chrono::year_month_day today) {
    sample::SampleOptions options;
    options.accounts = kLoadAccounts;
    options.seed = kLoadSeed;
    options.days = kLoadDays;
    options.end = today;
    return options;
}

nlohmann::json load_sample(const CallsAsUser &calls, const fs::path &folder, const sample::SampleOptions &options,
                           const SampleProgress &progress) {
    // Progress bands: generation runs from 0 to 20, the team at 20, entities 25 to 40, lookups 40
    // and 42.5, and series start at 45 in steps of 11 up to 89. This function never reports 100.
    progress(0.0, "Generating " + std::to_string(options.accounts) + " accounts");
    try {
        // The generator's fraction done, 0 to 1, is scaled into the 0 to 20 band, so 0.5 shows as
        // 10.
        sample::write_sample(options, folder, [&](double done) { progress(20.0 * done, "Generating the files"); });
    } catch (const JobFailure &) {
        throw;
    } catch (const std::runtime_error &error) {
        // Other runtime_errors get their text prefixed; exceptions of any other type propagate
        // unchanged.
        throw JobFailure("Generating the sample data failed: " + std::string(error.what()));
    }
    // Each file is stored as an upload right before the object made from it, as a person importing them would.
    const auto store = [&](const std::string &name) {
        auto record = refused_as_failure("Storing " + name, [&] { return calls.store(name, folder / name); });
        in_sample_work(calls, [&](pqxx::work &work) { record_file(work, record.at("id").get<std::string>()); });
        return record;
    };
    // The team first: the accounts' owners must be users before the Accounts' refresh builds the owner map.
    progress(20.0, "Adding the customer success team as users");
    // team.csv is stored first because add_team reads its staged rows by the stored file's id.
    const auto users = add_team(calls, store("team.csv").at("id").get<std::string>());

    // history.end is options.end as an ISO date; lookups and users are added at the end.
    nlohmann::json made = {{"accounts", options.accounts},
                           {"history", {{"days", options.days}, {"end", sample_iso_date(options.end)}}},
                           {"entities", nlohmann::json::array()},
                           {"series", nlohmann::json::array()}};
    // Keyed by plan.object_name. The lookup step below reads "accounts", "contacts" and
    // "product_users" with at(), which throws std::out_of_range if a plan is missing.
    std::map<std::string, nlohmann::json, std::less<>> entities; // by object name, as the entity reads back
    const auto &entity_list = sample_entity_plans();
    for (std::size_t i = 0; i < entity_list.size(); ++i) {
        const auto &plan = entity_list[i];
        progress(25.0 + 15.0 * static_cast<double>(i) / static_cast<double>(entity_list.size()),
                 "Creating the entity " + plan.display_name);
        // The file is stored just before its entity, so a refused create leaves that file already
        // registered for the clean-up.
        const auto body = sample_entity_body(plan, store(plan.file));
        const auto answer = refused_as_failure("Creating " + plan.display_name, [&] {
            return calls.call(create_entity, Method::Post, "entity/", {}, body);
        });
        const auto id = answer.at("id").get<std::string>();
        // Registered before the read-back, so the entity stays recorded even if get_entity fails.
        in_sample_work(calls, [&](pqxx::work &work) { record_object(work, ObjectKind::Entity, id); });
        // Read back so later steps see the column_ids the create body lacked. This call is not
        // wrapped, so an ApiError from it propagates as is.
        entities[plan.object_name] = calls.call(get_entity, Method::Get, "entity/" + id + "/", {{"id", id}});
        made["entities"].push_back(plan.display_name);
    }

    // Each account has many contacts and many product users: the lookups are made from Accounts, one at a time
    // as the lookup wizard makes them.
    const auto &accounts = entities.at("accounts");
    // accounts_id and accounts_key, the column_id of Accounts' account_id, are used by both
    // lookups and by every series' entity_mapping.
    const auto accounts_id = accounts.at("id").get<std::string>();
    const auto accounts_key = sample_column_id(accounts, "account_id");
    long long lookups = 0;
    // Fixed order: contacts reports progress 40 and product_users 42.5.
    for (const auto *child : {"contacts", "product_users"}) {
        const auto &entity = entities.at(child);
        const auto doing = "Linking Accounts with " + entity.at("display_name").get<std::string>();
        progress(40.0 + 2.5 * static_cast<double>(lookups), doing);
        // Maps Accounts' account_id column one-to-many onto the child's account_id column, both
        // given by column_id rather than by name.
        const nlohmann::json body = {{"mapping",
                                      {{{"source_field", accounts_key},
                                        {"target_field", sample_column_id(entity, "account_id")},
                                        {"relationship_type", "ONE_TO_MANY"}}}}};
        const auto answer = refused_as_failure(doing, [&] {
            return calls.call(create_lookup, Method::Post, "entity/" + accounts_id + "/lookup/", {{"id", accounts_id}},
                              body);
        });
        // The answer may carry several lookup ids; all are registered in one transaction with
        // Accounts as their source entity.
        in_sample_work(calls, [&](pqxx::work &work) {
            for (const auto &id : answer.at("ids")) {
                record_lookup(work, id.get<std::string>(), accounts_id);
            }
        });
        // Counts lookup requests made, not the ids they returned.
        ++lookups;
    }

    const auto &series_list = sample_series_plans();
    for (std::size_t i = 0; i < series_list.size(); ++i) {
        const auto &plan = series_list[i];
        progress(45.0 + 55.0 * static_cast<double>(i) / static_cast<double>(series_list.size()),
                 "Creating the time series " + plan.display_name);
        // Every series is mapped to Accounts through accounts_id and accounts_key.
        const auto body = sample_series_body(plan, store(plan.file), accounts_id, accounts_key);
        const auto answer = refused_as_failure("Creating " + plan.display_name, [&] {
            return calls.call(create_series, Method::Post, "foundry/", {}, body);
        });
        const auto id = answer.at("id").get<std::string>();
        // Registered right after creation, so an earlier series stays recorded if a later one is
        // refused.
        in_sample_work(calls, [&](pqxx::work &work) { record_object(work, ObjectKind::Series, id); });
        made["series"].push_back(plan.display_name);
    }
    made["lookups"] = lookups;
    made["users"] = users;
    return made;
}

} // namespace vantlock::api::foundry
