/*
 * Measures an install or a removal by probing files on disk and sends the result to the window as
 * JSON. One list counts the bytes that have arrived, the other the bytes that have gone; both have
 * the same shape, so summing and sending serve either.
 */
#include "progress.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quirel::setup {

void emit_progress(Window* window, const std::string& app, const std::string& step, std::uint64_t done,
                   std::uint64_t total, const std::vector<ProgressFile>& files) {
  if (!window) return;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    nlohmann::ordered_json one;
    one["path"] = f.path;
    one["bytes"] = f.bytes;
    one["done"] = f.done;
    list.push_back(std::move(one));
  }
  nlohmann::ordered_json payload;
  payload["app"] = app;
  payload["step"] = step;
  payload["done"] = std::min(done, total);
  payload["total"] = total;
  payload["files"] = std::move(list);
  // File names need not be valid UTF-8, and by default dump would throw on them.
  window->emit("setup-progress", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<ProgressFile> watch_files(std::vector<FileWatch>& watches) {
  std::vector<ProgressFile> out;
  out.reserve(watches.size());
  for (auto& w : watches) {
    auto now = probe_file(w.full_path);
    std::uint64_t done = 0;
    if (now) {
      // Once set, the mark stays for later polls. A file left unchanged from before counts as 0.
      if (!w.before || w.before->size != now->size || w.before->modified_ns != now->modified_ns) w.touched = true;
      if (w.touched) done = std::min(w.size, now->size);
    }
    out.push_back({w.path, w.size, done});
  }
  return out;
}

std::vector<ProgressFile> removal_files(const std::vector<AppFile>& files) {
  std::vector<ProgressFile> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    auto now = probe_file(f.full_path);
    // Of 100 bytes, 30 left gives 70; a file that grew gives 0 instead of wrapping.
    std::uint64_t done = now ? f.size - std::min(f.size, now->size) : f.size;
    out.push_back({f.path, f.size, done});
  }
  return out;
}

std::uint64_t done_of(const std::vector<ProgressFile>& files) {
  std::uint64_t sum = 0;
  for (const auto& f : files) sum += f.done;
  return sum;
}

}  // namespace quirel::setup
