/*
 * Stores outgoing mail in a workspace's outbox table and writes a matching .eml copy under the
 * data folder. store_in_outbox() runs inside the caller's transaction and returns the new row's
 * id; write_outbox_copy() then uses that id as the file name, so the file and the row share a
 * number. The file holds the plain-text body only.
 */
#include "mail/outbox.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api {

namespace {

std::string joined(const std::vector<std::string> &addresses) {
    std::string text;
    for (const auto &address : addresses) {
        // Addresses are separated by ", " with no leading separator; an empty list gives empty
        // text, so a To header with no address is still written.
        text += text.empty() ? "" : ", ";
        text += one_line(address);
    }
    return text;
}

std::string rfc5322_now() {
    // gmtime_r is the POSIX thread-safe form, so concurrent writers do not share a static tm; the
    // zone is always written as +0000 because the time is UTC.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

} // namespace

long long store_in_outbox(pqxx::transaction_base &tx, const OutboxMail &mail) {
    // Each address list goes in as one JSON array text and is unpacked into a SQL array, so lists
    // of any length fit one parameter; empty optionals bind as NULL.
    return tx
        .exec_params1("INSERT INTO outbox_messages (subject, sender, recipients, cc, bcc, html, body, source, "
                      "account_name, user_id) "
                      "SELECT $1, $2, ARRAY(SELECT jsonb_array_elements_text($3::jsonb)), "
                      "       ARRAY(SELECT jsonb_array_elements_text($4::jsonb)), "
                      "       ARRAY(SELECT jsonb_array_elements_text($5::jsonb)), $6, $7, $8, $9, $10 "
                      "RETURNING id",
                      mail.subject, mail.from, nlohmann::json(mail.to).dump(), nlohmann::json(mail.cc).dump(),
                      nlohmann::json(mail.bcc).dump(), mail.html, mail.body, mail.source, mail.account_name,
                      mail.user_id)[0]
        .as<long long>();
}

std::filesystem::path outbox_folder(const std::filesystem::path &data_dir, std::string_view workspace) {
    return data_dir / "outbox" / std::string(workspace);
}

void write_outbox_copy(const std::filesystem::path &data_dir, std::string_view workspace, long long id,
                       const OutboxMail &mail) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto folder = outbox_folder(data_dir, workspace);
    // The error_code overloads report failure in `error` instead of throwing, which keeps the
    // promise that this function only logs.
    fs::create_directories(folder, error);
    // Both the shared outbox folder and the workspace's folder are narrowed to owner-only, and the
    // file below to owner read and write.
    fs::permissions(data_dir / "outbox", fs::perms::owner_all, error);
    fs::permissions(folder, fs::perms::owner_all, error);
    const auto file = folder / (std::to_string(id) + ".eml");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Set after the stream has created the file, since permissions on a file that does not
        // exist yet would fail.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);
        // Header values pass through one_line while the body is written as it is; Bcc and the HTML
        // form are not written to the copy.
        out << "From: " << one_line(mail.from) << "\r\n";
        out << "To: " << joined(mail.to) << "\r\n";
        if (!mail.cc.empty()) {
            out << "Cc: " << joined(mail.cc) << "\r\n";
        }
        out << "Subject: " << one_line(mail.subject) << "\r\n";
        out << "Date: " << rfc5322_now() << "\r\n";
        out << "X-Vantlock-Source: " << one_line(mail.source) << "\r\n";
        out << "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
        out << mail.body;
        // Checked once after all writes, so any failed write shows here as one warning.
        if (!out) {
            log_warn("could not write the outbox copy " + file.string());
        }
    }
}

} // namespace vantlock::api
