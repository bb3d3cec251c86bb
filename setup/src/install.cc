/*
 * Installs the chosen apps one after another by running each packed installer from a work folder
 * and polling it until it ends, with progress worked out from the files appearing in the target.
 * The version and running checks for all chosen apps come before the first write. Once an
 * installer exits, the app's entry in the system's list decides whether it worked and where it
 * went; then the remover, its record and the uninstall values are written and unwanted shortcuts
 * dropped. A failure ends the run at once, and apps finished before it stay installed.
 */
#include "install.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/files.h"
#include "machine.h"
#include "machine/programs.h"
#include "machine/setup_places.h"
#include "text.h"

namespace quirel::setup {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(80);

mode_t written(mode_t usual) { return platform::written_mode(platform::current_scope(), usual); }

// Called by `nftw` for each item, a folder after its contents, so `rmdir` finds it empty. Answers
// 0 even when a deletion fails, because any other value would stop the walk and leave the rest in
// place.
int remove_one(const char* path, const struct stat*, int kind, struct FTW*) {
  if (kind == FTW_DP)
    ::rmdir(path);
  else
    ::unlink(path);  // a link is removed itself, never what it points at
  return 0;
}

// Deletes a folder with everything in it, walking without following links.
void wipe(const std::string& folder) { ::nftw(folder.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS); }

std::string work_root() { return program_files() + "/Quirel Setup Files"; }

// The work folder goes when the setup's work ends, however it ends, and
// its parent with it once no other setup works there.
struct WorkFolder {
  std::string path;
  ~WorkFolder() {
    if (path.empty()) return;
    wipe(path);
    ::rmdir(work_root().c_str());
  }
};

// A menu entry that names file types opens them even when it is not shown,
// so an unwanted one is hidden rather than deleted, else a double-clicked
// file would open nothing.
void drop_menu_entry(const std::string& path) {
  foundation::ReadFile file = foundation::read_bounded(path, 1 << 20);
  const std::string group = "[Desktop Entry]\n";
  std::size_t at = file.error ? std::string::npos : file.bytes.find(group);
  // Without the group header there is no place to add the hiding key, and without file types
  // nothing is lost, so in both cases the entry is deleted.
  if (at == std::string::npos || file.bytes.find("\nMimeType=") == std::string::npos) {
    ::unlink(path.c_str());
    return;
  }
  std::string text = file.bytes;
  // The key goes straight below the header so that it belongs to this group and not to a later
  // one. With the header at 0 it is inserted at 16, the header's length with its line end.
  if (text.find("\nNoDisplay=true\n") == std::string::npos) text.insert(at + group.size(), "NoDisplay=true\n");
  foundation::replace_file(path, text, written(0644));
}

// `/opt/Quirel/` gives `Quirel`; a path of slashes alone gives an empty text.
std::string last_component(std::string folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::size_t slash = folder.find_last_of("/\\");
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

struct Shortcut {
  std::string path;
  bool menu = false;
  bool existed = false;
};

// Pairs each shortcut with whether the user wants it. It must run before the installer, since
// `existed` later tells the user's earlier shortcuts from those the installer made. `lstat` counts
// a link as present even when its target is gone.
std::vector<std::pair<Shortcut, bool>> shortcuts_of(const PackedApp& app, const InstallChoice& choice) {
  auto places = platform::shortcut_places(platform::current_scope(), app.product);
  std::vector<std::pair<Shortcut, bool>> out;
  if (places.desktop) out.push_back({{*places.desktop, false}, choice.desktop});
  out.push_back({{places.menu, true}, choice.start_menu});
  struct stat st {};
  for (auto& [s, wanted] : out) s.existed = ::lstat(s.path.c_str(), &st) == 0;
  return out;
}

std::uint64_t sum_files(const PackedApp& app) {
  std::uint64_t sum = 0;
  for (const auto& f : app.files) sum += f.size;
  return sum;
}

// For the steps after the installer has ended: every file is reported at its full size without
// looking at the disk again.
std::vector<ProgressFile> all_done(const PackedApp& app) {
  std::vector<ProgressFile> out;
  for (const auto& f : app.files) out.push_back({f.path, f.size, f.size});
  return out;
}

SetupTrouble failed(const PackedApp& app, std::string said) { return {"failed", app.id, std::move(said)}; }

}  // namespace

std::variant<std::string, SetupTrouble> make_work_folder() {
  wipe(work_root());
  std::string folder = work_root() + "/" + std::to_string(::getpid());
  if (int e = foundation::make_folders(folder)) {
    return SetupTrouble{"failed", "", "Setup could not make a folder to work in: " + foundation::os_error_text(e)};
  }
  return folder;
}

// Alone, an app may use a chosen folder that already bears its name, compared without regard to
// case: `/opt/Quirel/` with product `quirel` stays `/opt/Quirel`. When several apps are installed,
// each gets a folder below it, here `/opt/Quirel/quirel`.
std::string fresh_target(const std::string& folder, const std::string& product, bool alone) {
  std::string trimmed = folder;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  if (alone && ascii_lower(last_component(trimmed)) == ascii_lower(product)) return trimmed;
  return trimmed + "/" + product;
}

namespace {

std::string remover_in(const std::string& app_folder, const char* name = platform::kRemoverName) {
  return app_folder + "/" + name;
}

}  // namespace

std::string uninstall_string(const std::string& app_folder) { return "\"" + remover_in(app_folder) + "\" --remove"; }

std::string quiet_uninstall_string(const std::string& app_folder) {
  return "\"" + remover_in(app_folder) + "\" --remove --quiet";
}

// The remover is written first, then its record, and the entry's values last, so the entry is not
// pointed at a new remover that could not be written or has no record.
void write_install_record(const std::string& app_folder, const PackedApp& app, const std::string& remover) {
  std::string record = local_json({app.id, app.name, app.product, app.exe, app.version, app.icon, app.keeps});
  if (foundation::replace_file(remover_in(app_folder), remover, written(0755)) != 0) return;
  if (foundation::replace_file(app_folder + "/setup.json", record, written(0644)) != 0) return;
  // A remover an older setup left here under its old name is ours only while
  // the entry still names it; the new one takes its place.
  const std::string old = remover_in(app_folder, platform::kOldRemoverName);
  // Must be read before `UninstallString` is overwritten below. The quotes in the search make the
  // whole path match, not just a part of a longer one.
  auto listed = reg_value(app.product, "UninstallString");
  if (listed && listed->find("\"" + old + "\"") != std::string::npos) ::unlink(old.c_str());
  reg_add(app.product, "UninstallString", uninstall_string(app_folder));
  reg_add(app.product, "QuietUninstallString", quiet_uninstall_string(app_folder));
}

std::optional<SetupTrouble> install_apps(const Pack& pack, const InstallChoice& choice, Window* window) {
  // Follows the pack's order, not the order of `choice.ids`. The `break` takes an app once even
  // when its id is given twice, and an id the pack does not hold is ignored.
  std::vector<const PackedApp*> chosen;
  for (const auto& app : pack.apps) {
    for (const auto& id : choice.ids) {
      if (id == app.id) {
        chosen.push_back(&app);
        break;
      }
    }
  }
  if (chosen.empty()) return SetupTrouble{"failed", "", "Nothing was chosen to install."};
  for (const PackedApp* app : chosen) {
    auto listed = installed_app(app->product);
    // Only a newer listed version is refused; the same version may be installed again.
    if (listed && compare_versions(listed->version, app->version) > 0) {
      return failed(*app, "A newer " + app->name + " (" + listed->version + ") is already installed.");
    }
  }
  for (const PackedApp* app : chosen) {
    if (is_running(app->exe)) return SetupTrouble{"running", app->id, app->name + " is open."};
  }
  auto work = make_work_folder();
  if (auto* trouble = std::get_if<SetupTrouble>(&work)) return *trouble;
  const std::string work_folder = std::get<std::string>(work);
  // Clears the work folder on every return from here on, failures included.
  WorkFolder cleared{work_folder};

  std::uint64_t total = 0;
  // Each app weighs its files plus the remover. With 900 bytes of files and a remover of 100, two
  // such apps make a total of 2000, and `before` stands at 1000 when the second starts.
  for (const PackedApp* app : chosen) total += sum_files(*app) + pack.remover.size();
  std::uint64_t before = 0;
  const bool alone = chosen.size() == 1;

  for (const PackedApp* app_ptr : chosen) {
    const PackedApp& app = *app_ptr;
    auto listed = installed_app(app.product);
    std::string target;
    // An app that is already listed with a folder stays there, whatever folder was chosen; the
    // choice and the default root count only for the others.
    if (listed && listed->folder)
      target = *listed->folder;
    else if (!choice.folder)
      target = program_files() + "/" + app.product;
    else
      target = fresh_target(*choice.folder, app.product, alone);
    if (auto said = refuse_shared_folder(target, true)) return failed(app, *said);
    // Installing the same version again is not an update: the installer gets no `/UPDATE`, and
    // shortcuts are handled as in a first install.
    const bool update = listed && compare_versions(listed->version, app.version) < 0;
    auto shortcuts = shortcuts_of(app, choice);
    std::vector<FileWatch> watches;
    for (const auto& f : app.files) {
      std::string full = target + "/" + f.path;
      // Probed before the installer starts, because it may overwrite files whose earlier size and
      // time could then no longer be read.
      watches.push_back({f.path, full, probe_file(full), f.size, false});
    }
    const std::uint64_t expected = sum_files(app);

    emit_progress(window, app.id, "unpack", before, total, watch_files(watches));
    std::string installer = work_folder + "/" + app.id + platform::kInstallerSuffix;
    if (int e = foundation::replace_file(installer, app.installer, written(0755))) {
      return failed(app, app.name + " could not be unpacked: " + foundation::os_error_text(e));
    }
    std::vector<std::string> args = {"/S"};
    if (update) args.push_back("/UPDATE");
    args.push_back("/D=" + target);
    platform::Started started = platform::start_program(installer, args);
    if (started.error) {
      return failed(app, app.name + "'s installer would not start: " + foundation::os_error_text(started.error));
    }
    platform::Ended ended;
    for (;;) {
      ended = platform::poll_program(started.pid);
      if (ended.error)
        return failed(app, "Setup lost track of the installer: " + foundation::os_error_text(ended.error));
      if (ended.ended) break;
      auto files = watch_files(watches);
      // The cap keeps one app from running into the next one's share: with `before` 1000 and 900
      // expected, the bar stops at 1900. When all bytes are in place but the installer still runs,
      // the step changes from `files` to `windows`.
      std::uint64_t in_place = std::min(done_of(files), expected);
      emit_progress(window, app.id, in_place < expected ? "files" : "windows", before + in_place, total, files);
      std::this_thread::sleep_for(kPoll);
    }
    ::unlink(installer.c_str());
    if (ended.code != 0) {
      return failed(app, app.name + "'s installer stopped with code " + std::to_string(ended.code) + ".");
    }
    auto now = installed_app(app.product);
    // Exit code 0 is not enough. The listed version must be the same text, so `1.0` does not pass
    // for `1.0.0` here, though `compare_versions` holds them equal.
    if (!now || now->version != app.version) {
      return failed(app, app.name + "'s installer finished, but the system does not list " + app.name + " " +
                             app.version + " as installed.");
    }
    // The installer may have chosen another folder than the one asked for, so the listed one
    // counts, and `target` only when the entry names none.
    const std::string app_folder = now->folder.value_or(target);
    // Root runs the remover left there: never from a folder that another
    // user made meanwhile or that the installer chose for itself.
    if (auto said = refuse_shared_folder(app_folder, true)) return failed(app, *said);
    emit_progress(window, app.id, "finish", before + expected, total, all_done(app));
    write_install_record(app_folder, app, pack.remover);
    if (!update) {
      for (auto& [s, wanted] : shortcuts) {
        // What remains is a shortcut this installer made and the user did not want. An update
        // skips this step and leaves the shortcuts as the installer left them.
        if (s.existed || wanted) continue;
        if (s.menu)
          drop_menu_entry(s.path);
        else
          ::unlink(s.path.c_str());
      }
    }
    before += expected + pack.remover.size();
    emit_progress(window, app.id, "done", before, total, all_done(app));
  }
  emit_progress(window, "", "done", total, total, {});
  return std::nullopt;
}

// Stops at the first failure. Answers 1 when the work folder or an installer cannot be written or
// the wait fails, 2 when an installer does not start, and otherwise the failing installer's own
// code, which may also be 1 or 2.
int install_without_webview(const Pack& pack) {
  auto work = make_work_folder();
  if (!std::holds_alternative<std::string>(work)) return 1;
  const std::string folder = std::get<std::string>(work);
  WorkFolder cleared{folder};
  for (const auto& app : pack.apps) {
    std::string installer = folder + "/" + app.id + platform::kInstallerSuffix;
    if (foundation::replace_file(installer, app.installer, written(0755)) != 0) return 1;
    platform::Started started = platform::start_program(installer, {});
    if (started.error) return 2;
    platform::Ended ended = platform::wait_program(started.pid);
    if (ended.error) return 1;
    if (ended.code != 0) return ended.code;
  }
  return 0;
}

}  // namespace quirel::setup
