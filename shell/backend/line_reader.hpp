#pragma once

#include "platform/posix/child_process.hpp"

#include <array>
#include <optional>
#include <string>

namespace vantlock {

// Reads a pipe one line at a time through an 8192-byte buffer. A line ends at "\n"; a "\r" just before it
// is dropped; a last line without "\n" still counts at the end of the stream.
class LineReader {
public:
    explicit LineReader(platform::ReadPipe &pipe) : m_pipe(pipe) {}

    // The next line; nothing at the end of the stream, at a read error, or when the line is not valid
    // UTF-8 (which ends the stream for good).
    std::optional<std::string> next();

private:
    platform::ReadPipe &m_pipe;
    std::array<char, 8192> m_buffer{};
    std::string m_pending;
    bool m_ended = false;
};

} // namespace vantlock
