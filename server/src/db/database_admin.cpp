/*
 * Creates, checks and drops PostgreSQL databases through libpqxx on a connection the caller owns.
 * CREATE and DROP cannot take a name as a parameter. Each name put into their text first passes
 * valid_database_name through checked, which throws std::invalid_argument otherwise, and is then
 * quoted as an identifier. database_exists binds the name as a parameter instead.
 */
#include "db/database_admin.hpp"

#include <algorithm>
#include <pqxx/pqxx>
#include <stdexcept>

namespace vantlock::api {

namespace {

const std::string &checked(const std::string &name) {
    if (!valid_database_name(name)) {
        throw std::invalid_argument("not a database name this server makes: " + name);
    }
    return name;
}

} // namespace

bool valid_database_name(std::string_view name) {
    // 63 bytes is PostgreSQL's identifier limit. A leading digit is refused, so "1db" fails while
    // "_db1" passes.
    if (name.empty() || name.size() > 63 || (name.front() >= '0' && name.front() <= '9')) {
        return false;
    }
    return std::ranges::all_of(name,
                               [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool database_exists(pqxx::connection &connection, const std::string &name) {
    pqxx::nontransaction query(connection);
    return !query.exec_params("SELECT 1 FROM pg_database WHERE datname = $1", name).empty();
}

void create_database(pqxx::connection &connection, const std::string &name,
                     const std::optional<std::string> &template_name) {
    // CREATE DATABASE cannot run inside a transaction block, and takes no parameters: the names are
    // checked above and quoted here.
    pqxx::nontransaction statement(connection);
    if (template_name) {
        statement.exec0("CREATE DATABASE " + connection.quote_name(checked(name)) + " TEMPLATE " +
                        connection.quote_name(checked(*template_name)));
    } else {
        // Without a template name the database is built from template0 with the encoding and
        // locale set here.
        statement.exec0("CREATE DATABASE " + connection.quote_name(checked(name)) +
                        " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    }
}

void drop_database(pqxx::connection &connection, const std::string &name) {
    pqxx::nontransaction statement(connection);
    // Each call opens its own nontransaction, so the drop runs outside any transaction block.
    statement.exec0("DROP DATABASE IF EXISTS " + connection.quote_name(checked(name)) + " WITH (FORCE)");
}

} // namespace vantlock::api
