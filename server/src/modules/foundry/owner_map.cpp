/*
 * Rebuilds record_owners, which links users to the records they own, for one entity and every
 * object its change reaches. An entity's owners come either from its own owner columns, matched to
 * users by email or by a full name no other user shares, or from the owners of the parent record
 * it reaches through a lookup. rebuild_owners takes an advisory lock for the transaction and works
 * out which objects are due. It rebuilds them parents first, so each inherited map copies a parent
 * map that is already rebuilt. owner_maps keeps each object's parent and record count.
 */
#include "modules/foundry/owner_map.hpp"

#include "modules/foundry/lookup_graph.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// An owner value or a user's name as they are compared: trimmed, runs of blanks as one space, lower case.
std::string owner_handle(const std::string &expression) {
    // For example "  Ann   Lee " and "ann lee" both become "ann lee".
    return "lower(regexp_replace(btrim(" + expression + "), '\\s+', ' ', 'g'))";
}

void map_from_columns(pqxx::work &work, const StoredEntity &entity) {
    std::string values;
    for (const auto *column : owner_columns(entity)) {
        // One VALUES entry per owner column, so the lateral join below turns each row into one
        // candidate owner value per column.
        values += (values.empty() ? "(t." : ", (t.") + quoted_column(column->physical) + "::text)";
    }
    // Emails are only trimmed and lowercased, while full names pass through owner_handle; a row
    // whose key is NULL owns nothing, and DISTINCT with ON CONFLICT DO NOTHING keeps one row per
    // user and record when several columns name the same user.
    const auto key = "t." + quoted_column(entity.key().physical);
    // A name two users share says nothing about which of them owns the record, so it maps to neither.
    work.exec_params0(
        "WITH people AS (SELECT id, lower(btrim(email)) AS handle FROM users UNION ALL "
        "SELECT min(id), handle FROM (SELECT id, " +
            owner_handle("first_name || ' ' || last_name") +
            " AS handle FROM users) named WHERE handle <> '' GROUP BY handle HAVING count(*) = 1) "
            "INSERT INTO record_owners (object_id, user_id, record_key) SELECT DISTINCT $1::uuid, p.id, " +
            key + "::text FROM " + entity.table() + " t CROSS JOIN LATERAL (VALUES " + values +
            ") AS o(value) JOIN people p ON p.handle = " + owner_handle("o.value") + " WHERE " + key +
            " IS NOT NULL ON CONFLICT DO NOTHING",
        entity.id);
}

void map_from_parent(pqxx::work &work, const LookupGraph &graph, const StoredEntity &child, const Lookup &link) {
    const auto &parent = *graph.entity(link.parent);
    // Copies each parent record's owners to every child record whose lookup column equals the
    // parent's linked column; it reads the parent's record_owners, so the parent must be rebuilt
    // first.
    work.exec_params0("INSERT INTO record_owners (object_id, user_id, record_key) SELECT DISTINCT $1::uuid, o.user_id, "
                      "c." +
                          quoted_column(child.key().physical) + "::text FROM " + child.table() + " c JOIN " +
                          parent.table() + " p ON p." + quoted_column(parent.column(link.parent_column)->physical) +
                          " = c." + quoted_column(child.column(link.child_column)->physical) +
                          " JOIN record_owners o ON o.object_id = $2::uuid AND o.record_key = p." +
                          quoted_column(parent.key().physical) + "::text ON CONFLICT DO NOTHING",
                      child.id, parent.id);
}

// The entity, every object whose owners come from one of those now, and every object whose map was built
// from one of those before (it may have to be emptied): parents before the objects inheriting from them.
std::vector<std::string> objects_to_rebuild(pqxx::work &work, const LookupGraph &graph, const std::string &entity_id) {
    // The parent each stored map was inherited from when it was last built.
    std::map<std::string, std::string> built_from;
    for (const auto &row :
         work.exec("SELECT object_id, inherited_from FROM owner_maps WHERE inherited_from IS NOT NULL")) {
        built_from[row[0].as<std::string>()] = row[1].as<std::string>();
    }
    std::set<std::string> due{entity_id};
    // Repeats until a pass adds nothing, so chains of any length are followed: if B inherits from
    // A and C was last built from B, a change to A makes A, B and C due.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &entity : graph.entities()) {
            const auto &source = graph.owner_source(entity.id);
            const auto before = built_from.find(entity.id);
            if (!due.contains(entity.id) &&
                ((source.kind == OwnerSource::Kind::Inherited && due.contains(source.parent)) ||
                 (before != built_from.end() && due.contains(before->second)))) {
                due.insert(entity.id);
                grew = true;
            }
        }
    }
    std::vector<std::string> order(due.begin(), due.end());
    // owner_depth puts parents first; the stable sort keeps ties in the set's id order.
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto &a, const auto &b) { return graph.owner_depth(a) < graph.owner_depth(b); });
    return order;
}

} // namespace

nlohmann::json rebuild_owners(pqxx::work &work, const std::string &entity_id) {
    // Serialises rebuilds across transactions; the lock is held until this transaction ends.
    work.exec("SELECT pg_advisory_xact_lock(hashtext('vantlock.owner_maps'))");
    const auto graph = LookupGraph::load(work);
    auto rebuilt = nlohmann::json::array();
    // An id the lookup graph does not know rebuilds nothing and answers an empty list.
    if (graph.entity(entity_id) == nullptr) {
        return rebuilt;
    }
    for (const auto &id : objects_to_rebuild(work, graph, entity_id)) {
        const auto &entity = *graph.entity(id);
        const auto &source = graph.owner_source(id);
        // Old owner rows are deleted first, so a rebuild never mixes old and new links.
        work.exec_params0("DELETE FROM record_owners WHERE object_id = $1::uuid", id);
        if (source.kind == OwnerSource::Kind::None) {
            // An object that no longer has owners loses its owner_maps row and reports 0 records.
            work.exec_params0("DELETE FROM owner_maps WHERE object_id = $1::uuid", id);
            rebuilt.push_back({{"id", id}, {"name", entity.display_name}, {"records", 0}, {"inherited_from", nullptr}});
            continue;
        }
        if (source.kind == OwnerSource::Kind::Columns) {
            map_from_columns(work, entity);
        } else {
            map_from_parent(work, graph, entity, *graph.lookup(source.lookup_id));
        }
        // The count is of distinct record keys, so a record with two owners counts once; nullif
        // stores an empty parent id as NULL.
        const auto records =
            work.exec_params1("INSERT INTO owner_maps (object_id, inherited_from, records) VALUES ($1::uuid, "
                              "nullif($2, '')::uuid, (SELECT count(DISTINCT record_key) FROM record_owners WHERE "
                              "object_id = $1::uuid)) ON CONFLICT (object_id) DO UPDATE SET inherited_from = "
                              "EXCLUDED.inherited_from, records = EXCLUDED.records, built_at = now() RETURNING records",
                              id, source.parent)[0]
                .as<long long>();
        rebuilt.push_back(
            {{"id", id},
             {"name", entity.display_name},
             {"records", records},
             {"inherited_from", source.parent.empty() ? nlohmann::json() : nlohmann::json(source.parent)}});
    }
    return rebuilt;
}

} // namespace vantlock::api::foundry
