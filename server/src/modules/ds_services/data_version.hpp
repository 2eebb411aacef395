#pragma once

#include <pqxx/transaction_base>
#include <string>

namespace vantlock::api::ds_services {

// The workspace's data version: an opaque text that changes whenever data other windows show changes.
// Open windows poll it and refetch their shared data when it moves.
std::string read_data_version(pqxx::transaction_base &tx);

// Call inside the transaction that changes shared data (job results, record edits), never for personal
// state: every bump makes every open window refetch.
void bump_data_version(pqxx::transaction_base &tx);

} // namespace vantlock::api::ds_services
