#include "lib/start.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "book/book_lists.h"
#include "book/target_path.h"
#include "commands/book_open.h"
#include "user_folders.h"

namespace quirel {

namespace {

constexpr std::size_t kSceneIdMax = 128;

bool scene_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<LaunchRecord> launch_target(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    // No extension (none, or a name whose only "." starts it) matches neither.
    std::string ext = path_extension(args[i]);
    if (equals_ignoring_ascii_case(ext, "quirel")) return LaunchRecord{args[i], "book"};
    if (equals_ignoring_ascii_case(ext, "proof")) return LaunchRecord{args[i], "proof"};
  }
  return std::nullopt;
}

std::optional<std::string> scene_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--scene") continue;
    // Only the first "--scene" counts, whatever follows it.
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& id = args[i + 1];
    if (id.empty() || id.size() > kSceneIdMax) return std::nullopt;
    for (char c : id) {
      if (!scene_char(c)) return std::nullopt;
    }
    return id;
  }
  return std::nullopt;
}

std::string absolute_from(const std::string& path, const std::string& cwd) {
  if (path.empty() || path.front() == '/' || cwd.empty()) return path;
  std::string_view rest = path;
  while (rest.substr(0, 2) == "./") {
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  std::string out = cwd;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.back() != '/') out += '/';
  out += rest;
  return out;
}

std::vector<std::string> arguments_as_text(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    gchar* valid = g_utf8_make_valid(argv[i], -1);
    args.emplace_back(valid);
    g_free(valid);
  }
  return args;
}

std::string current_folder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return {};
  return buf;
}

void first_run_copy(const std::string& data_folder, const std::string& former_folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path data(data_folder), former(former_folder);
  if (fs::exists(fs::symlink_status(data / "recent-books.txt", ec))) return;
  if (!fs::is_regular_file(former / "recent-books.txt", ec)) return;
  if (!make_folders(data_folder)) return;
  // The recent list goes last: once it is there, nothing is copied again.
  for (const char* name : {"last-book.txt", "recent-books.txt"}) {
    (void)copy_list_file((former / name).string(), (data / name).string());
  }
}

void on_setup(Context& ctx, const std::vector<std::string>& args, const std::string& cwd, Pages pages) {
  std::string local = platform::local_data_folder();
  if (!local.empty()) {
    std::string data = local + "/" + std::string(ctx.config.identifier);
    first_run_copy(data, local + "/Quirel");
    if (ctx.folders.data.empty()) ctx.folders.data = data;
  }

  const std::string main(ctx.config.main_window.label);
  if (auto record = launch_target(args)) {
    // The page may later run under another working folder: keep the path the
    // writer meant, not the one the process happens to resolve.
    record->path = absolute_from(record->path, cwd);
    if (record->kind == "book") {
      ctx.open.assign_book(main, record->path);
      if (auto scene = scene_argument(args)) ctx.open.set_wanted_scene(main, *scene);
    } else {
      ctx.open.set_launch_record(main, *record);
    }
  }
  // The book the page will ask for first is opened while the page loads.
  if (pages == Pages::shown) open_book_early(ctx, main);
  if (ctx.shell) ctx.shell->show(main);
}

}  // namespace quirel
