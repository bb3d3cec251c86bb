// Installing the packed apps through their own silent installers, watching
// their files arrive, and leaving the remover and its record behind.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "payload.h"
#include "progress.h"
#include "removal.h"

namespace quirel::setup {

// The work folder `<apps root>/Quirel Setup Files/<pid>`, made fresh (the old
// folder wiped without following links), or the trouble's sentence.
std::variant<std::string, SetupTrouble> make_work_folder();

// Where an app not yet installed goes in the chosen folder.
std::string fresh_target(const std::string& folder, const std::string& product, bool alone);

// Leaves the remover `setup`, `setup.json` and the two uninstall values for one app;
// each failure silently skips the rest.
void write_install_record(const std::string& app_folder, const PackedApp& app, const std::string& remover);

// The uninstall strings the remover is started with.
std::string uninstall_string(const std::string& app_folder);
std::string quiet_uninstall_string(const std::string& app_folder);

struct InstallChoice {
  std::vector<std::string> ids;
  bool desktop = true;
  bool start_menu = true;
  std::optional<std::string> folder;  // cleaned; none: the default root
};
std::optional<SetupTrouble> install_apps(const Pack& pack, const InstallChoice& choice, Window* window);

// Every packed app's installer run with its own window, one after another.
int install_without_webview(const Pack& pack);

}  // namespace quirel::setup
