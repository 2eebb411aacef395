/*
 * Opens web addresses and files in the desktop's default application, or records them to a log
 * file instead of opening them. Both kinds of request from DesktopOpener go through
 * launch_default_for_uri: an address is passed as it is, and a path is first turned into a file
 * URI. That function returns nothing on success or an error text for the user. make_opener picks
 * the recording opener whenever VANTLOCK_OPENER_LOG holds a non-empty value.
 */
#include "platform/opener.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gio/gio.h>
#include <gtk/gtk.h>

namespace vantlock {
namespace {

std::optional<std::string> launch_default_for_uri(const char *uri) {
    GdkDisplay *display = gdk_display_get_default();
    GAppLaunchContext *launch_context =
        display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
    GError *error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri, launch_context, &error);
    // The context is released whether or not the launch succeeded.
    if (launch_context != nullptr) {
        g_object_unref(launch_context);
    }
    if (launched != FALSE) {
        return std::nullopt;
    }
    // A failed launch may leave no GError, so a generic message stands in.
    std::string message = error != nullptr ? error->message : "the desktop could not open it";
    g_clear_error(&error);
    return message;
}

class DesktopOpener final : public Opener {
protected:
    std::optional<std::string> open_address_impl(std::string_view address) override {
        return launch_default_for_uri(std::string(address).c_str());
    }

    std::optional<std::string> open_path_impl(std::string_view path) override {
        GError *error = nullptr;
        // g_filename_to_uri accepts only absolute paths, so a relative path fails here with GLib's
        // own message.
        gchar *uri = g_filename_to_uri(std::string(path).c_str(), nullptr, &error);
        if (uri == nullptr) {
            std::string message = error->message;
            g_clear_error(&error);
            return message;
        }
        auto outcome = launch_default_for_uri(uri);
        g_free(uri);
        return outcome;
    }
};

// Records instead of launching: what a test needs to see, and nothing leaves the machine.
class RecordingOpener final : public Opener {
public:
    explicit RecordingOpener(std::string log_file) : m_log_file(std::move(log_file)) {}

protected:
    std::optional<std::string> open_address_impl(std::string_view address) override { return record(address); }
    std::optional<std::string> open_path_impl(std::string_view path) override { return record(path); }

private:
    [[nodiscard]] std::optional<std::string> record(std::string_view target) const {
        // The file is reopened in append mode for each request, so entries build up across
        // requests and runs.
        std::ofstream out(m_log_file, std::ios::app | std::ios::binary);
        if (out) {
            out << target << '\n';
            out.flush();
        }
        // This check comes after the write, so it catches both a failed open and a failed write.
        if (!out) {
            return "could not record the request in " + m_log_file + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }

    std::string m_log_file;
};

} // namespace

std::unique_ptr<Opener> make_opener() {
    const char *log_file = std::getenv("VANTLOCK_OPENER_LOG");
    // An empty value counts as unset and gives the real desktop opener.
    if (log_file != nullptr && *log_file != '\0') {
        return std::make_unique<RecordingOpener>(log_file);
    }
    return std::make_unique<DesktopOpener>();
}

} // namespace vantlock
