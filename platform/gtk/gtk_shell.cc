/*
 * Keeps the program's web windows and answers what their pages ask. Window records and GTK are
 * touched on the main thread alone; calls from other threads pass through a locked queue that an
 * idle source drains, and those needing a result wait for it. Pages reach the program by requests
 * to its own scheme, which are sorted into packed files, commands and window operations. In the
 * other direction, events are sent to a page as a script call. A record lives from make_window
 * until its window's destroy signal.
 */
#include "gtk/gtk_shell.h"

#include <libsoup/soup.h>

#include <cmath>
#include <string_view>

#include "commands/router.h"
#include "gtk/system_faces.h"
#include "pages/page_scheme.h"
#include "pages/pages.h"

namespace quirel::gtk {

namespace {

constexpr std::string_view kScheme = platform::kPageScheme;
constexpr std::string_view kOrigin = platform::kPageOrigin;
constexpr std::string_view kCloseRequested = "close-requested";
constexpr std::string_view kResized = "resized";

using platform::read_body;
using platform::respond;
using platform::starts_with;

// Text with a malformed escape comes back unchanged, so a bad name fails later as not found.
std::string unescape(const std::string& text) {
  gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
  if (!plain) return text;
  std::string out(plain);
  g_free(plain);
  return out;
}

// Changes ASCII letters alone, whatever the locale: 'C' is 67 and becomes 99, 'c'.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// Names are stored in lower case so that a lookup such as "content-type" works however the header
// was written. A header sent twice keeps its last value.
std::map<std::string, std::string> read_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> headers;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (!h) return headers;
  soup_message_headers_foreach(
      h,
      [](const char* name, const char* value, gpointer out) {
        (*static_cast<std::map<std::string, std::string>*>(out))[lower(name)] = value;
      },
      &headers);
  return headers;
}

// Bytes that are not valid UTF-8 are replaced, where the default handler would throw.
std::string dump(const OrderedJson& value) { return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

}  // namespace

// Applied when a view is made and again each time show() brings its window up.
void restrict_web_view(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
}

// The shell must be constructed on the thread that will run the GTK loop, since on_main_thread
// compares against this id.
GtkShell::GtkShell() : main_thread_(std::this_thread::get_id()) {}

GtkShell::~GtkShell() {
  // Windows the loop left standing outlive their records here.
  for (auto& [label, w] : windows_) disconnect(*w);
  if (context_) g_object_unref(context_);
}

// Must come before any window is made: make_context and make_window read all three. The pointers
// are borrowed, so both objects have to outlive their use here.
void GtkShell::attach(App& app, GtkApplication* application, bool automation) {
  app_ = &app;
  application_ = application;
  automation_ = automation;
}

// ---- the main-thread queue ----

bool GtkShell::enqueue(std::function<void()> work) {
  // The lock covers the stop flag, the queue and the scheduled flag together. After stop() the
  // work is dropped and false returned. Ten calls before the next drain add ten items but one idle
  // source.
  std::lock_guard g(queue_lock_);
  if (stopped_) return false;
  queue_.push_back(std::move(work));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // Default priority, not the lower one idle sources usually have, so queued work does not wait
    // behind redrawing.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain_source, this, nullptr);
  }
  return true;
}

// One source serves one batch; the next enqueue adds a new one.
gboolean GtkShell::drain_source(gpointer self) {
  static_cast<GtkShell*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void GtkShell::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard g(queue_lock_);
    // The batch is taken under the lock and run outside it, so work may itself enqueue without
    // deadlock. Such work goes into the next batch, and the cleared flag makes sure a source is
    // scheduled for it.
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  for (auto& work : batch) work();
}

// On the main thread the work runs at once, ahead of anything still queued; from another thread it
// takes its place in the queue. Work that must wait its turn goes through post().
void GtkShell::run_on_main(std::function<void()> work) {
  if (on_main_thread()) return work();
  enqueue(std::move(work));
}

// Runs `work` on the main thread and blocks the caller until its result is there, so a caller on
// another thread must hold no lock the main thread may need. Once the shell is stopped the
// fallback is returned instead.
template <class T>
T GtkShell::ask_main(std::function<T()> work, T fallback) {
  if (on_main_thread()) return work();
  // Shared because std::function needs a copyable callable and a promise can't be copied.
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  if (!enqueue([promise, work = std::move(work)] { promise->set_value(work()); })) return fallback;
  return answer.get();
}

