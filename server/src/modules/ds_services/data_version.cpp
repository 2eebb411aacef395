#include "modules/ds_services/data_version.hpp"

#include <pqxx/pqxx>

namespace vantlock::api::ds_services {

std::string read_data_version(pqxx::transaction_base &tx) {
    // Polled by every open window: prepared once per connection.
    tx.conn().prepare("data_version", "SELECT epoch || '.' || counter FROM data_version");
    return tx.exec_prepared1("data_version")[0].as<std::string>();
}

void bump_data_version(pqxx::transaction_base &tx) {
    tx.exec0("UPDATE data_version SET counter = counter + 1");
}

} // namespace vantlock::api::ds_services
