#include "removal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/files.h"
#include "machine.h"
#include "machine/desktop_entries.h"
#include "machine/entry_store.h"
#include "machine/programs.h"
#include "machine/setup_places.h"
#include "self_delete.h"
#include "text.h"

namespace quirel::setup {

namespace {

constexpr std::size_t kRecordCap = 1 << 20;
constexpr auto kPoll = std::chrono::milliseconds(80);

bool is_remover_value(const std::string& name) {
  std::string n = ascii_lower(name);
  return n == "uninstallstring" || n == "quietuninstallstring";
}

// Whether this entry still names `program` as its remover.
bool entry_names(const std::string& product, const std::string& program) {
  for (const char* name : {"UninstallString", "QuietUninstallString"}) {
    auto v = reg_value(product, name);
    if (v && v->find(program) != std::string::npos) return true;
  }
  return false;
}

void walk(const std::string& root, const std::string& folder, const std::vector<std::string>& left_out,
          std::vector<AppFile>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = folder + "/" + name;
    struct stat st {};
    bool looked = ::lstat(full.c_str(), &st) == 0;
    if (looked && S_ISDIR(st.st_mode)) {
      walk(root, full, left_out, out);
      continue;
    }
    bool skip = false;
    for (const auto& l : left_out) skip = skip || l == full;
    if (skip) continue;
    auto probe = probe_file(full);
    std::string reported = full.rfind(root + "/", 0) == 0 ? full.substr(root.size() + 1) : full;
    out.push_back({full, reported, probe ? probe->size : 0});
  }
  ::closedir(dir);
}

SetupTrouble failed(const Local& r, std::string said) { return {"failed", r.id, std::move(said)}; }

// The app's own uninstaller: under its plain name, or under the old one in a
// folder an older install left.
std::string uninstaller_of(const std::string& folder) {
  const std::string plain = folder + "/" + platform::kUninstallerName;
  const std::string old = folder + "/" + platform::kOldUninstallerName;
  return !probe_file(plain) && probe_file(old) ? old : plain;
}

// What the setup takes away once the app is gone: the uninstaller and the
// app's Uninstall entry while it still names this remover. The record stays
// until the remover deletes itself (`delete_self`), so a remover stopped
// before then still knows, when run again, what it was removing.
void tidy(const Local& r, const std::string& uninstaller, const std::string& program) {
  ::unlink(uninstaller.c_str());
  // An edited record could name another app's entry: delete only our own.
  if (reg_value(r.product, "DisplayName") && !program.empty() && entry_names(r.product, program)) {
    reg_delete(r.product);
  }
  platform::drop_emptied_entries_folder(platform::current_scope());
}

// A removal cut short once the app's uninstaller had taken the app and
// itself away: only this remover is left to finish, with what the
// uninstaller would have done last, the shortcuts that start a program no
// longer there.
void finish_cut_short(Window* window, const Local& r, const std::string& folder, const std::string& program) {
  auto places = platform::shortcut_places(platform::current_scope(), r.product);
  for (const auto& shortcut : {std::optional<std::string>(places.menu), places.desktop}) {
    if (shortcut && platform::entry_runs_from(*shortcut, folder)) ::unlink(shortcut->c_str());
  }
  tidy(r, uninstaller_of(folder), program);
  emit_progress(window, r.id, "done", 0, 0, {});
}

// The program a remover value starts: the quoted path at its start, or its
// first word.
std::string program_of_value(const std::string& value) {
  if (!value.empty() && value[0] == '"') {
    std::size_t close = value.find('"', 1);
    return close == std::string::npos ? "" : value.substr(1, close - 1);
  }
  return value.substr(0, value.find(' '));
}

}  // namespace

OwnPath own_program_as_listed() {
  OwnPath own = own_program();
  struct stat self {};
  if (!own.path || ::stat("/proc/self/exe", &self) != 0) return own;
  for (auto& [product, values] : platform::all_entries(platform::entries_folder(platform::current_scope()))) {
    for (auto& [name, text] : values) {
      if (!is_remover_value(name)) continue;
      std::string program = program_of_value(text);
      struct stat st {};
      if (!program.empty() && program[0] == '/' && ::stat(program.c_str(), &st) == 0 && st.st_dev == self.st_dev &&
          st.st_ino == self.st_ino) {
        return {program, ""};
      }
    }
  }
  return own;
}

std::variant<LocalFound, std::string> read_local() {
  OwnPath own = own_program_as_listed();
  if (!own.path) return own.error;
  auto folder = parent_folder(*own.path);
  if (!folder) return std::string("This program is not in a folder.");
  foundation::ReadFile file = foundation::read_bounded(*folder + "/setup.json", kRecordCap);
  if (file.error) return std::string("setup.json is missing");
  auto record = parse_local(file.bytes);
  if (!record) return std::string("setup.json is damaged");
  return LocalFound{*record, *folder, *own.path};
}

