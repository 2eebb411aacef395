/*
 * Builds libpq connection strings from the database settings, reads the cluster password from its
 * file in the data folder, and sorts libpq's connection error text into a few failure kinds. Every
 * value in the connection string, numbers included, goes through one quoting helper, so spaces,
 * quotes and backslashes in a password cannot end a value early. classify_connect_error matches
 * lower-cased substrings in a fixed order, authentication first, so a message matching several
 * groups gets the first kind.
 */
#include "db/connection_settings.hpp"

#include "common/text.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace vantlock::api {

namespace {

std::string libpq_quoted(std::string_view value) {
    std::string out = "'";
    for (const char c : value) {
        // Each value goes in single quotes, with every quote and backslash preceded by a
        // backslash: o'k becomes 'o\'k'.
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

} // namespace

std::string connection_string(const DatabaseSettings &settings, std::string_view database) {
    std::string text;
    text += "host=" + libpq_quoted(settings.host);
    text += " port=" + libpq_quoted(std::to_string(settings.port));
    text += " user=" + libpq_quoted(settings.user);
    text += " password=" + libpq_quoted(settings.password);
    text += " dbname=" + libpq_quoted(database);
    text += " connect_timeout=" + libpq_quoted(std::to_string(settings.connect_timeout_seconds));
    text += " application_name=" + libpq_quoted(kApplicationName);
    return text;
}

std::filesystem::path password_file_in(const std::filesystem::path &data_dir) {
    return data_dir / "secrets" / "pg-admin-password";
}

Result<std::string> read_password_file(const std::filesystem::path &file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return failed("the database password file " + file.string() +
                      " does not exist (it is written when the database cluster is created)");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return failed("could not read the database password file " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Blanks around the password, a trailing newline among them, are trimmed; a file holding only
    // blanks counts as empty.
    auto password = std::string(trim(text.str()));
    if (password.empty()) {
        return failed("the database password file " + file.string() + " is empty");
    }
    return password;
}

ConnectFailure classify_connect_error(std::string_view message) {
    const auto text = ascii_lower(message);
    const auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    // A missing role is matched by two separate pieces, since the role's name sits between them in
    // the message.
    if (has("password authentication failed") || has("no pg_hba.conf entry") || has("authentication failed") ||
        (has("role ") && has("does not exist"))) {
        return ConnectFailure::AuthenticationRefused;
    }
    // Checked only after authentication, so a refused login whose text also contains one of these
    // pieces still counts as refused.
    if (has("the database system is starting up") || has("the database system is shutting down") ||
        has("not yet accepting connections") || has("recovery")) {
        return ConnectFailure::Starting;
    }
    // The broadest group comes last; text matching none of the groups is Other.
    if (has("connection refused") || has("could not connect") || has("timeout expired") ||
        has("server closed the connection") || has("no route to host")) {
        return ConnectFailure::Unreachable;
    }
    return ConnectFailure::Other;
}

} // namespace vantlock::api
