#pragma once

#include "backend/result.hpp"

#include <cstdint>

namespace vantlock {

class BackendManager;

// Discovery, the database cluster and the API server launch, in that order, on the start thread. Ends at the
// first error with its text; ends quietly when the sequence has been superseded.
Outcome run_start_sequence(BackendManager &manager, std::uint64_t start_id);

} // namespace vantlock
