#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "lib/start.h"

namespace quirel {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

void* configure(void* out) {
  try {
    *static_cast<AppConfig*>(out) = AppConfig{};
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quirel could not build its configuration: %s\n", e.what());
    std::_Exit(101);
  } catch (...) {
    std::fprintf(stderr, "Quirel could not build its configuration.\n");
    std::_Exit(101);
  }
  return nullptr;
}

}  // namespace

AppConfig build_configuration() {
  AppConfig config;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, configure, &config);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // A broken invariant: end at once, without unwinding or saving.
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  return config;
}

int run(ShellHost& host, int argc, char** argv, std::span<const Command> extra_commands) {
  std::vector<std::string> args = arguments_as_text(argc, argv);
  AppConfig config = build_configuration();
  platform::TaskPool pool;
  App app(host.shell(), pool, platform::desktop_opener(), config);
  app.context().extra_commands = extra_commands;
  auto status = host.run(app, args);
  if (!status) {
    std::fprintf(stderr, "Quirel failed to start: %s\n", status.error().text().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // Tasks still running finish before the pool goes; the shell refuses
  // window work from them once its loop has ended.
  pool.wait_idle();
  return *status;
}

}  // namespace quirel
