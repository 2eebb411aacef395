#pragma once

#include <optional>
#include <pqxx/connection>
#include <string>
#include <string_view>

namespace vantlock::api {

// Database names the server makes itself: lower-case letters, digits and "_", starting with a letter or
// "_", at most 63 bytes. Every name passes this check before it is quoted into a statement.
bool valid_database_name(std::string_view name);

bool database_exists(pqxx::connection &connection, const std::string &name);
// CREATE DATABASE, from template0 with UTF8 and the C locale, or as a clone of `template_name`.
void create_database(pqxx::connection &connection, const std::string &name,
                     const std::optional<std::string> &template_name);
// Drops the database if it exists, ending any session still connected to it.
void drop_database(pqxx::connection &connection, const std::string &name);

} // namespace vantlock::api