// The flag is set before the last drain: work accepted earlier still runs, so a thread waiting in
// ask_main gets its answer, and later work is refused.
void GtkShell::stop() {
  {
    std::lock_guard g(queue_lock_);
    stopped_ = true;
  }
  drain();
}

// ---- windows ----

void GtkShell::make_context() {
  // All windows share one context, so a second call does nothing.
  if (context_) return;
  // The page's local storage lives beside the book lists, so it survives restarts.
  const Context& ctx = app_->context();
  std::string base = ctx.folders.local + "/" + std::string(ctx.config.identifier) + "/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (base + "/data").c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager.
  g_object_unref(data);
  // The scheme is known, secure and CORS-enabled before any view exists.
  webkit_web_context_register_uri_scheme(context_, kScheme.data(), &GtkShell::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }
}

void GtkShell::make_main_window() {
  make_context();
  // Made hidden; it appears when show() is called for its label.
  make_window(std::string(app_->config().main_window.label), std::nullopt, false);
}

// Builds a window, records it under its label and starts loading the page. A label already in use
// gives null and changes nothing. The handlers get a raw pointer to the record, which stays put
// because the map holds it through a unique_ptr.
GtkShell::Window* GtkShell::make_window(const std::string& label,
                                        const std::optional<platform::WindowPosition>& position, bool visible) {
  if (find(label)) return nullptr;
  const WindowSettings& settings = app_->config().main_window;
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->shell = this;
  w->label = label;
  // Both properties can be set at construction alone, hence g_object_new.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
  restrict_web_view(w->view);
  use_system_faces(w->view);
  w->window = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_window_set_title(w->window, std::string(settings.title).c_str());
  gtk_window_set_default_size(w->window, settings.width, settings.height);
  // The least size is the page's, so it is asked of the view: a hint on the
  // window would count the frame drawn around the view as well.
  gtk_widget_set_size_request(GTK_WIDGET(w->view), settings.min_width, settings.min_height);
  // An empty, never shown title bar: the system draws no caption, while the
  // client-side frame keeps its shadow and resizable edges.
  gtk_window_set_titlebar(w->window, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_window_set_resizable(w->window, settings.resizable);
  if (position) {
    // GTK takes whole pixels: 10.6 becomes 11.
    gtk_window_move(w->window, static_cast<int>(std::lround(position->x)), static_cast<int>(std::lround(position->y)));
  } else if (settings.centred) {
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));

  g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkShell::on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkShell::on_destroy), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(&GtkShell::on_configure), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(&GtkShell::on_button_press), w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&platform::keep_to_pages), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), w);

  // Recorded before the page loads, because serve() looks up the requesting view among these
  // records.
  windows_[label] = std::move(owned);
  std::string page = std::string(kOrigin) + std::string(settings.page);
  webkit_web_view_load_uri(w->view, page.c_str());
  if (visible) {
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_present(w->window);
  }
  return w;
}

GtkShell::Window* GtkShell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Tells which window a request came from by the view that made it; null when the view belongs to
// no record.
GtkShell::Window* GtkShell::find_view(WebKitWebView* view) {
  for (auto& [label, w] : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

void GtkShell::forget(Window* window) {
  // The view is destroyed after its window's own destroy handlers have run:
  // nothing of either may call back into the record freed here.
  disconnect(*window);
  // The label is copied because erasing frees the record that holds it.
  std::string label = window->label;
  windows_.erase(label);
  // Told after the erase, so the application no longer finds the window when it looks.
  if (app_) app_->on_window_destroyed(label);
}

// Removes every handler whose data is this record. Both widgets must still exist when it is
// called.
void GtkShell::disconnect(Window& window) {
  g_signal_handlers_disconnect_by_data(window.view, &window);
  g_signal_handlers_disconnect_by_data(window.window, &window);
}

// A resize reaches the page as
// window.__quirel_event("resized",{"maximised":false,"width":900,"height":700}). The test in front
// of the call lets a page without the function ignore the event.
void GtkShell::emit_now(Window& window, std::string_view event, const OrderedJson& payload) {
  // Name and payload are JSON texts, which are valid script expressions; the
  // escaped form keeps line separators out of the script.
  std::string script = "window.__quirel_event&&window.__quirel_event(" + Json(std::string(event)).dump() + "," +
                       payload.dump(-1, ' ', true, OrderedJson::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(
      window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        // The result is fetched just to release it; an event whose script fails is lost without
        // notice.
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) g_error_free(error);
        if (value) g_object_unref(value);
      },
      nullptr);
}

void GtkShell::tell_size(Window& w) {
  // The record's size is kept up to date even when nobody watches, so a page that starts watching
  // hears of the next change, not of the current size.
  if (!w.watched.count(kResized)) return;
  OrderedJson payload = OrderedJson::object();
  payload["maximised"] = w.maximised;
  payload["width"] = w.width;
  payload["height"] = w.height;
  emit_now(w, kResized, payload);
}

// ---- the WindowShell interface ----

void GtkShell::emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) {
  // Everything is copied and the window looked up when the work runs: by then the caller may have
  // returned and the window may be gone.
  run_on_main([this, label, event, payload] {
    if (Window* w = find(label)) emit_now(*w, event, payload);
  });
}

