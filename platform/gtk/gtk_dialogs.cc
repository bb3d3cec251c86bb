// The native open, save and folder dialogs, and the seam that answers them
// from a queue in tests.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "gtk/dialog_rules.h"
#include "gtk/gtk_shell.h"

namespace quirel::gtk {

namespace {

// Tests name a file of answers, one JSON value a line (a path, a list of
// paths, or null for a cancelled dialog); each dialog takes the first line.
// With the variable set no dialog is ever shown.
constexpr const char* kAnswersVariable = "QUIREL_DIALOG_ANSWERS";

// The file itself is the queue, so each call rewrites it without the line it took. With the lines
// "/tmp/a.txt" and null, the first call returns the path and leaves null; the second returns null
// and leaves the file empty. An empty or absent file also gives null, so a test that runs out of
// answers sees cancelled dialogs.
Json next_queued_answer(const char* file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Blank lines, and those holding just a carriage return, are no answers and are dropped when
    // the file is rewritten.
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
  }
  in.close();
  if (lines.empty()) return nullptr;
  std::ofstream out(file, std::ios::trunc);
  for (std::size_t i = 1; i < lines.size(); ++i) out << lines[i] << '\n';
  Json answer = parse_json_or_discarded(lines.front());
  // A line that is not JSON counts as a cancelled dialog; it has already been taken off the queue.
  return answer.is_discarded() ? Json(nullptr) : answer;
}

bool file_exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// GLib allocates the name it returns, so it is copied out and freed here.
std::string base_name(const std::string& path) {
  gchar* name = g_path_get_basename(path.c_str());
  std::string out(name);
  g_free(name);
  return out;
}

// A name the writer typed without an extension got one from the filter; the
// dialog's own overwrite question was about the bare name, so ask again.
bool confirm_replacing(GtkWindow* parent, const std::string& path) {
  // The name goes in as an argument of the format, so a percent sign in it is shown as it is.
  GtkWidget* ask =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             "\u201c%s\u201d already exists. Do you want to replace it?", base_name(path).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  // This runs a nested main loop: queued work and other windows' signals go on being handled while
  // the question is open.
  int response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  // Closing the question by Escape or its frame gives another response, which counts as a no.
  return response == GTK_RESPONSE_ACCEPT;
}

// What one shown dialog needs until its response. show_dialog allocates it and on_dialog_response
// frees it, along with the reference to the chooser that it holds.
struct DialogJob {
  GtkFileChooserNative* chooser = nullptr;
  GtkWindow* parent = nullptr;
  platform::DialogRequest request;
  bool multiple = false;
  // The chooser owns these filters; the pointers are kept to tell which one was chosen and to find
  // its extensions in their first-to-last order.
  std::vector<std::pair<GtkFileFilter*, std::vector<std::string>>> filters;
  std::function<void(Json)> done;
};

// Turns the response into JSON: an array of paths when several may be chosen, one path as a string
// otherwise, and null for anything but acceptance.
void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (job->multiple) {
      answer = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) {
        answer.push_back(static_cast<char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      std::string path = name;
      g_free(name);
      if (job->request.kind == platform::DialogKind::Save) {
        GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
        for (auto& [filter, extensions] : job->filters) {
          // With the chosen filter's first extension "pdf", "/d/letter" becomes "/d/letter.pdf"
          // and is asked about if that file exists; "/d/letter.txt" stays as it is and brings no
          // second question.
          if (filter != chosen) continue;
          std::string named = with_filter_extension(path, extensions);
          if (named != path && file_exists(named) && !confirm_replacing(job->parent, named)) {
            // A refused replacement leaves the path empty, so the caller gets null, just as for a
            // cancelled dialog.
            path.clear();
          } else {
            path = named;
          }
        }
      }
      if (!path.empty()) answer = path;
    }
  }
  // The callback is moved out first because the job is freed before it runs.
  auto done = std::move(job->done);
  g_object_unref(job->chooser);
  delete job;
  done(answer);
}

}  // namespace

// Must run on the main thread, as it reads the window records and GTK. It returns while the dialog
// is still open; `done` gets the answer later, from the response or from the queue.
void GtkShell::show_dialog(const std::string& label, const platform::DialogRequest& request, bool multiple,
                           std::function<void(Json)> done) {
  if (const char* answers = std::getenv(kAnswersVariable)) {
    Json answer = next_queued_answer(answers);
    // Answered later, as a real dialog would be.
    enqueue([done = std::move(done), answer] { done(answer); });
    return;
  }

  Window* w = find(label);
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (request.kind == platform::DialogKind::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  } else if (request.kind == platform::DialogKind::Folder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "_Select";
  }
  auto* job = new DialogJob;
  // With no window of that label the dialog is shown without a parent.
  job->parent = w ? w->window : nullptr;
  job->request = request;
  // Several paths are for open dialogs alone. An open-dialog request with both `multiple` and
  // `directory` has become a Folder request by now, so it answers one path.
  job->multiple = multiple && request.kind == platform::DialogKind::Open;
  job->done = std::move(done);
  job->chooser = gtk_file_chooser_native_new(request.title.c_str(), job->parent, action, accept, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(job->chooser), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(job->chooser);
  gtk_file_chooser_set_select_multiple(chooser, job->multiple);
  if (request.kind != platform::DialogKind::Folder) {
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
      job->filters.emplace_back(filter, f.extensions);
    }
  }
  if (request.kind == platform::DialogKind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string& start = request.default_path;
  if (!start.empty()) {
    // A folder is opened as it stands. For a save, "/d/a.txt" opens "/d" with "a.txt" filled in,
    // while a bare "a.txt" fills in the name and leaves the folder to GTK. For other kinds a
    // relative path that is no folder is ignored.
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (request.kind == platform::DialogKind::Save) {
      gchar* folder = g_path_get_dirname(start.c_str());
      if (g_path_is_absolute(start.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
      g_free(folder);
      gtk_file_chooser_set_current_name(chooser, base_name(start).c_str());
    } else if (g_path_is_absolute(start.c_str())) {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  g_signal_connect(job->chooser, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(job->chooser));
}

void GtkShell::dialog(const std::string& label, const platform::DialogRequest& request,
                      std::function<void(std::optional<std::string>)> done) {
  // Label and request are captured by value because the work may run after the caller has
  // returned.
  run_on_main([this, label, request, done = std::move(done)]() mutable {
    show_dialog(label, request, false, [done = std::move(done)](Json answer) {
      done(answer.is_string() ? std::optional<std::string>(answer.get<std::string>()) : std::nullopt);
    });
  });
}

void GtkShell::dialog_op(Window& w, const std::string& op, const Json& args, Responder respond) {
  platform::DialogRequest request;
  bool multiple = false;
  // A refused request is answered at once and shows no dialog; a cancelled one is answered later
  // with 200 and null.
  if (auto refused = read_dialog_options(op, args, request, multiple)) return respond(refused->status, refused->text);
  show_dialog(w.label, request, multiple, [respond = std::move(respond)](Json answer) { respond(200, answer); });
}

}  // namespace quirel::gtk
