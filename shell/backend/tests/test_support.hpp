#pragma once

#include "backend/backend_status.hpp"
#include "backend/discovery.hpp"
#include "backend/event_sink.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantlock {

// GoogleTest prints phases by name in failure messages.
inline void PrintTo(ServicePhase phase, std::ostream *out) {
    *out << phase_text(phase);
}

} // namespace vantlock

namespace vantlock::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    TempDir(TempDir &&) = delete;
    TempDir &operator=(TempDir &&) = delete;
    ~TempDir();
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path &child) const { return m_path / child; }

private:
    std::filesystem::path m_path;
};

void write_file(const std::filesystem::path &file, std::string_view content);
std::string read_file(const std::filesystem::path &file);
// A shell script file with the executable bit set.
void write_script(const std::filesystem::path &file, std::string_view body);

struct RecordedEvent {
    std::string name;
    std::string payload;
    std::chrono::steady_clock::time_point at;
};

// Records every event; tests wait on it for what the services report.
class RecordingSink final : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override;
    bool manager_registered() const override { return m_registered; }
    void set_registered(bool registered) { m_registered = registered; }

    std::vector<RecordedEvent> events() const;
    // Waits until `done` holds for the events so far; false on time-out. `done` runs under the sink's lock:
    // it must look only at its argument.
    bool wait_for(const std::function<bool(const std::vector<RecordedEvent> &)> &done,
                  std::chrono::milliseconds timeout) const;
    // Waits for a status event whose phase is `phase`.
    bool wait_for_phase(std::string_view phase, std::chrono::milliseconds timeout) const;
    // Waits for a log event with exactly `line`.
    bool wait_for_log(std::string_view line, std::chrono::milliseconds timeout) const;
    std::vector<std::string> phases() const;    // of the status events, in order
    std::vector<std::string> log_lines() const; // decoded payloads of the log events (ASCII lines only)

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    std::atomic<bool> m_registered{true};
};

// The text of a "backend://log" payload (a JSON string of ASCII text).
std::string decode_log_payload(std::string_view payload);

// The value of a top-level key of a status payload, as it stands in the JSON text ("\"idle\"", "0", "null").
std::string json_field(std::string_view status_payload, std::string_view key);
// The same for a string key, without its quotes; only for ASCII values without escapes.
std::string json_text_field(std::string_view status_payload, std::string_view key);

// Discovery's view of the machine as a table.
class MapEnvironment final : public DiscoveryEnvironment {
public:
    std::map<std::string, std::string> variables;
    Result<std::filesystem::path> data_folder = Failure{"no per-user data folder in this test"};
    std::optional<std::filesystem::path> resources;
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> current;
    // When set, variable() waits until the gate opens (tests hold a start sequence at discovery).
    std::function<void()> gate;

    std::optional<std::string> variable(const std::string &name) const override;
    Result<std::filesystem::path> app_data_folder() const override { return data_folder; }
    std::optional<std::filesystem::path> resource_folder() const override { return resources; }
    std::optional<std::filesystem::path> executable_path() const override { return executable; }
    std::optional<std::filesystem::path> current_folder() const override { return current; }
};

// A port for a program under test, claimed for this process (see reserved_port.hpp).
std::uint16_t free_port();

// A loopback listener that answers each connection with `answer` after reading the request, then closes.
// With an empty answer it only accepts (a port that "something else" serves).
class LoopbackServer {
public:
    explicit LoopbackServer(std::string answer = {}, std::uint16_t port = 0);
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    LoopbackServer(LoopbackServer &&) = delete;
    LoopbackServer &operator=(LoopbackServer &&) = delete;
    ~LoopbackServer();
    std::uint16_t port() const { return m_port; }
    // The bytes of the requests received so far, one entry per connection that sent something.
    std::vector<std::string> requests() const;

private:
    void serve();

    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::string m_answer;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds timeout);

} // namespace vantlock::testing
