#pragma once

#include "platform/posix/child_process.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace vantlock {

class BackendManager;

enum class OutputStream { StdOut, StdErr };

// The body of an output reader thread for the server launched by start sequence `start_id`: every line goes
// to the output log and out as "backend://log"; lines of standard output may also be marker lines, until a
// newer start sequence has replaced this one. Ends with the stream, and closes the pipe.
void forward_output(const std::shared_ptr<BackendManager> &manager, platform::ReadPipe pipe,
                    const std::filesystem::path &output_log, OutputStream stream, std::uint64_t start_id);

} // namespace vantlock
