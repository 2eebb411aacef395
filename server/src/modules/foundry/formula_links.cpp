#include "modules/foundry/formula_links.hpp"

#include "http/api_error.hpp"

namespace vantlock::api::foundry {

namespace {

// Until lookups exist an entity links to nothing.
class NoLinks final : public FormulaLinks {
public:
    std::optional<std::string> linked_column(const nlohmann::json & /*column_item*/) override { return std::nullopt; }
    std::string rollup(const nlohmann::json & /*rollup*/, std::vector<std::string> & /*joins*/) override {
        throw ApiError(400, "invalid", "Nothing is linked below this entity.");
    }
};

} // namespace

std::unique_ptr<FormulaLinks> links_for(pqxx::transaction_base & /*tx*/, const StoredEntity & /*entity*/) {
    return std::make_unique<NoLinks>();
}

std::vector<std::string> entities_reading(pqxx::transaction_base & /*tx*/, const std::string & /*object_id*/) {
    return {};
}

void rebuild_owner_map(pqxx::work & /*work*/, const std::string & /*entity_id*/) {}

} // namespace vantlock::api::foundry
