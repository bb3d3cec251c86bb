/*
 * Sets up what a command needs and turns the router's callback into a plain return value. Harness
 * points the context at its own shell, opener, pool and temporary folders, and call blocks until
 * the reply arrives.
 */
#include "support/harness.h"

#include <unistd.h>

#include <atomic>
#include <random>

namespace quirel::testing {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("quirel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code form does not throw on a failed removal, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Harness::Harness() {
  ctx.shell = &shell;
  ctx.pool = &pool;
  ctx.opener = &opener;
  ctx.folders.local = data.file("local");
  ctx.folders.roaming = data.file("roaming");
  ctx.folders.data = data.file("local/app.quirel.desktop");
  std::filesystem::create_directories(ctx.folders.data);
  std::filesystem::create_directories(ctx.folders.roaming);
}

// Members go in reverse order, so `data` would vanish before `pool`; waiting here lets running
// tasks finish first.
Harness::~Harness() { pool.wait_idle(); }

Outcome Harness::call(const std::string& name, Json args, const std::string& window, std::string body,
                      std::map<std::string, std::string> headers) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Answer> answer;
  Call c;
  c.name = name;
  c.args = std::move(args);
  c.window = window;
  c.body = std::move(body);
  c.headers = std::move(headers);
  c.reply = Reply([&](Answer a) {
    std::lock_guard g(m);
    answer = std::move(a);
    // Notifying under the lock keeps the caller, whose stack holds `cv`, from returning too early.
    cv.notify_all();
  });
  // An unrouted command returns at once without waiting for a reply.
  if (!route(ctx, std::move(c))) return Outcome{false, false, nullptr, not_found_text(name)};
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return answer.has_value(); });
  // An answer written as text is read back as the page would read it.
  if (answer->json) return Outcome{true, answer->ok, OrderedJson::parse(*answer->json), answer->error};
  return Outcome{true, answer->ok, answer->value, answer->error};
}

}  // namespace quirel::testing
