#include "backend/output_forwarder.hpp"

#include "backend/backend_manager.hpp"
#include "backend/line_reader.hpp"
#include "backend/marker_line.hpp"
#include "platform/posix/file_io.hpp"

namespace vantlock {

namespace {

void apply_marker(BackendManager &manager, Marker marker) {
    switch (marker.kind) {
    case MarkerKind::None:
        return;
    case MarkerKind::Ready:
        manager.mark_ready();
        return;
    case MarkerKind::Migrating:
        manager.set_phase(ServicePhase::Migrating, "Applying database migrations");
        return;
    case MarkerKind::Error:
        manager.fail(std::move(marker.text));
        return;
    case MarkerKind::Progress:
        manager.set_phase(ServicePhase::StartingApi, std::move(marker.text));
        return;
    }
}

} // namespace

void forward_output(const std::shared_ptr<BackendManager> &manager, platform::ReadPipe pipe,
                    const std::filesystem::path &output_log, OutputStream stream, std::uint64_t start_id) {
    LineReader reader(pipe);
    while (auto line = reader.next()) {
        // One append per line, so the two readers' lines never mix inside a line. A failed write is
        // ignored: the line is still forwarded.
        platform::append_whole(output_log, *line + "\n");
        manager->emit_log_line(*line);
        // A server being replaced by a restart may still have lines in its pipe; they no longer speak for
        // the services.
        if (stream == OutputStream::StdOut && manager->manager_registered() && !manager->superseded(start_id)) {
            apply_marker(*manager, read_marker(*line));
        }
    }
    pipe.close();
}

} // namespace vantlock