bool GtkShell::has_window(const std::string& label) {
  return ask_main<bool>([this, label] { return find(label) != nullptr; }, false);
}

void GtkShell::focus(const std::string& label) {
  run_on_main([this, label] {
    if (Window* w = find(label)) {
      gtk_window_deiconify(w->window);
      gtk_window_present(w->window);
    }
  });
}

bool GtkShell::open_window(const std::string& label, const std::optional<platform::WindowPosition>& position) {
  // False means either that the label is taken or that the shell has stopped.
  return ask_main<bool>([this, label, position] { return make_window(label, position, true) != nullptr; }, false);
}

std::vector<std::string> GtkShell::window_labels() {
  return ask_main<std::vector<std::string>>(
      [this] {
        std::vector<std::string> labels;
        for (auto& [label, w] : windows_) labels.push_back(label);
        return labels;
      },
      {});
}

bool GtkShell::has_focus(const std::string& label) {
  return ask_main<bool>(
      [this, label] {
        Window* w = find(label);
        return w && gtk_window_is_active(w->window);
      },
      false);
}

std::optional<platform::WindowFrame> GtkShell::frame(const std::string& label) {
  return ask_main<std::optional<platform::WindowFrame>>(
      [this, label]() -> std::optional<platform::WindowFrame> {
        Window* w = find(label);
        // A window not yet realized has no place on screen, so it has no frame to tell.
        if (!w || !gtk_widget_get_realized(GTK_WIDGET(w->window))) return std::nullopt;
        int x = 0, y = 0;
        gtk_window_get_position(w->window, &x, &y);
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
        // At scale 2 a window at (100, 50) is told as (200, 100) with scale 2.
        if (scale <= 0) return std::nullopt;
        // GTK answers in logical pixels; the frame is told in physical ones.
        return platform::WindowFrame{static_cast<double>(x) * scale, static_cast<double>(y) * scale,
                                     static_cast<double>(scale)};
      },
      std::nullopt);
}

void GtkShell::show(const std::string& label) {
  run_on_main([this, label] {
    if (Window* w = find(label)) {
      restrict_web_view(w->view);
      gtk_widget_show(GTK_WIDGET(w->window));
      gtk_window_present(w->window);
    }
  });
}

// Queued even when called on the main thread, so the caller finishes first.
void GtkShell::post(std::function<void()> work) { enqueue(std::move(work)); }

// ---- window signals ----

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // FALSE lets GTK go on and destroy the window; TRUE below keeps it open until the page answers
  // with the destroy operation.
  if (!w->watched.count(kCloseRequested)) return FALSE;
  // The page decides: it destroys the window when it lets the request through.
  w->shell->emit_now(*w, kCloseRequested, nullptr);
  return TRUE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The record is freed in this call and must not be used after it.
  w->shell->forget(w);
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  bool maximised = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->full_screen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // The signal comes for other state changes too, such as focus; the page is told when the
  // maximised state has changed. Full screen is recorded without an event.
  if (maximised != w->maximised) {
    w->maximised = maximised;
    w->shell->tell_size(*w);
  }
  return FALSE;
}

gboolean GtkShell::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Moving a window also brings this signal, so the size is compared first and a mere move tells
  // the page nothing.
  if (event->width != w->width || event->height != w->height) {
    w->width = event->width;
    w->height = event->height;
    w->shell->tell_size(*w);
  }
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document listens afresh; a reloaded page that never asks again
  // must not leave its window unable to close.
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) w->watched.clear();
  // Ends the guard set when the web process died: a page that loaded fully and dies later gets
  // another reload.
  if (event == WEBKIT_LOAD_FINISHED) w->reviving = false;
}

