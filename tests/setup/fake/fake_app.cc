// A stand-in for the apps a setup installs, told what to do by a plan file
// (QUIREL_FAKE_PLAN) and logging each run (QUIREL_FAKE_LOG), one JSON line:
//   named "uninstall"       the app's own uninstaller ("_?=<folder>" last),
//                           also under the old name "uninstall.exe"; with
//                           "hang" it stops after deleting, until killed
//   named "<id>-setup"      the app's own silent installer ("/D=<folder>" last)
//   any other name          the app itself: it runs until it is killed
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/entry_store.h"
#include "foundation/files.h"
#include "machine/setup_places.h"

using nlohmann::json;
namespace platform = quirel::platform;
namespace foundation = quirel::foundation;

namespace {

// Reads the path of the running file from /proc/self/exe, because main() picks the role from the
// file's name on disk. readlink adds no terminating zero, so the string is built from the returned
// length. A failed read gives an empty string.
std::string own_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Parses without exceptions: a missing variable, unreadable text or a value that is not an object
// gives an empty object, so the lookups with defaults in the callers still work.
json read_plan() {
  const char* p = std::getenv("QUIREL_FAKE_PLAN");
  if (!p) return json::object();
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  auto plan = json::parse(text.str(), nullptr, false);
  return plan.is_object() ? plan : json::object();
}

// Opens the log for appending, so runs that follow one another add their lines to the same file.
// Without the variable nothing is logged.
void log_run(const std::string& role, const std::vector<std::string>& args) {
  const char* p = std::getenv("QUIREL_FAKE_LOG");
  if (!p) return;
  std::ofstream out(p, std::ios::app);
  out << json{{"role", role}, {"args", args}}.dump() << "\n";
}

void pause_ms(const json& plan) { std::this_thread::sleep_for(std::chrono::milliseconds(plan.value("delay_ms", 0))); }

std::string entries() { return platform::entries_folder(platform::current_scope()); }

// Deletes the planned files first and the entry last, so a run stopped by "hang" leaves its entry
// listed.
int uninstall(const json& plan, const std::vector<std::string>& args) {
  std::string folder;
  for (const auto& a : args) {
    // rfind from position 0 is a prefix test: "_?=/opt/Demo" gives "/opt/Demo".
    if (a.rfind("_?=", 0) == 0) folder = a.substr(3);
  }
  for (const auto& path : plan.value("delete", std::vector<std::string>{})) {
    pause_ms(plan);
    std::string full = folder + "/" + path;
    ::unlink(full.c_str());
    // Folders it emptied go too, as an uninstaller's own would.
    for (auto slash = full.rfind('/'); slash > folder.size(); slash = full.rfind('/')) {
      // Climbs towards the app's folder and stops there: with folder "/a" and "data/words.txt",
      // "/a/data" is tried, then the last slash sits at 2, which is not beyond the folder's length
      // of 2.
      full.resize(slash);
      // rmdir refuses a folder that still holds something, which ends the climb.
      if (::rmdir(full.c_str()) != 0) break;
    }
  }
  // Stopped for good before it takes the entries away, as one killed there.
  if (plan.value("hang", false)) {
    for (;;) ::pause();
  }
  if (plan.contains("entry")) platform::entry_delete(entries(), plan["entry"].get<std::string>());
  pause_ms(plan);
  return plan.value("code", 0);
}

// Writes the planned files, its own uninstaller, the entry and the shortcuts, in that order.
int install(const json& plan, const std::vector<std::string>& args) {
  std::string target;
  for (const auto& a : args) {
    if (a.rfind("/D=", 0) == 0) target = a.substr(3);
  }
  // A planned failure returns before anything is written, so the disk stays as it was.
  if (plan.value("code", 0) != 0) return plan["code"].get<int>();
  if (target.empty()) target = plan.value("default_folder", std::string());
  foundation::make_folders(target);
  for (const auto& f : plan.value("files", json::array())) {
    pause_ms(plan);
    std::string path = target + "/" + f["path"].get<std::string>();
    foundation::make_folders(path.substr(0, path.rfind('/')));
    foundation::replace_file(path, std::string(f["size"].get<std::size_t>(), 'x'), 0755);
  }
  // Copies this same program under the uninstaller's name. As the role follows the name, that copy
  // acts as the uninstaller when it is run.
  std::ifstream self(own_path(), std::ios::binary);
  std::stringstream bytes;
  bytes << self.rdbuf();
  foundation::replace_file(target + "/" + platform::kUninstallerName, bytes.str(), 0755);
  std::string product = plan.value("product", std::string());
  std::string version = plan.value("version", std::string());
  platform::entry_set(entries(), product, "DisplayName", product);
  platform::entry_set(entries(), product, "DisplayVersion", version);
  if (plan.value("location", true)) {
    // "install_location" lets the entry name a folder other than the one the files went into;
    // "location" set to false leaves the value out.
    std::string where = plan.value("install_location", target);
    foundation::make_folders(where);
    platform::entry_set(entries(), product, "InstallLocation", "\"" + where + "\"");
  }
  auto scope = platform::current_scope();
  std::vector<std::string> shortcuts = {platform::menu_folder(scope)};
  if (auto desk = platform::desktop_folder(scope)) shortcuts.push_back(*desk);
  for (const auto& folder : shortcuts) {
    foundation::make_folders(folder);
    // Writes over a shortcut already there, as the tests rely on to tell a rewritten shortcut from
    // an old one.
    foundation::replace_file(folder + "/" + product + ".desktop",
                                   plan.value("entry", std::string("[Desktop Entry]\n")), 0644);
  }
  pause_ms(plan);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string self = own_path();
  std::string name = self.substr(self.rfind('/') + 1);
  json plan = read_plan();
  const std::string installer_suffix = platform::kInstallerSuffix;
  if (name == platform::kUninstallerName || name == platform::kOldUninstallerName) {
    log_run("uninstall", args);
    return uninstall(plan.value("uninstall", json::object()), args);
  }
  // The name must be longer than the suffix, so the suffix alone, with no id before it, does not
  // count as an installer.
  if (name.size() > installer_suffix.size() &&
      name.compare(name.size() - installer_suffix.size(), installer_suffix.size(), installer_suffix) == 0) {
    std::string id = name.substr(0, name.size() - installer_suffix.size());
    log_run("install " + id, args);
    // An id the plan does not mention gets an empty object, and so the defaults.
    return install(plan.value("install", json::object()).value(id, json::object()), args);
  }
  for (;;) ::pause();
}
