/*
 * Runs the setup program's single GTK window, whose WebKit view shows packed pages and talks back
 * over the same scheme. Requests arrive in `serve`, which sends window operations to `serve_op`,
 * commands to the `SetupPage`, and the rest to the packed files. Answers and events may come from
 * other threads, so they pass through `on_main` before touching WebKit. One static `Host` ties the
 * callbacks together. `run_setup_window` fills it before the main loop starts, and `make_window`
 * builds the view on the first activation.
 */
#include "setup_gtk/setup_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "pages/page_scheme.h"
#include "pages/pages.h"

namespace quirel::platform {

namespace {

using nlohmann::json;

constexpr std::string_view kScheme = kPageScheme;
constexpr std::string_view kOrigin = kPageOrigin;

// The destroy handler sets `gone` and clears `window` under `m`. Event delivery and the delayed
// show test them under the same lock, because either may reach the main loop after the window has
// closed. `view` is not cleared, so `gone` is what tells that it can no longer be used.
struct Host {
  SetupWindowOptions options;
  SetupPage* page = nullptr;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::string data_folder;
  guint32 last_press = 0;
  std::mutex m;
  bool gone = false;
};

// Work from another thread, run on the main loop.
void on_main(std::function<void()> work) {
  // The work is boxed on the heap because it must outlive this call; GLib's destroy callback
  // deletes it after the run. Called on the thread that owns the main context, it runs at once
  // instead of being queued.
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void respond_json(WebKitURISchemeRequest* request, int status, const json& value, const std::string& policy) {
  // The replace handler turns invalid UTF-8 into a replacement character, where the default would
  // throw.
  respond(request, status, "application/json", value.dump(-1, ' ', false, json::error_handler_t::replace), policy);
}

// The launcher entry's progress on the session bus; nobody listening is fine.
void taskbar(Host& h, const std::string& state, double percent) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(h.app));
  if (!bus) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  bool visible = state != "none";
  g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(visible));
  // The signal wants a fraction, so 45 percent goes out as 0.45. State "none" hides the bar and
  // sends 0.
  g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(visible ? percent / 100.0 : 0.0));
  g_variant_builder_add(&props, "{sv}", "urgent", g_variant_new_boolean(state == "error"));
  std::string uri = "application://" + h.options.app_id + ".desktop";
  g_dbus_connection_emit_signal(bus, nullptr, "/", "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), &props), nullptr);
}

void serve_op(Host& h, WebKitURISchemeRequest* request, const std::string& op, const json& args) {
  const std::string& policy = h.options.content_security_policy;
  if (op == "close") {
    // This goes through the "delete-event" handler, so `may_close` can still refuse. The request
    // is answered 200 either way.
    gtk_window_close(h.window);
  } else if (op == "minimise") {
    gtk_window_iconify(h.window);
  } else if (op == "show") {
    gtk_widget_show(GTK_WIDGET(h.window));
    gtk_window_present(h.window);
  } else if (op == "start-dragging") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(h.window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(h.window)));
    int x = 0, y = 0;
    GdkModifierType mask{};
    // The position is asked relative to the root window because the move drag takes root
    // coordinates. The same call reports which buttons are down now, as the request arrives some
    // time after the press.
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    // Only while the button is still down, or the move would stick.
    if (mask & GDK_BUTTON1_MASK) gtk_window_begin_move_drag(h.window, 1, x, y, h.last_press);
  } else if (op == "taskbar-progress") {
    std::string state = args.value("state", std::string("none"));
    // A missing or non-numeric percent counts as 0.
    double percent = args.contains("percent") && args["percent"].is_number() ? args["percent"].get<double>() : 0;
    taskbar(h, state, percent);
  } else if (op == "folder-dialog") {
    std::string title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>()
                                                                            : "Choose where to install";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), h.window,
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    if (args.contains("defaultPath") && args["defaultPath"].is_string()) {
      std::string from = args["defaultPath"].get<std::string>();
      if (g_file_test(from.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), from.c_str());
      }
    }
    // Runs a nested main loop until the person answers, so other events are handled meanwhile.
    // Cancelling leaves `picked` null, which is still answered with 200.
    gint answer = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
    json picked = nullptr;
    if (answer == GTK_RESPONSE_ACCEPT) {
      gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (path) picked = std::string(path);
      g_free(path);
    }
    g_object_unref(dialog);
    return respond_json(request, 200, picked, policy);
  } else {
    return respond_json(request, 404, "Window operation " + op + " not found", policy);
  }
  respond_json(request, 200, nullptr, policy);
}

