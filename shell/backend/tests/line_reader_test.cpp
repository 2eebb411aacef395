#include "backend/line_reader.hpp"

#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace vantlock {
namespace {

// Everything the reader yields for `bytes` written into a pipe and then closed.
std::vector<std::string> lines_of(const std::string &bytes) {
    std::array<int, 2> fds{};
    EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    std::thread writer([&bytes, fd = fds[1]] {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const auto written = ::write(fd, rest.data(), rest.size());
            if (written <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(fd);
    });
    platform::ReadPipe pipe(fds[0]);
    LineReader reader(pipe);
    std::vector<std::string> lines;
    while (auto line = reader.next()) {
        lines.push_back(*line);
    }
    pipe.close(); // a writer blocked on a full pipe must not hang the test
    writer.join();
    return lines;
}

TEST(LineReader, SplitsLines) {
    const std::string long_line(20000, 'x');
    // A two-byte character straddling the 8192-byte buffer boundary is still one valid character.
    const std::string straddling = std::string(8191, 'a') + "\xc3\xa9";
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"x\r\r\n", {"x\r"}},
        {"in\rside\n", {"in\rside"}},
        {"\n\n", {"", ""}},
        {"", {}},
        {long_line + "\nnext\n", {long_line, "next"}},
        {straddling + "\n", {straddling}},
    };
    for (const auto &[bytes, expected] : cases) {
        EXPECT_EQ(lines_of(bytes), expected) << "input of " << bytes.size() << " bytes";
    }
}

TEST(LineReader, InvalidUtf8EndsTheStreamForGood) {
    EXPECT_EQ(lines_of("good\nbad \xff\xfe line\nlater\n"), std::vector<std::string>{"good"});
    EXPECT_EQ(lines_of("good\ncut short \xe2\x82"), std::vector<std::string>{"good"});
}

} // namespace
} // namespace vantlock
