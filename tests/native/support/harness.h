// Runs commands through the real router, as a page would, and waits for
// their answers (task commands included).
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "commands/router.h"
#include "support/fake_shell.h"
#include "task_pool.h"

namespace quirel::testing {

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct Outcome {
  bool handled = true;
  bool ok = false;
  OrderedJson value;
  std::string error;
};

class Harness {
 public:
  Harness();
  ~Harness();

  // Calls a command from `window` and waits for its one answer.
  Outcome call(const std::string& name, Json args = Json::object(), const std::string& window = "main",
               std::string body = {}, std::map<std::string, std::string> headers = {});

  Context ctx;
  FakeShell shell;
  FakeOpener opener;
  platform::TaskPool pool{2};
  TempDir data;
};

}  // namespace quirel::testing
