// What the setup window learns while apps are installed or removed: the
// "setup-progress" event, and the file lists it carries, all read from disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"

namespace quirel::setup {

// The window's event channel; the paths without a window have none.
class Window {
 public:
  virtual ~Window() = default;
  // Sends one event with its JSON payload text to the page.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

struct ProgressFile {
  std::string path;
  std::uint64_t bytes = 0;
  std::uint64_t done = 0;
};

// Sends "setup-progress" with `done` kept to `total`; nothing without a window.
void emit_progress(Window* window, const std::string& app, const std::string& step, std::uint64_t done,
                   std::uint64_t total, const std::vector<ProgressFile>& files);

// One file an install expects, with how it looked before the installer ran.
struct FileWatch {
  std::string path;       // as the app's file list gives it
  std::string full_path;  // the target folder joined with it
  std::optional<FileProbe> before;
  std::uint64_t size = 0;
  bool touched = false;
};
// Each file's bytes in place: counted only once the installer changed it.
std::vector<ProgressFile> watch_files(std::vector<FileWatch>& watches);

// One file of an app being removed.
struct AppFile {
  std::string full_path;
  std::string path;  // relative to the app folder
  std::uint64_t size = 0;
};
// Each file's bytes gone.
std::vector<ProgressFile> removal_files(const std::vector<AppFile>& files);

std::uint64_t done_of(const std::vector<ProgressFile>& files);

}  // namespace quirel::setup
