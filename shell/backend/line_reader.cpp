/*
 * Hands out lines one call at a time and keeps bytes that do not yet end a line in m_pending
 * between reads; once m_ended is set, every later call returns nothing.
 */
#include "backend/line_reader.hpp"

#include "backend/utf8_text.hpp"

namespace vantlock {

std::optional<std::string> LineReader::next() {
    while (!m_ended) {
        // Complete lines already buffered are served before reading again, so one read can feed
        // several calls.
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!is_valid_utf8(line)) {
                m_ended = true;
                return std::nullopt;
            }
            return line;
        }
        const auto got = m_pipe.read(m_buffer.data(), m_buffer.size());
        if (got < 0) {
            m_ended = true;
            return std::nullopt;
        }
        if (got == 0) {
            m_ended = true;
            // A stream that ended right after a newline leaves nothing pending; the final
            // unterminated line keeps any trailing "\r".
            if (m_pending.empty() || !is_valid_utf8(m_pending)) {
                return std::nullopt;
            }
            return std::exchange(m_pending, {});
        }
        m_pending.append(m_buffer.data(), static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

} // namespace vantlock