// Runs on the main loop for each request on the scheme. "/ipc/" and "/shell/" paths are checked
// for their sender first; other paths are looked up among the packed files without that check.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& h = *static_cast<Host*>(data);
  const std::string& policy = h.options.content_security_policy;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  if (!uri || !starts_with(uri, kOrigin)) return respond(request, 404, "text/plain", "Not found.", policy);
  bool command = starts_with(path, "/ipc/"), op = starts_with(path, "/shell/");
  if (command || op) {
    // Commands come only from the setup page in this window's main frame.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* shown = webkit_web_view_get_uri(h.view);
    std::string page = std::string(kOrigin) + h.options.page;
    // The address is compared as a prefix, so the setup page still counts when a query or fragment
    // follows its name.
    if (webkit_uri_scheme_request_get_web_view(request) != h.view || !method || std::string_view(method) != "POST" ||
        !shown || std::string_view(shown).substr(0, page.size()) != page) {
      return respond_json(request, 403, "Only the setup page may ask this.", policy);
    }
    // 5 and 7 are the lengths of "/ipc/" and "/shell/", so "/ipc/install" gives "install". A
    // broken escape gives null and so an empty name.
    gchar* plain = g_uri_unescape_string(path.c_str() + (command ? 5 : 7), nullptr);
    std::string name = plain ? plain : "";
    g_free(plain);
    std::string body = read_body(request);
    if (op) {
      // Parsing without exceptions yields a discarded value for bad JSON. That is not an object,
      // so it gets the same 400 as an array or a number.
      json args = body.empty() ? json::object() : json::parse(body, nullptr, false);
      if (!args.is_object()) return respond_json(request, 400, "Window operation " + name + " takes a JSON object.", policy);
      return serve_op(h, request, name, args);
    }
    // The answer may come after this function has returned, so the request is kept alive until
    // then. Each call of `answer` drops one reference, so it must be called exactly once. A
    // command that returns false must not have called it, since the refusal below does.
    g_object_ref(request);
    auto answer = [request, policy](bool ok, std::string value) {
      on_main([request, policy, ok, value = std::move(value)] {
        respond(request, ok ? 200 : 400, "application/json", value, policy);
        g_object_unref(request);
      });
    };
    if (!h.page->command(name, body.empty() ? "{}" : body, answer)) {
      answer(false, json("Command " + name + " not found").dump());
    }
    return;
  }
  // "/" gives the start page, and "/app.js" is looked up as "app.js".
  std::string name = path.empty() || path == "/" ? h.options.page : path.substr(1);
  const PackedPage* file = find_page(name);
  if (!file) return respond(request, 404, "text/plain", "Not found.", policy);
  respond(request, 200, page_content_type(name), std::string_view(reinterpret_cast<const char*>(file->data), file->size),
          policy);
}