bool is_registered_remover(const std::string& program) {
  if (program.empty()) return false;
  for (auto& [name, text] : reg_values_containing(program)) {
    if (is_remover_value(name)) return true;
  }
  return false;
}

std::vector<AppFile> app_files(const std::string& folder, const std::string& program) {
  std::vector<AppFile> out;
  walk(folder, folder, {program, uninstaller_of(folder), folder + "/setup.json"}, out);
  return out;
}

std::optional<SetupTrouble> remove_app(Window* window, const Local& r, const std::string& folder,
                                       const std::string& program) {
  if (!is_registered_remover(program)) {
    // A removal killed while the app's uninstaller ran leaves this remover
    // and its record behind an app and entry that are already gone: no
    // entry can name it any more, and only it can finish the tidying.
    if (!platform::read_entry(platform::entries_folder(platform::current_scope()), r.product) &&
        !probe_file(folder + "/" + r.exe)) {
      finish_cut_short(window, r, folder, program);
      return std::nullopt;
    }
    return failed(r, "This is not " + r.name + "'s installed uninstaller. Remove " + r.name +
                         " with the setup program in its folder.");
  }
  if (is_running(r.exe)) return SetupTrouble{"running", r.id, r.name + " is open."};
  std::string uninstaller = uninstaller_of(folder);
  if (!probe_file(uninstaller)) {
    // Killed together with this remover, the uninstaller may have gone
    // with the app before it took away the entries naming them.
    if (!probe_file(folder + "/" + r.exe)) {
      finish_cut_short(window, r, folder, program);
      return std::nullopt;
    }
    return failed(r, r.name + "'s own uninstaller is missing from " + folder + ".");
  }
  auto files = app_files(folder, program);
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;

  emit_progress(window, r.id, "files", 0, total, removal_files(files));
  platform::Started started = platform::start_program(uninstaller, {"/S", "_?=" + folder});
  if (started.error) {
    return failed(r, r.name + "'s uninstaller would not start: " + foundation::os_error_text(started.error));
  }
  platform::Ended ended;
  for (;;) {
    ended = platform::poll_program(started.pid);
    if (ended.error) return failed(r, "Setup lost track of the installer: " + foundation::os_error_text(ended.error));
    if (ended.ended) break;
    auto list = removal_files(files);
    std::uint64_t done = done_of(list);
    emit_progress(window, r.id, done < total ? "files" : "windows", done, total, list);
    std::this_thread::sleep_for(kPoll);
  }
  if (ended.code != 0 || probe_file(folder + "/" + r.exe)) {
    return failed(r, r.name + " could not be removed. Nothing was changed that you need.");
  }
  auto gone = removal_files(files);
  emit_progress(window, r.id, "finish", total, total, gone);
  tidy(r, uninstaller, program);
  emit_progress(window, r.id, "done", total, total, gone);
  return std::nullopt;
}

int remove_quietly() {
  auto found = read_local();
  if (auto* refused = std::get_if<std::string>(&found)) {
    (void)refused;
    return remove_without_record();
  }
  auto& local = std::get<LocalFound>(found);
  if (remove_app(nullptr, local.record, local.folder, local.program)) return 1;
  delete_self(local.program);
  return 0;
}

int forward_to_uninstaller(const std::vector<std::string>& args, std::size_t marker) {
  auto own = own_program_as_listed().path;
  if (!own || !is_registered_remover(*own)) return 1;
  std::string tail;
  std::vector<std::string> before;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--remove" || args[i] == "--quiet") continue;
    if (i < marker) {
      before.push_back(args[i]);
    } else {
      if (!tail.empty()) tail += " ";
      tail += args[i];
    }
  }
  auto folder = parent_folder(*own);
  if (!folder) return 1;
  before.push_back(tail);
  platform::Started started = platform::start_program(uninstaller_of(*folder), before);
  if (started.error) return 2;
  platform::Ended ended = platform::wait_program(started.pid);
  return ended.error ? 1 : ended.code;
}

int remove_without_record() {
  // Found once, while the entry naming it stands: the uninstaller takes it.
  auto own = own_program_as_listed().path;
  if (!own || !is_registered_remover(*own)) return 1;
  auto folder = parent_folder(*own);
  if (!folder) return 1;
  std::string uninstaller = uninstaller_of(*folder);
  platform::Started started = platform::start_program(uninstaller, {"_?=" + *folder});
  if (started.error) return 2;
  platform::Ended ended = platform::wait_program(started.pid);
  if (ended.error) return 1;
  if (ended.code != 0) return ended.code;
  ::unlink(uninstaller.c_str());
  delete_self(*own);
  return 0;
}

}  // namespace quirel::setup
