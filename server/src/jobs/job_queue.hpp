#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantlock::api {

class PoolSet;

// A failure whose text is meant for the person waiting on the job; other exceptions are reported with a
// generic text and logged in full.
class JobFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a running job sees: its payload, and the means to report progress and its result.
class JobContext {
public:
    JobContext(PoolSet &pools, std::string control_database, std::string id, const nlohmann::json &payload,
               const std::atomic<bool> &stopping);

    const std::string &id() const { return m_id; }
    const nlohmann::json &payload() const { return m_payload; }
    // Appends a step message that pollers see at once.
    void step(std::string_view message);
    // Kept at once, so a job that fails or is cut short still shows how far it got (a refresh's `stage`).
    void set_result(const nlohmann::json &result);
    // How far the job is, for the Job page: a share from 0 to 100 and a sentence.
    void progress(double percent, std::string_view message);
    const nlohmann::json *result() const { return m_result.get(); }
    bool stopping() const { return m_stopping; }

private:
    PoolSet &m_pools;
    std::string m_control_database;
    std::string m_id;
    const nlohmann::json &m_payload;
    const std::atomic<bool> &m_stopping;
    std::shared_ptr<nlohmann::json> m_result;
};

// A job that was running when the server last stopped; its kind decides how it ends.
class JobRecovery {
public:
    JobRecovery(std::string id, const nlohmann::json &payload) : m_id(std::move(id)), m_payload(payload) {}
    const std::string &id() const { return m_id; }
    const nlohmann::json &payload() const { return m_payload; }
    void mark_done(const nlohmann::json &result);
    void mark_failed(std::string error);

    bool done() const { return m_result != nullptr; }
    const nlohmann::json *result() const { return m_result.get(); }
    const std::string &error() const { return m_error; }

private:
    std::string m_id;
    const nlohmann::json &m_payload;
    std::shared_ptr<nlohmann::json> m_result;
    std::string m_error = "The server stopped while this job was running.";
};

// A job as its own module reads it back: `status` as stored ("queued", "running", "done" or "error"), the
// result as JSON text (empty until done) and the error.
struct JobState {
    std::string status;
    std::string result;
    std::string error;
};

class JobKind {
public:
    JobKind() = default;
    JobKind(const JobKind &) = delete;
    JobKind &operator=(const JobKind &) = delete;
    JobKind(JobKind &&) = delete;
    JobKind &operator=(JobKind &&) = delete;
    virtual ~JobKind() = default;

    // Throws to fail; JobFailure's text becomes the job's error.
    virtual void run(JobContext &job) = 0;
    // Undoes what a failed run left behind.
    virtual void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) = 0;
    // A job of this kind found running at start; it fails by default.
    virtual void recover(JobRecovery &recovery) = 0;
    // Once after every interrupted job of this kind has been recovered.
    virtual void after_recovery() {}
    // A job of this kind can run again on the same input (its payload is kept, so it must hold no secret).
    virtual bool retryable() const { return false; }
};

// How the Job page names a job: what it does and what it works on (with the object's id, so an object's
// latest jobs can be found).
struct JobLabel {
    std::string label;
    std::string object;
    std::string object_id;
};

// Work that outlives a request: rows of the control database's `jobs` table, run by worker threads of this
// process (a restart of the server therefore never leaves a worker behind). A job found running at start
// was interrupted: its kind recovers it before any worker starts.
class JobQueue {
public:
    JobQueue(PoolSet &pools, std::string control_database, int workers);
    ~JobQueue();
    JobQueue(const JobQueue &) = delete;
    JobQueue &operator=(const JobQueue &) = delete;
    JobQueue(JobQueue &&) = delete;
    JobQueue &operator=(JobQueue &&) = delete;

    void register_kind(std::string name, std::unique_ptr<JobKind> kind);
    // Stores a queued job and wakes a worker; returns its id.
    std::string enqueue(std::string_view kind, const std::optional<std::string> &workspace,
                        const nlohmann::json &payload, const JobLabel &label = {});
    // Work a request does itself, recorded as a running job so it shows on the Job page and a crash leaves it
    // failed (and, for a retryable kind, ready to run again in a worker). The caller ends it.
    std::string begin_inline(std::string_view kind, const std::string &workspace, const nlohmann::json &payload,
                             const JobLabel &label);
    void finish_inline(const std::string &id, const nlohmann::json &result);
    void fail_inline(const std::string &id, const std::string &error);
    // A new queued job with the kind, input and names of an ended one, the payload merged with `overrides`;
    // nullopt when there is no such job in the workspace or it cannot run again.
    std::optional<std::string> run_again(std::string_view id, std::string_view workspace,
                                         const nlohmann::json &overrides = nullptr);
    // The job as the local API shows it (`job_id`, `status`, `steps`, `result`, `error`) as JSON text;
    // queued reads as "running". nullopt for an unknown id or a job of another kind.
    std::optional<std::string> describe(std::string_view id, std::string_view kind);
    // A job of `kind` queued for `workspace`; nullopt for an unknown id, or a job of another kind or workspace.
    std::optional<JobState> state(std::string_view id, std::string_view kind, std::string_view workspace);
    // Queued and running jobs of a workspace.
    std::int64_t active_jobs(std::string_view workspace);

    void recover_interrupted();
    // Forgets jobs that ended longer than `age` ago; returns how many.
    std::int64_t prune_finished(std::chrono::hours age);
    void start();
    void stop();

private:
    struct Claimed;
    void work();
    std::optional<Claimed> claim();
    void run(Claimed &job);
    bool kind_retryable(std::string_view kind) const;
    void end(const std::string &id, std::string_view kind, const std::optional<std::string> &result,
             const std::optional<std::string> &error);

    PoolSet &m_pools;
    std::string m_control_database;
    int m_worker_count;
    std::map<std::string, std::unique_ptr<JobKind>, std::less<>> m_kinds;
    std::vector<std::thread> m_workers;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_enqueued = 0;
};

} // namespace vantlock::api
