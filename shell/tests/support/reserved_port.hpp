#pragma once

#include <cstdint>

namespace vantlock::testing {

// A loopback port that no other test on this machine is handed while this process lives. A port picked by
// binding to port 0 comes from the kernel's ephemeral range and is given back at once: another test picking
// the same way, or any outgoing connection on the machine, can take it before the program under test binds
// it, and the program then finds "its" port busy. These ports lie below the ephemeral range and are claimed
// with a lock file shared by every test harness of the repository (C++, Python and the browser tests).
std::uint16_t reserved_port();

} // namespace vantlock::testing
