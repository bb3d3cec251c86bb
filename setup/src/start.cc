/*
 * Picks what the program does from its arguments, then runs it with a window or without. Forwarded
 * and quiet removals finish before a display is looked for; the others first build a mode from the
 * local record or the packed contents.
 */
#include "start.h"

#include "install.h"
#include "payload.h"
#include "removal.h"

namespace quirel::setup {

StartChoice choose_start(const std::vector<std::string>& args) {
  bool remove = false;
  for (const auto& a : args) remove = remove || a == "--remove";
  if (!remove) return {};
  // This marker outranks the quiet flags: "--remove /S _?=/opt/a" forwards, with marker 2, the
  // index where the joined last argument begins.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("_?=", 0) == 0) return {StartChoice::Forward, i};
  }
  for (const auto& a : args) {
    if (a == "--quiet" || a == "/S" || a == "/s") return {StartChoice::Quiet, 0};
  }
  return {StartChoice::Remove, 0};
}

std::string window_title(const SetupMode& mode) {
  if (auto* install = std::get_if<InstallMode>(&mode)) return install->pack->package_name + " Setup";
  if (auto* remove = std::get_if<RemoveMode>(&mode)) return "Remove " + remove->record.name;
  return "Quirel Setup";
}

int run_setup(const std::vector<std::string>& args, const WindowRunner& window) {
  StartChoice choice = choose_start(args);
  if (choice.kind == StartChoice::Forward) return forward_to_uninstaller(args, choice.marker);
  if (choice.kind == StartChoice::Quiet) return remove_quietly();

  SetupMode mode = EmptyMode{};
  if (choice.kind == StartChoice::Remove) {
    auto found = read_local();
    // Without a usable record there is nothing to show, so the app's uninstaller is run directly.
    if (!std::holds_alternative<LocalFound>(found)) return remove_without_record();
    auto& local = std::get<LocalFound>(found);
    mode = RemoveMode{local.record, local.folder, local.program};
  } else {
    PackRead packed = read_own_pack();
    if (auto* pack = std::get_if<Pack>(&packed)) mode = InstallMode{std::make_shared<const Pack>(std::move(*pack))};
    else if (auto* b = std::get_if<PackBroken>(&packed)) mode = BrokenMode{b->said};
  }

  // An unset display check counts as no display. An empty or broken pack then just exits with 1.
  if (!window.display_present || !window.display_present()) {
    if (std::holds_alternative<RemoveMode>(mode)) return remove_without_record();
    if (auto* install = std::get_if<InstallMode>(&mode)) return install_without_webview(*install->pack);
    return 1;
  }
  Setup setup(std::move(mode));
  // The title is read from `setup`, since `mode` has been moved from.
  return window.run(setup, window_title(setup.mode()));
}

}  // namespace quirel::setup
