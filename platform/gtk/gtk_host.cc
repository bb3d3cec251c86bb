/*
 * Runs the program as a GApplication and turns its command-line signal into the application's
 * start. The shell is attached before the loop begins, because the first signal already makes the
 * main window through it. That signal builds the window and then calls the setup hook; later ones
 * pass on their arguments and folder. When the loop ends the shell is stopped while the GTK
 * application still exists.
 */
#include "gtk/gtk_host.h"

#include <algorithm>

#include "lib/start.h"

namespace quirel::gtk {

Result<int> GtkHost::run(App& app, const std::vector<std::string>& args) {
  app_ = &app;
  bool automation = std::find(args.begin(), args.end(), kAutomationSwitch) != args.end();
  const char* test_id = g_getenv(kAppIdVariable);
  // A variable that is set but empty counts as unset.
  bool own_id = test_id && *test_id;
  std::string id = own_id ? test_id : std::string(app.config().identifier);
  if (!g_application_id_is_valid(id.c_str())) return Error::message("the application id " + id + " is not valid");

  int flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Under a driver every session starts its own program; a shared name would
  // hand the second session's start to the first.
  if (automation && !own_id) flags |= G_APPLICATION_NON_UNIQUE;

  // The checking form reports a missing display as a failure, which is returned as an error, where
  // plain gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    std::string name = display && *display ? std::string(" ") + display : "";
    return Error::message("cannot open display" + name);
  }
  GtkApplication* application = gtk_application_new(id.c_str(), static_cast<GApplicationFlags>(flags));
  shell_.attach(app, application, automation);
  g_signal_connect(application, "command-line", G_CALLBACK(&GtkHost::on_command_line), this);

  // GLib wants writable, null-ended arguments, so the pointers lead into `copies`, which must stay
  // unchanged until the run returns.
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(application), static_cast<int>(copies.size()), argv.data());
  shell_.stop();
  g_object_unref(application);
  return status;
}

int GtkHost::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args = arguments_as_text(argc, argv);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(line);
  std::string folder = cwd ? cwd : "";

  if (!self->started_) {
    // This process's own start: build the application, then the setup hook.
    self->started_ = true;
    self->shell_.make_main_window();
    self->app_->on_setup(args, folder, quirel::Pages::shown);
    return 0;
  }
  self->app_->on_second_launch(std::move(args), std::move(folder));
  return 0;
}

}  // namespace quirel::gtk