void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  // A dead page can neither hear a close request nor let one through: what it
  // watched goes with it. The page comes back through its normal start, which
  // reopens the window's book from disk; a page that dies again before it has
  // loaded is left blank rather than reloaded without end.
  auto* w = static_cast<Window*>(data);
  w->watched.clear();
  if (w->reviving) return;
  w->reviving = true;
  webkit_web_view_reload(view);
}

gboolean GtkShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Kept for start-dragging, which needs the time of the press that began it. Returning FALSE lets
  // the page have the press as well.
  if (event->button == 1) w->last_press = event->time;
  return FALSE;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const AppConfig& config = shell->app_->config();
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config.product_name).c_str());
  webkit_application_info_set_version(info, config.version_major, config.version_minor, config.version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for its view through this signal, answered in on_automation_view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_view), self);
}

WebKitWebView* GtkShell::on_automation_view(WebKitAutomationSession*, gpointer self) {
  // The driver gets the main window's view, already showing the page.
  auto* shell = static_cast<GtkShell*>(self);
  Window* main = shell->find(std::string(shell->app_->config().main_window.label));
  // Null once the main window has been closed.
  return main ? main->view : nullptr;
}

// ---- the scheme ----

namespace {

void respond_json(WebKitURISchemeRequest* request, int status, const OrderedJson& value, std::string_view policy) {
  respond(request, status, "application/json", dump(value), policy);
}

}  // namespace

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->serve(request);
}

// Sorts a request by its path: "/ipc/" is a command, "/shell/" a window operation, anything else a
// packed page. The first two must come from a recorded window's view and be POST requests.
void GtkShell::serve(WebKitURISchemeRequest* request) {
  std::string_view policy = app_->config().content_security_policy;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  if (!uri || !starts_with(uri, kOrigin)) return respond(request, 404, "text/plain", "Not found.", policy);

  bool command = starts_with(path, "/ipc/"), operation = starts_with(path, "/shell/");
  if (command || operation) {
    Window* w = find_view(webkit_uri_scheme_request_get_web_view(request));
    if (!w) return respond_json(request, 404, "No window of this program made the request.", policy);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
      return respond_json(request, 405, "Commands and window operations are POST requests.", policy);
    }
    // The prefix is cut off before unescaping: "/ipc/" is 5 characters and "/shell/" 7, so
    // "/shell/full%2Dscreen" gives "full-screen".
    if (command) return serve_command(request, *w, unescape(path.substr(5)));
    return serve_window_op(request, *w, unescape(path.substr(7)));
  }

  // An empty path or "/" means the main page; otherwise the leading slash goes, so "/a/b.css"
  // looks up "a/b.css".
  std::string name = path.empty() || path == "/" ? std::string(app_->config().main_window.page) : path.substr(1);
  const platform::PackedPage* page = platform::find_page(unescape(name));
  if (!page) return respond(request, 404, "text/plain", "Not found.", policy);
  respond(request, 200, platform::page_content_type(name),
          std::string_view(reinterpret_cast<const char*>(page->data), page->size), policy);
}

// Builds the call from the request and hands it to the application. The reply may come at once or
// later, from any thread, and the request is kept alive until then.
void GtkShell::serve_command(WebKitURISchemeRequest* request, Window& window, const std::string& name) {
  Call call;
  call.name = name;
  call.window = window.label;
  call.headers = read_headers(request);
  call.body = read_body(request);
  // A raw body (the manuscript bytes of an export) is handed on as it is;
  // any other body is the JSON argument object.
  auto type = call.headers.find("content-type");
  // Compared by its beginning and in lower case, so "Application/Octet-Stream; x=1" counts as raw
  // too.
  bool raw = type != call.headers.end() && starts_with(lower(type->second), "application/octet-stream");
  if (!raw && !call.body.empty()) read_call_args(call, call.body);

  // This reference is dropped in `finish` after the response; without it WebKit could free the
  // request before a late reply.
  g_object_ref(request);
  // An owned copy, since the reply can run long after this function has returned.
  std::string policy(app_->config().content_security_policy);
  call.reply = Reply([this, request, policy](Answer answer) {
    // Written out where the answer was made: a long one (a whole book) is not
    // turned into text on the thread that draws.
    int status = answer.ok ? 200 : 400;
    std::string body = answer.ok ? answer_text(answer) : dump(answer.error);
    auto finish = [request, policy, status, body = std::move(body)] {
      respond(request, status, "application/json", body, policy);
      g_object_unref(request);
    };
    // Task commands answer from the pool; WebKit is answered on its own thread.
    if (on_main_thread()) return finish();
    enqueue(std::move(finish));
  });
  // Copied before the call is moved away, so that a command the application does not handle can
  // still be answered.
  Reply reply = call.reply;
  if (!app_->handle(std::move(call))) reply.fail_text(not_found_text(name));
}

