#pragma once

#include "jobs/job_queue.hpp"

namespace vantlock::api {
struct Services;
}

namespace vantlock::api::foundry {

// One check of an object's watched source (kWatchScanJob). A folder: every matching file that is new, or
// whose size or modification time changed since it was last loaded, oldest first, is copied into the file
// store, passed through the row filter (the watch's own, else the object's saved one) and appended with
// each field taken from the file column of its name in any case; rows that fail are left out, and each
// append starts a refresh. A file that changes while it is copied waits for the next check. A database:
// the query runs again and its rows are appended the same way.
//
// Checks of one object run one at a time, so a file is never loaded twice by two checks at once. A failure
// (the folder is gone, the database refuses, a file lacks the key column) is written on the watch and fails
// the job with the same text; the watch stays for the next check, and files loaded before the failure stay
// loaded.
class WatchScan final : public JobKind {
public:
    explicit WatchScan(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;
    bool retryable() const override { return true; }

private:
    Services &m_services;
};

} // namespace vantlock::api::foundry
