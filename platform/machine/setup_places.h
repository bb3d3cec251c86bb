// Where the setup program keeps things on this machine. Run as root it serves
// every user; otherwise only the user running it. `QUIREL_SETUP_ROOT`, when
// set, moves every place below that folder (tests), so a place is the root
// followed by its usual absolute path.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace quirel::platform {

enum class Scope { AllUsers, ThisUser };

// The files a setup leaves in an app folder: its own remover, and the app's
// uninstaller that the remover runs. Versions before these names wrote them
// with ".exe"; folders and records that name the old ones are still read.
inline constexpr char kRemoverName[] = "setup";
inline constexpr char kOldRemoverName[] = "setup.exe";
inline constexpr char kUninstallerName[] = "uninstall";
inline constexpr char kOldUninstallerName[] = "uninstall.exe";
// An app's installer in the setup's work folder: the app's id, then this.
inline constexpr char kInstallerSuffix[] = "-setup";

// AllUsers when the program runs as root.
Scope current_scope();

// An absolute path moved under `QUIREL_SETUP_ROOT` when that is set.
std::string placed(const std::string& absolute);

// The folder apps are installed into by default: /opt, or ~/.local/opt.
std::string apps_root(Scope scope);
// The folder of the Uninstall entries, one JSON file per product.
std::string entries_folder(Scope scope);
// The shared data folder: /usr/local/share, or $XDG_DATA_HOME.
std::string share_folder(Scope scope);
// Where menu entries (`<product>.desktop`) live.
std::string menu_folder(Scope scope);
// The desktop folder; none for all users (Linux has no shared desktop).
std::optional<std::string> desktop_folder(Scope scope);

// An app's shortcuts, named after its product: its menu entry and, for this
// user only, the one on the desktop.
struct ShortcutPlaces {
  std::string menu;
  std::optional<std::string> desktop;
};
ShortcutPlaces shortcut_places(Scope scope, const std::string& product);

// The mode of a file the setup writes, `usual` being its mode for every
// user. A per-user install is the person's own files, so it follows their
// umask as everything else they make does; a program stays runnable by its
// owner whatever the umask says.
mode_t written_mode(Scope scope, mode_t usual);

// For an install for every user, sets the process's umask to 022 whatever
// the shell that started it had, so that nothing it makes, nor what the
// tools it runs rebuild (the shared type database), can be changed by other
// users, and everything stays readable by them. Called once at start,
// before any thread runs; a per-user install keeps the person's umask.
void settle_umask();

// Takes the entries folder, and the setup's own folder above it, away once
// the last entry has gone; a folder that still holds anything stays.
void drop_emptied_entries_folder(Scope scope);

}  // namespace quirel::platform
