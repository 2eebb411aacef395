/*
 * Helpers that the backend tests share: temporary folders and files, an event sink that records
 * what services emit, crude field extraction from the JSON text of payloads, a table-backed
 * discovery environment and a loopback TCP listener on its own thread. RecordingSink's emit
 * appends under its mutex and wakes waiters, and wait_for, wait_for_phase and wait_for_log
 * re-check their predicate over the whole event list on each wake. The JSON helpers scan text
 * rather than parse it, so they match a key only when its colon follows the quoted key with no
 * space.
 */
#include "test_support.hpp"

#include "reserved_port.hpp"

#include <arpa/inet.h>
#include <array>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vantlock::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vantlock-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so pattern holds the created
    // folder's name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(m_path, ignored);
}

void write_file(const fs::path &file, std::string_view content) {
    // Missing parent folders are created, so a test can write deep paths under a fresh TempDir.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_script(const fs::path &file, std::string_view body) {
    write_file(file, "#!/bin/sh\n" + std::string(body) + "\n");
    // Equivalent to mode 0755, so the script can be executed directly by path.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

void RecordingSink::emit(std::string_view event, std::string payload_json) {
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back({std::string(event), std::move(payload_json), std::chrono::steady_clock::now()});
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    m_changed.notify_all();
}

std::vector<RecordedEvent> RecordingSink::events() const {
    const std::lock_guard lock(m_mutex);
    return m_events;
}

bool RecordingSink::wait_for(const std::function<bool(const std::vector<RecordedEvent> &)> &done,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The predicate is checked before the first wait, so a condition that already holds returns
    // true without blocking.
    return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
}

bool RecordingSink::wait_for_phase(std::string_view phase, std::chrono::milliseconds timeout) const {
    // json_field keeps a string's quotes, so the wanted phase is quoted too: "ready" becomes
    // "\"ready\"".
    const std::string wanted = "\"" + std::string(phase) + "\"";
    return wait_for(
        [&](const std::vector<RecordedEvent> &events) {
            for (const auto &event : events) {
                if (event.name == "backend://status" && json_field(event.payload, "phase") == wanted) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

bool RecordingSink::wait_for_log(std::string_view line, std::chrono::milliseconds timeout) const {
    return wait_for(
        [&](const std::vector<RecordedEvent> &events) {
            for (const auto &event : events) {
                if (event.name == "backend://log" && decode_log_payload(event.payload) == line) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

std::vector<std::string> RecordingSink::phases() const {
    std::vector<std::string> phases;
    for (const auto &event : events()) {
        if (event.name == "backend://status") {
            phases.push_back(json_text_field(event.payload, "phase"));
        }
    }
    return phases;
}

std::vector<std::string> RecordingSink::log_lines() const {
    std::vector<std::string> lines;
    for (const auto &event : events()) {
        if (event.name == "backend://log") {
            lines.push_back(decode_log_payload(event.payload));
        }
    }
    return lines;
}

std::string decode_log_payload(std::string_view payload) {
    // Tests only decode the escapes their own ASCII lines can contain.
    std::string line;
    // Starts at 1 and stops before the last byte to skip the JSON string's surrounding quotes; for
    // the payload "a\nb" written with quotes, the escape gives a newline and the result is three
    // characters.
    for (std::size_t i = 1; i + 1 < payload.size(); ++i) {
        // A backslash is decoded only when at least one byte follows it before the closing quote;
        // any escape other than n and t yields the escaped character itself.
        if (payload[i] == '\\' && i + 2 < payload.size()) {
            ++i;
            line += payload[i] == 'n' ? '\n' : payload[i] == 't' ? '\t' : payload[i];
        } else {
            line += payload[i];
        }
    }
    return line;
}

std::string json_field(std::string_view status_payload, std::string_view key) {
    // The marker includes the colon, so a key that merely appears inside a string value without a
    // following colon is not matched.
    const std::string marker = "\"" + std::string(key) + "\":";
    const auto at = status_payload.find(marker);
    if (at == std::string_view::npos) {
        return {};
    }
    auto rest = status_payload.substr(at + marker.size());
    if (rest.starts_with('"')) {
        std::size_t end = 1;
        while (end < rest.size() && rest[end] != '"') {
            // A backslash skips the byte after it, so an escaped quote does not end the value.
            end += rest[end] == '\\' ? 2 : 1;
        }
        // The slice keeps both quotes: for {"phase":"ready"} the result is "\"ready\"".
        return std::string(rest.substr(0, end + 1));
    }
    // For a non-string value the text runs to the next comma or closing brace, so {"pid":0} gives
    // "0"; with neither present it runs to the end.
    return std::string(rest.substr(0, rest.find_first_of(",}")));
}

std::string json_text_field(std::string_view status_payload, std::string_view key) {
    auto value = json_field(status_payload, key);
    // Quotes are stripped only from a value that starts with one and has at least two characters;
    // "null" or "0" come back unchanged.
    if (value.size() >= 2 && value.front() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::optional<std::string> MapEnvironment::variable(const std::string &name) const {
    // The gate runs on every lookup, so a test can block a start sequence at its first environment
    // read until it opens the gate.
    if (gate) {
        gate();
    }
    const auto found = variables.find(name);
    if (found == variables.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::uint16_t free_port() {
    return vantlock::testing::reserved_port();
}

LoopbackServer::LoopbackServer(std::string answer, std::uint16_t port) : m_answer(std::move(answer)) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel pick a free port; getsockname then reads back the one actually bound.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on a loopback port");
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last, after m_port is known and m_fd is listening.
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    m_stopping = true;
    ::shutdown(m_fd, SHUT_RDWR);
    // Joining before close keeps serve from touching a closed or reused descriptor.
    m_thread.join();
    ::close(m_fd);
}

std::vector<std::string> LoopbackServer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackServer::serve() {
    while (!m_stopping) {
        pollfd waiting{.fd = m_fd, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // With an empty answer the connection is accepted and closed at once, and nothing is
        // recorded.
        if (!m_answer.empty()) {
            // Read the request up to its blank line, then answer and close.
            std::string request;
            std::array<char, 512> buffer{};
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{.fd = client, .events = POLLIN, .revents = 0};
                // Each read waits at most 2 s, so a client that never sends its blank line cannot
                // hang the server thread forever.
                if (::poll(&readable, 1, 2000) <= 0) {
                    break;
                }
                const auto got = ::recv(client, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    break;
                }
                request.append(buffer.data(), static_cast<std::size_t>(got));
            }
            {
                const std::lock_guard lock(m_mutex);
                // The request is recorded whether the blank line arrived or the read stopped
                // early.
                m_requests.push_back(request);
            }
            ::send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is checked before the deadline, so it runs at least once even with a zero timeout, and
    // the loop returns true as soon as it holds.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace vantlock::testing