// Refuses in order: 400 for a body that is not a JSON object, 404 for an operation the grants
// don't list, 403 for a listed one this window may not use. An empty body stands for an empty
// object.
void GtkShell::serve_window_op(WebKitURISchemeRequest* request, Window& window, const std::string& op) {
  std::string policy(app_->config().content_security_policy);
  std::string body = read_body(request);
  Json args = body.empty() ? Json::object() : parse_json_or_discarded(body);
  if (!args.is_object()) {
    return respond_json(request, 400, "Window operation " + op + " takes a JSON object.", policy);
  }
  if (!granted(app_->config().grants, window.label, op)) {
    bool known = false;
    for (std::string_view o : app_->config().grants.operations) known = known || o == op;
    if (!known) return respond_json(request, 404, "Window operation " + op + " not found", policy);
    return respond_json(request, 403, "Window operation " + op + " is not allowed in this window.", policy);
  }
  // A dialog answers long after this returns, so the request is held until the responder runs. The
  // responder drops the reference, so it must be called exactly once.
  g_object_ref(request);
  window_op(window, op, args, [request, policy](int status, const OrderedJson& value) {
    respond_json(request, status, value, policy);
    g_object_unref(request);
  });
}

// Carries out one operation and answers it once. Branches that answer for themselves return early;
// the rest fall through to the 200 with null at the end.
void GtkShell::window_op(Window& w, const std::string& op, const Json& args, Responder respond) {
  GtkWindow* win = w.window;
  if (op == "close") {
    // The same road as the frame's close button: the page may refuse it.
    gtk_window_close(win);
  } else if (op == "destroy") {
    // Answer first: the view goes with the window.
    respond(200, nullptr);
    // The destroy signal frees `w` during this call, so the branch returns without touching it
    // again.
    gtk_widget_destroy(GTK_WIDGET(win));
    return;
  } else if (op == "minimise") {
    gtk_window_iconify(win);
  } else if (op == "toggle-maximise") {
    if (gtk_window_is_maximized(win)) {
      gtk_window_unmaximize(win);
    } else {
      gtk_window_maximize(win);
    }
  } else if (op == "is-maximised") {
    return respond(200, static_cast<bool>(gtk_window_is_maximized(win)));
  } else if (op == "full-screen") {
    // A number or text is refused, not converted: {"on": 1} gets 400.
    if (!args.contains("on") || !args["on"].is_boolean()) return respond(400, "Full screen needs `on`: true or false.");
    if (args["on"].get<bool>()) {
      gtk_window_fullscreen(win);
    } else {
      gtk_window_unfullscreen(win);
    }
  } else if (op == "start-dragging") {
    // The request arrives after the press; by now the button may be up, and a
    // move started then would hold the pointer until the next click.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // The pointer is read against the root window because the move takes screen coordinates.
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(win)));
    int x = 0, y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    // If the button is already up no move starts, and the page still gets 200.
    if (mask & GDK_BUTTON1_MASK) gtk_window_begin_move_drag(win, 1, x, y, w.last_press);
  } else if (op == "reload") {
    webkit_web_view_reload(w.view);
  } else if (op == "watch") {
    if (!args.contains("event") || !args["event"].is_string() || !args.contains("on") || !args["on"].is_boolean()) {
      return respond(400, "Watching needs `event` and `on`.");
    }
    std::string event = args["event"].get<std::string>();
    // Just the two events this shell sends can be watched; a misspelt name is refused instead of
    // waiting for an event that would not come.
    if (event != kCloseRequested && event != kResized) return respond(400, "No window event " + event + ".");
    if (args["on"].get<bool>()) {
      // The names form a set, so watching twice is undone by one call with `on` false.
      w.watched.insert(event);
    } else {
      w.watched.erase(event);
    }
  } else {
    // Everything else is taken for a dialog, and read_dialog_options answers 404 for a name it
    // does not know.
    return dialog_op(w, op, args, std::move(respond));
  }
  respond(200, nullptr);
}

}  // namespace quirel::gtk
