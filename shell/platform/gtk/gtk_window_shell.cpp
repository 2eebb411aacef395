/*
 * Implements the window shell on GTK and WebKitGTK. build_impl creates the GtkApplication, a web
 * context that serves the app scheme from the asset table, and a content manager carrying the two
 * message channels and injected scripts; run_impl then hands control to the GLib main loop.
 * Startup creates the window and view, installs SIGTERM and SIGINT handlers and runs the setup
 * hook; shutdown removes the handlers, stops event delivery and runs the exit hook. Page messages
 * reach the command and open hooks only while the view shows an app-origin page. Events from the
 * EventQueue are held while a load is uncommitted, then evaluated in the view as one script.
 */
#include "backend/diagnostic_log.hpp"
#include "lib/asset_request.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/event_queue.hpp"
#include "platform/gtk/event_script.hpp"
#include "platform/opener.hpp"
#include "platform/window_shell.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace vantlock::gtk {
namespace {

// "1.4.1" as numbers; missing or unreadable parts are 0.
std::array<guint64, 3> version_numbers(std::string_view text) {
    // "1.4.1" gives {1, 4, 1}. "2.0-beta" gives {2, 0, 0}, because parsing stops at '-'. "x" gives
    // {0, 0, 0}, because the first from_chars fails.
    std::array<guint64, 3> numbers{};
    for (auto &number : numbers) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc{}) {
            break;
        }
        // Drops the digits just parsed, so the next test looks at the separator.
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty() || text.front() != '.') {
            break;
        }
        text.remove_prefix(1);
    }
    return numbers;
}

// Owned GLib string from a call that returns one (NULL allowed).
std::string take_string(gchar *text) {
    // Takes ownership: the text is copied and then freed with g_free, so callers pass only strings
    // they own; NULL gives "".
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// Signal handlers, the scheme handler and the delivery function all hold this pointer, so the
// shell can be neither copied nor moved.
class GtkWindowShell final : public WindowShell {
public:
    // The queue exists from construction, so events_impl can hand it out before build_impl runs.
    explicit GtkWindowShell(const ShellOptions &options)
        : m_options(options), m_events(std::make_shared<EventQueue>()) {}

    GtkWindowShell(const GtkWindowShell &) = delete;
    GtkWindowShell &operator=(const GtkWindowShell &) = delete;
    GtkWindowShell(GtkWindowShell &&) = delete;
    GtkWindowShell &operator=(GtkWindowShell &&) = delete;

    // Delivery is cleared first because a drain already scheduled keeps the queue alive; that
    // drain then drops its batch instead of calling into this shell.
    ~GtkWindowShell() override {
        m_events->set_delivery(nullptr);
        if (m_content != nullptr) {
            g_object_unref(m_content);
        }
        if (m_web_context != nullptr) {
            g_object_unref(m_web_context);
        }
        if (m_app != nullptr) {
            g_object_unref(m_app);
        }
    }

protected:
    std::optional<std::string> build_impl(const AppContext &context, ShellHooks hooks) override;
    int run_impl() override;
    std::shared_ptr<EventPort> events_impl() override { return m_events; }

private:
    void prepare_web_context();
    void prepare_content_manager();
    void create_main_window();
    void deliver(std::vector<BridgeEvent> batch);
    [[nodiscard]] bool page_is_ours() const;
    void close_main_window();
    void open_outside(const char *uri) const;

    // GLib signal handlers; `self` is the shell.
    static void on_startup(GApplication *application, gpointer self);
    static void on_activate(GApplication *application, gpointer self);
    static void on_shutdown(GApplication *application, gpointer self);
    static gboolean on_unix_signal(gpointer self);
    static void on_scheme_request(WebKitURISchemeRequest *request, gpointer self);
    static gboolean on_command_message(WebKitUserContentManager *manager, JSCValue *message,
                                       WebKitScriptMessageReply *reply, gpointer self);
    static gboolean on_open_message(WebKitUserContentManager *manager, JSCValue *message,
                                    WebKitScriptMessageReply *reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView *view, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget *on_create(WebKitWebView *view, WebKitNavigationAction *action, gpointer self);
    static void on_view_close(WebKitWebView *view, gpointer self);
    static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer self);
    static void on_window_destroy(GtkWidget *window, gpointer self);
    static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer self);
    static WebKitWebView *on_automation_create_web_view(WebKitAutomationSession *session, gpointer self);

    ShellOptions m_options;
    // A copy of the context, kept for the callbacks: the window configuration, the serve_asset
    // function and the name and version given to automation.
    AppContext m_context;
    ShellHooks m_hooks;
    std::shared_ptr<EventQueue> m_events;

    GtkApplication *m_app = nullptr;
    WebKitWebContext *m_web_context = nullptr;
    WebKitUserContentManager *m_content = nullptr;
    GtkWidget *m_window = nullptr;
    WebKitWebView *m_view = nullptr;
    // Source ids of the SIGTERM and SIGINT handlers; 0 once removed in on_shutdown.
    std::array<guint, 2> m_signal_sources{};

    // Events wait here while a page is loading, so they reach the document that has the bridge.
    bool m_page_committed = false;
    // The first-load diagnostic line is written once per shell, not once per page load.
    bool m_first_load_reported = false;
    // Events held while no page is committed, in arrival order.
    std::vector<BridgeEvent> m_held;
};

