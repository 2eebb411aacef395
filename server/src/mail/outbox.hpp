#pragma once

#include <filesystem>
#include <optional>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {

// One message for the workspace's local outbox, where every mail lands while no mail server or mailbox is
// connected.
struct OutboxMail {
    std::string subject;
    std::string from;
    std::vector<std::string> to;
    std::vector<std::string> cc{};
    std::vector<std::string> bcc{};
    std::string body;                   // plain text
    std::optional<std::string> html{};  // when there is an HTML form
    std::string source = "system";      // "send", "schedule", "campaign", "test", "system", "draft"
    std::optional<long long> user_id{}; // the sender, when a user sent it; system mail has none
    std::optional<std::string> account_name{};
};

// The sender of mail the system writes itself.
inline constexpr std::string_view kSystemSender = "Vantlock <no-reply@vantlock.local>";

// Stores the message in the workspace database and returns its id.
long long store_in_outbox(pqxx::transaction_base &tx, const OutboxMail &mail);

// The folder of a workspace's outbox copies inside the data folder.
std::filesystem::path outbox_folder(const std::filesystem::path &data_dir, std::string_view workspace);

// Writes the message as an .eml file into the workspace's outbox folder (owner-only, like the rest of the
// data folder's secrets: reset codes and temporary passwords travel in these). Call it once the message's
// transaction committed. Failure is logged, never thrown: the database copy is the one that counts.
void write_outbox_copy(const std::filesystem::path &data_dir, std::string_view workspace, long long id,
                       const OutboxMail &mail);

} // namespace vantlock::api
