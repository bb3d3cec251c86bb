// The window shell users run: GTK 3 windows without the system title bar,
// each holding one WebKitGTK view of the packed pages. Pages reach the native
// side over the quirel:// scheme: /ipc/<command> goes to the router and
// /shell/<op> to the window operations handled here.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/json_text.h"
#include "lib/app.h"
#include "window_shell.h"

namespace quirel::gtk {

// Developer tools off and nothing of a browser's own: every writer view gets
// these settings before it shows a page.
void restrict_web_view(WebKitWebView* view);

class GtkShell final : public platform::WindowShell {
 public:
  GtkShell();
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Binds the shell to the program and its GtkApplication; before any window.
  void attach(App& app, GtkApplication* application, bool automation);
  // Makes the web context and the window "main", hidden, showing the page.
  void make_main_window();
  // The event loop has ended: work queued so far runs now, later window work
  // is refused.
  void stop();

  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override;
  bool has_window(const std::string& label) override;
  void focus(const std::string& label) override;
  bool open_window(const std::string& label, const std::optional<platform::WindowPosition>& position) override;
  std::vector<std::string> window_labels() override;
  bool has_focus(const std::string& label) override;
  std::optional<platform::WindowFrame> frame(const std::string& label) override;
  void show(const std::string& label) override;
  void post(std::function<void()> work) override;
  void dialog(const std::string& label, const platform::DialogRequest& request,
              std::function<void(std::optional<std::string>)> done) override;

  struct Window;
  // Answers a /shell/ request: a status and a JSON body.
  using Responder = std::function<void(int, const OrderedJson&)>;

 private:
  // Main-thread work: run now when already there, else queued for the loop.
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  bool enqueue(std::function<void()> work);
  void run_on_main(std::function<void()> work);
  template <class T>
  T ask_main(std::function<T()> work, T fallback);
  void drain();
  static gboolean drain_source(gpointer self);

  void make_context();
  Window* make_window(const std::string& label, const std::optional<platform::WindowPosition>& position, bool visible);
  Window* find(const std::string& label);
  Window* find_view(WebKitWebView* view);
  void forget(Window* window);
  static void disconnect(Window& window);
  void emit_now(Window& window, std::string_view event, const OrderedJson& payload);
  void tell_size(Window& window);

  // The scheme: pages, commands and window operations.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);
  void serve_command(WebKitURISchemeRequest* request, Window& window, const std::string& name);
  void serve_window_op(WebKitURISchemeRequest* request, Window& window, const std::string& op);
  void window_op(Window& window, const std::string& op, const Json& args, Responder respond);
  void dialog_op(Window& window, const std::string& op, const Json& args, Responder respond);
  void show_dialog(const std::string& label, const platform::DialogRequest& request, bool multiple,
                   std::function<void(Json)> done);

  // Window signals.
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer window);
  static void on_destroy(GtkWidget* widget, gpointer window);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer window);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer window);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer window);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer window);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);

  App* app_ = nullptr;
  GtkApplication* application_ = nullptr;
  bool automation_ = false;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;

  const std::thread::id main_thread_;
  std::mutex queue_lock_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool stopped_ = false;
};

// One writer window and its view.
struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::set<std::string, std::less<>> watched;  // events the page listens for
  guint32 last_press = GDK_CURRENT_TIME;       // time of the view's last button-1 press
  bool maximised = false;
  bool full_screen = false;
  bool reviving = false;  // reloaded after its page's web process died, not yet loaded again
  int width = 0;
  int height = 0;
};

}  // namespace quirel::gtk