// Returns the failure text, or nothing on success. A missing display gives "cannot open display"
// followed by DISPLAY when it is set. The web context and content manager are prepared before the
// signals are connected, because startup builds the view from them.
std::optional<std::string> GtkWindowShell::build_impl(const AppContext &context, ShellHooks hooks) {
    m_context = context;
    m_hooks = std::move(hooks);
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        const char *display = std::getenv("DISPLAY");
        return std::string("cannot open display") + (display != nullptr ? std::string(" ") + display : "");
    }
    // NON_UNIQUE: each launch runs its own instance instead of handing over to one already
    // running.
    m_app = gtk_application_new(m_context.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    if (m_app == nullptr) {
        return "invalid application identifier " + m_context.identifier;
    }
    g_set_application_name(m_context.product_name.c_str());
    prepare_web_context();
    prepare_content_manager();

    g_signal_connect(m_app, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(m_app, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(m_app, "shutdown", G_CALLBACK(on_shutdown), this);
    m_events->set_delivery([this](std::vector<BridgeEvent> batch) { deliver(std::move(batch)); });
    return std::nullopt;
}

int GtkWindowShell::run_impl() {
    // Blocks until the application quits, with startup, activate and shutdown firing inside it; no
    // command-line arguments are passed on.
    return g_application_run(G_APPLICATION(m_app), 0, nullptr);
}

// Website data and cache go under the user data and cache directories in <identifier>/webview, for
// example ~/.local/share/<identifier>/webview by default. The web context takes its own reference
// to the data manager, which is why the local one is released.
void GtkWindowShell::prepare_web_context() {
    // Local storage holds the front-end's session: it lives in a folder named by the application, not by
    // whatever the executable happens to be called.
    gchar *data_dir = g_build_filename(g_get_user_data_dir(), m_context.identifier.c_str(), "webview", nullptr);
    gchar *cache_dir = g_build_filename(g_get_user_cache_dir(), m_context.identifier.c_str(), "webview", nullptr);
    WebKitWebsiteDataManager *website_data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    m_web_context = webkit_web_context_new_with_website_data_manager(website_data);
    g_object_unref(website_data);
    const std::string scheme(app_scheme);
    // The handler gets this shell as its data with no destroy notify; the context itself is
    // released in the destructor.
    webkit_web_context_register_uri_scheme(m_web_context, scheme.c_str(), on_scheme_request, this, nullptr);
    // Secure: the page is a secure context and CSP 'self' matches it. CORS-enabled: fetch works on it.
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(m_web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    // Remote automation is allowed only when the shell was started with the automation option.
    if (m_options.automation) {
        webkit_web_context_set_automation_allowed(m_web_context, TRUE);
        g_signal_connect(m_web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
}

void GtkWindowShell::prepare_content_manager() {
    m_content = webkit_user_content_manager_new();
    const std::string command_name(command_channel);
    const std::string open_name(open_channel);
    // Registered with reply, so each postMessage in the page returns a Promise settled by the
    // handler's reply. The signal detail after "::" ties each handler to one channel.
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, command_name.c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, open_name.c_str(), nullptr);
    g_signal_connect(m_content, ("script-message-with-reply-received::" + command_name).c_str(),
                     G_CALLBACK(on_command_message), this);
    g_signal_connect(m_content, ("script-message-with-reply-received::" + open_name).c_str(),
                     G_CALLBACK(on_open_message), this);

    // Only the application's own pages get the bridge and the link interception.
    const std::string pattern = std::string(app_origin) + "/*";
    const std::array<const gchar *, 2> allow_list{pattern.c_str(), nullptr};
    const std::string bridge(bridge_script());
    // The bridge goes into the top frame only, while the link script below goes into every frame;
    // both load only on URLs matching the allow list.
    WebKitUserScript *bridge_user_script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(m_content, bridge_user_script);
    webkit_user_script_unref(bridge_user_script);

    const std::string links(link_interception_script());
    WebKitUserScript *link_user_script =
        webkit_user_script_new(links.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(m_content, link_user_script);
    webkit_user_script_unref(link_user_script);
}

// The view is made with the shell's web context and content manager, so the app scheme, both
// channels and both scripts apply to it. is-controlled-by-automation follows the option. The start
// page begins loading before the window is shown.
void GtkWindowShell::create_main_window() {
    const WindowConfig &config = m_context.main_window;
    m_window = gtk_application_window_new(m_app);
    gtk_widget_set_name(m_window, config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(m_window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroy), this);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager",
                                          m_content, "is-controlled-by-automation", m_options.automation ? TRUE : FALSE,
                                          nullptr));
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    webkit_web_view_load_uri(m_view, config.start_url.c_str());
    gtk_widget_show_all(m_window);
}

// The window is created before the setup hook, which relies on it existing; the signal source ids
// are kept so on_shutdown can remove them.
void GtkWindowShell::on_startup(GApplication * /*application*/, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    shell->create_main_window();
    // A terminated program must still stop its services: the signals close the window the normal way.
    shell->m_signal_sources = {g_unix_signal_add(SIGTERM, on_unix_signal, shell),
                               g_unix_signal_add(SIGINT, on_unix_signal, shell)};
    if (shell->m_hooks.setup) {
        shell->m_hooks.setup();
    }
}

// activate follows startup inside g_application_run and only raises the window created there.
void GtkWindowShell::on_activate(GApplication * /*application*/, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    if (shell->m_window != nullptr) {
        gtk_window_present(GTK_WINDOW(shell->m_window));
    }
}

void GtkWindowShell::on_shutdown(GApplication * /*application*/, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    // Removing the signal sources means a signal arriving after the loop has ended no longer
    // reaches the shell.
    for (guint &source : shell->m_signal_sources) {
        if (source != 0) {
            g_source_remove(source);
            source = 0;
        }
    }
    // Delivery stops before the exit hook, so events posted while the services shut down are
    // dropped rather than evaluated in the page.
    shell->m_events->set_delivery(nullptr);
    if (shell->m_hooks.exit) {
        shell->m_hooks.exit();
    }
}

gboolean GtkWindowShell::on_unix_signal(gpointer self) {
    static_cast<GtkWindowShell *>(self)->close_main_window();
    // G_SOURCE_CONTINUE keeps the handler installed, so a second signal calls close again; with
    // the window already gone, that quits the application directly.
    return G_SOURCE_CONTINUE;
}

// Destroying the window runs on_window_destroy and, as it is the application's only window, lets
// GtkApplication end the loop.
void GtkWindowShell::close_main_window() {
    if (m_window != nullptr) {
        gtk_widget_destroy(m_window);
    } else if (m_app != nullptr) {
        g_application_quit(G_APPLICATION(m_app));
    }
}

void GtkWindowShell::on_window_destroy(GtkWidget * /*window*/, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    // The view goes with its window, so both pointers are cleared. From then on, deliver,
    // page_is_ours and the automation view all see no view, and held events are dropped.
    shell->m_window = nullptr;
    shell->m_view = nullptr;
    shell->m_held.clear();
}

void GtkWindowShell::on_view_close(WebKitWebView * /*view*/, gpointer self) {
    static_cast<GtkWindowShell *>(self)->close_main_window();
}

void GtkWindowShell::on_scheme_request(WebKitURISchemeRequest *request, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    // Addresses outside the origin or with bad escapes get a plain-text 404 without asking the
    // asset table.
    const auto path = asset_path_for(webkit_uri_scheme_request_get_uri(request));
    assets::AssetResponse answer =
        path ? shell->m_context.serve_asset(*path)
             : assets::AssetResponse{404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found"};

    const auto size = static_cast<gint64>(answer.body.size());
    // g_bytes_new copies the body, so the response does not depend on answer; the stream and the
    // response each keep their own reference, hence the unrefs.
    GBytes *bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    // Setting headers drops the MIME type WebKit would otherwise use; Content-Type is among them.
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto &[name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

bool GtkWindowShell::page_is_ours() const {
    if (m_view == nullptr) {
        return false;
    }
    const char *uri = webkit_web_view_get_uri(m_view);
    return uri != nullptr && asset_path_for(uri).has_value();
}

gboolean GtkWindowShell::on_command_message(WebKitUserContentManager * /*manager*/, JSCValue *message,
                                            WebKitScriptMessageReply *reply, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    // The channel exists in every page the view shows; only the application's own page may use it.
    if (!shell->page_is_ours()) {
        webkit_script_message_reply_return_error_message(reply, "the bridge is not available on this page");
        return TRUE;
    }
    std::string command;
    std::string args_json = "null";
    // A non-object message leaves the command empty and is refused. Missing or undefined args stay
    // "null", and any other value becomes its compact JSON text.
    if (jsc_value_is_object(message) != FALSE) {
        JSCValue *name = jsc_value_object_get_property(message, "command");
        if (jsc_value_is_string(name) != FALSE) {
            command = take_string(jsc_value_to_string(name));
        }
        // jsc_value_object_get_property returns a new reference, released here for both
        // properties.
        g_object_unref(name);
        JSCValue *args = jsc_value_object_get_property(message, "args");
        if (jsc_value_is_undefined(args) == FALSE) {
            args_json = take_string(jsc_value_to_json(args, 0));
        }
        g_object_unref(args);
    }
    // This also catches a command given as an empty string.
    if (command.empty()) {
        webkit_script_message_reply_return_error_message(reply, "a bridge call needs a command name");
        return TRUE;
    }
    const CommandReply outcome = shell->m_hooks.command(command, args_json);
    if (!outcome.ok) {
        // A failed command rejects the page's Promise with exactly the command's failure text.
        webkit_script_message_reply_return_error_message(reply, outcome.text.c_str());
        return TRUE;
    }
    // Sent as JSON text for the bridge to parse: a value made here loses its object key order on the way
    // to the page.
    JSCValue *value = jsc_value_new_string(jsc_value_get_context(message), outcome.text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

gboolean GtkWindowShell::on_open_message(WebKitUserContentManager * /*manager*/, JSCValue *message,
                                         WebKitScriptMessageReply *reply, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    // Only string messages from an app-origin page are opened; the link script sends the resolved
    // href.
    if (!shell->page_is_ours() || jsc_value_is_string(message) == FALSE) {
        webkit_script_message_reply_return_error_message(reply, "nothing to open");
        return TRUE;
    }
    const std::string address = take_string(jsc_value_to_string(message));
    if (auto error = shell->m_hooks.open_external(address)) {
        webkit_script_message_reply_return_error_message(reply, error->c_str());
        return TRUE;
    }
    JSCValue *nothing = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
    return TRUE;
}

gboolean GtkWindowShell::on_decide_policy(WebKitWebView * /*view*/, WebKitPolicyDecision *decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
    // Navigation and response decisions return FALSE, which leaves them to WebKit's default
    // handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    // The window never opens a second one. New-window links the injected script did not catch (links in
    // frames, pages without the script) end here: web and mail addresses go to the system's handler.
    auto *shell = static_cast<GtkWindowShell *>(self);
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The decision is ignored before opening, so the view never navigates or opens a window for
    // it, whatever the opener reports.
    webkit_policy_decision_ignore(decision);
    shell->open_outside(uri);
    return TRUE;
}

GtkWidget *GtkWindowShell::on_create(WebKitWebView * /*view*/, WebKitNavigationAction *action, gpointer self) {
    // window.open() comes here without a policy decision first. No second window: a web or mail address
    // goes to the system's handler, anything else is dropped.
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static_cast<GtkWindowShell *>(self)->open_outside(uri);
    // Returning NULL tells WebKit no new view was made.
    return nullptr;
}

void GtkWindowShell::open_outside(const char *uri) const {
    // Only addresses that is_external_address accepts are opened; a failure is printed to stderr
    // as "could not open <uri>: <error>".
    if (uri == nullptr || !is_external_address(uri)) {
        return;
    }
    if (auto error = m_hooks.open_external(uri)) {
        (void)std::fprintf(stderr, "could not open %s: %s\n", uri, error->c_str());
    }
}

void GtkWindowShell::on_load_changed(WebKitWebView * /*view*/, WebKitLoadEvent event, gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    // A new load marks the page uncommitted, so events wait for the new document; redirect events
    // leave the state as it is.
    if (event == WEBKIT_LOAD_STARTED) {
        shell->m_page_committed = false;
    } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
        if (event == WEBKIT_LOAD_FINISHED && !shell->m_first_load_reported) {
            shell->m_first_load_reported = true;
            diagnostic::write(diagnostic::Level::Info, "[shell] first page loaded");
        }
        // Finished also covers a load that failed before committing: holding events for a document that
        // never comes would only pile them up.
        shell->m_page_committed = true;
        // Held events go out in arrival order through deliver, which now evaluates them because
        // the page counts as committed.
        if (!shell->m_held.empty()) {
            std::vector<BridgeEvent> held;
            held.swap(shell->m_held);
            shell->deliver(std::move(held));
        }
    }
}

// Events are dropped when there is no view and held while the page is uncommitted. They are
// appended to the held list, so their order is kept.
void GtkWindowShell::deliver(std::vector<BridgeEvent> batch) {
    if (m_view == nullptr) {
        return;
    }
    if (!m_page_committed) {
        std::move(batch.begin(), batch.end(), std::back_inserter(m_held));
        return;
    }
    const std::string script = event_batch_script(batch);
    // No cancellable or callback is given, so the script's result and any error are ignored.
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkWindowShell::on_automation_started(WebKitWebContext * /*context*/, WebKitAutomationSession *session,
                                           gpointer self) {
    auto *shell = static_cast<GtkWindowShell *>(self);
    // The automation session reports the product name and three version numbers; version "1.4.1"
    // gives 1, 4, 1.
    WebKitApplicationInfo *info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->m_context.product_name.c_str());
    const auto [major, minor, micro] = version_numbers(shell->m_context.version);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

// After the window is destroyed this returns NULL.
WebKitWebView *GtkWindowShell::on_automation_create_web_view(WebKitAutomationSession * /*session*/, gpointer self) {
    // The driver gets the one main view; the program never opens another.
    return static_cast<GtkWindowShell *>(self)->m_view;
}

} // namespace
} // namespace vantlock::gtk

namespace vantlock {

// Builds the GTK shell; nothing touches GTK until build_impl runs.
std::unique_ptr<WindowShell> make_window_shell(const ShellOptions &options) {
    return std::make_unique<gtk::GtkWindowShell>(options);
}

} // namespace vantlock
