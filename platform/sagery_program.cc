/*
 * Finds the Sagery program, through its Uninstall entry or among development builds near this
 * program, and starts it without waiting. The two searches are independent and answer nothing, not
 * an error, when an entry, folder or file is missing. Neither calls the other, so which one to
 * prefer is left to the caller.
 */
#include "sagery_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "machine/entry_store.h"
#include "machine/programs.h"
#include "machine/setup_places.h"

namespace quirel::platform {

namespace {

constexpr const char* kProduct = "Sagery";

// White space at the ends, then double quotes at either end, as an entry
// written by hand often holds them.
std::string cleaned(std::string text) {
  const char* space = " \t\r\n\v\f";
  std::size_t start = text.find_first_not_of(space);
  if (start == std::string::npos) return {};
  // Space goes before quotes, so ` "/opt/x" ` gives `/opt/x`, while space inside the quotes stays.
  text = text.substr(start, text.find_last_not_of(space) - start + 1);
  std::size_t from = 0, to = text.size();
  while (from < to && text[from] == '"') ++from;
  while (to > from && text[to - 1] == '"') --to;
  return text.substr(from, to - from);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // A path directly under "/" has no answer, so callers never build on an empty folder name.
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> installed_sagery() {
  for (Scope scope : {Scope::AllUsers, Scope::ThisUser}) {
    auto values = read_entry(entries_folder(scope), kProduct);
    // A missing or unusable entry moves on to the next scope instead of ending the search.
    if (!values) continue;
    std::optional<std::string> location, binary;
    for (const auto& [key, value] : *values) {
      if (key == "InstallLocation") location = cleaned(value);
      else if (key == "MainBinaryName") binary = cleaned(value);
    }
    // A relative folder would name a different program in every working
    // folder: passed over.
    if (!location || location->empty() || location->front() != '/') continue;
    std::string name = binary && !binary->empty() ? *binary : std::string(kProduct);
    std::string candidate = *location;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> dev_sagery() {
  char buf[PATH_MAX];
  // `readlink` writes no terminating zero, so the string is built from the length it returns.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  auto own_folder = parent_of(std::string(buf, static_cast<std::size_t>(n)));
  if (!own_folder) return std::nullopt;
  // For a program at /w/app/build/prog, `own_folder` is /w/app/build and `above` is /w/app, so the
  // release candidate is /w/app/lore-app/target/release/sagery.
  auto above = parent_of(*own_folder);
  if (!above) return std::nullopt;
  std::optional<std::string> best;
  std::optional<timespec> best_time;
  for (const char* kind : {"release", "debug"}) {
    std::string candidate = *above + "/lore-app/target/" + kind + "/sagery";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) continue;
    const timespec t = st.st_mtim;
    // The later candidate wins a tie.
    if (!best_time || t.tv_sec > best_time->tv_sec ||
        (t.tv_sec == best_time->tv_sec && t.tv_nsec >= best_time->tv_nsec)) {
      best = candidate;
      best_time = t;
    }
  }
  return best;
}

int start_sagery(const std::string& program, const std::vector<std::string>& args) {
  return start_detached(program, args);
}

}  // namespace quirel::platform
