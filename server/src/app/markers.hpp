#pragma once

#include <string_view>

namespace vantlock::api {

// Marker lines on standard output, read by the shell: "[vantlock] " then the text. "migrating", "READY" and
// "ERROR <reason>" move its phase; any other text becomes its start-up message. Markers are written only
// during start-up, because the shell keeps reading them after "READY". Each is one line of valid UTF-8,
// and a closed or broken standard output never stops the server.
void marker(std::string_view text);
void marker_error(std::string_view reason); // "ERROR: <reason>", also logged

} // namespace vantlock::api