// Gives an automation session the view that already exists instead of a new one.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Host*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quirel Setup");
  webkit_application_info_set_version(info, 1, 0, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

// Builds from the inside out: data manager, context with its scheme, view, then window. The scheme
// and signal handlers are in place before the page is loaded, as that load is itself served by
// `serve`. The window stays hidden at the end.
void make_window(Host& h) {
  // A fresh, private data folder: a fixed name in the shared temporary folder
  // could be made or linked first by another account.
  std::string tmpl = (std::filesystem::temp_directory_path() / "quirel-setup-webview-XXXXXX").string();
  // `mkdtemp` replaces the X's in place and makes the folder. If it fails, `data_folder` stays
  // empty and the view keeps its data in memory.
  if (char* made = ::mkdtemp(tmpl.data())) h.data_folder = made;
  WebKitWebsiteDataManager* data =
      h.data_folder.empty() ? webkit_website_data_manager_new_ephemeral()
                            : webkit_website_data_manager_new("base-data-directory", (h.data_folder + "/data").c_str(),
                                                              "base-cache-directory",
                                                              (h.data_folder + "/cache").c_str(), nullptr);
  h.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(h.context, kScheme.data(), serve, &h, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(h.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
  if (h.options.automation) {
    webkit_web_context_set_automation_allowed(h.context, TRUE);
    g_signal_connect(h.context, "automation-started", G_CALLBACK(on_automation_started), &h);
  }
  // These two properties can be set only at construction, hence `g_object_new`.
  h.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", h.context, "is-controlled-by-automation",
                                        h.options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(h.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(h.view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(h.view, "decide-policy", G_CALLBACK(keep_to_pages), nullptr);
  // Remembers the time of the left press for a later "start-dragging", which needs it to begin the
  // move. FALSE lets the page receive the click as well.
  g_signal_connect(h.view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     if (e->button == 1) static_cast<Host*>(data)->last_press = e->time;
                     return FALSE;
                   }),
                   &h);

  h.window = GTK_WINDOW(gtk_application_window_new(h.app));
  gtk_window_set_title(h.window, h.options.title.c_str());
  gtk_window_set_default_size(h.window, h.options.width, h.options.height);
  // A window that cannot be resized takes its requested size, so the default size alone would not
  // hold.
  gtk_widget_set_size_request(GTK_WIDGET(h.window), h.options.width, h.options.height);
  gtk_window_set_resizable(h.window, FALSE);
  gtk_window_set_decorated(h.window, FALSE);
  gtk_window_set_position(h.window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(h.window), GTK_WIDGET(h.view));
  gtk_widget_show(GTK_WIDGET(h.view));
  g_signal_connect(h.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     // TRUE stops the close, so a page that may not close keeps its window.
                     return static_cast<Host*>(data)->page->may_close() ? FALSE : TRUE;
                   }),
                   &h);
  g_signal_connect(h.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& host = *static_cast<Host*>(data);
                     std::lock_guard lock(host.m);
                     host.gone = true;
                     host.window = nullptr;
                   }),
                   &h);
  std::string page = std::string(kOrigin) + h.options.page;
  webkit_web_view_load_uri(h.view, page.c_str());

  // The page shows the window once it has drawn; a page that failed first is
  // shown anyway after three seconds.
  std::thread([&h] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    on_main([&h] {
      std::lock_guard lock(h.m);
      if (!h.gone && h.window) gtk_widget_show(GTK_WIDGET(h.window));
    });
  }).detach();
}

}  // namespace

// Unlike `gtk_init`, this reports a missing display instead of ending the process.
bool setup_display_present() { return gtk_init_check(nullptr, nullptr); }

// Blocks until the application ends and answers with its exit code. The page is attached before
// the loop runs, and `on_exit` is called after it, before the GTK objects are released.
int run_setup_window(const SetupWindowOptions& options, SetupPage& page) {
  static Host h;  // lives as long as the detached show thread may
  h.options = options;
  h.page = &page;
  page.attach([](const std::string& event, const std::string& payload) {
    // JSON written with every non-ASCII character escaped is a safe script
    // expression; the payload is never pasted as it came.
    json value = json::parse(payload, nullptr, false);
    if (value.is_discarded()) return;
    // The guard makes the script do nothing while the page has not yet defined its event function.
    std::string script = "window.__quirel_event&&window.__quirel_event(" + json(event).dump(-1, ' ', true) + "," +
                         value.dump(-1, ' ', true, json::error_handler_t::replace) + ")";
    on_main([script] {
      std::lock_guard lock(h.m);
      // Tested here and not when the event was sent, because the window may close while the work
      // is queued.
      if (h.gone || !h.view) return;
      webkit_web_view_evaluate_javascript(h.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  });
  // Without a session bus every start is its own instance.
  h.app = gtk_application_new(options.app_id.c_str(), options.unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
  g_signal_connect(h.app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer) {
                     if (h.window) {
                       // A second start: bring the window forward.
                       gtk_window_deiconify(h.window);
                       gtk_window_present(h.window);
                       return;
                     }
                     make_window(h);
                   }),
                   nullptr);
  // A fixed argument list keeps GApplication from reading the real command line.
  char* argv[] = {const_cast<char*>("quirel_setup"), nullptr};
  int code = g_application_run(G_APPLICATION(h.app), 1, argv);
  page.on_exit();
  g_object_unref(h.app);
  // The context is released before the folder that held its data is deleted. A failed deletion
  // lands in `ec` and does not change the exit code.
  if (h.context) g_object_unref(h.context);
  if (!h.data_folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(h.data_folder, ec);
  }
  return code;
}

}  // namespace quirel::platform
