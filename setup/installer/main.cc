// quirel-installer: Quirel's own silent installer. Carrying the program's
// files it installs them; the bare copy it leaves as `uninstall`
// carries nothing and removes them again.
#include <climits>
#include <iostream>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "contents.h"
#include "foundation/files.h"
#include "machine/setup_places.h"
#include "quirel_install.h"

namespace {

// 2 GiB, the limit for reading the program's own file. The shift is done in size_t because 1 << 31
// does not fit a 32-bit int.
constexpr std::size_t kProgramCap = std::size_t(1) << 31;

std::string own_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink() writes no terminating zero, so the length has to come from its result.
  std::string path(buf, static_cast<std::size_t>(n));
  // Linux adds this suffix to the link's target once the running file has been unlinked; cutting
  // it off gives back the path the program had.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quirel::installer;
  quirel::platform::settle_umask();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string self = own_path();
  auto file = quirel::foundation::read_bounded(self, kProgramCap);
  if (file.error) {
    std::cerr << "quirel-installer: cannot read itself: " << quirel::foundation::os_error_text(file.error) << "\n";
    return 1;
  }
  auto read = read_contents(file.bytes);
  // The result holds its own copies, so the raw bytes are dropped before the install starts.
  file.bytes.clear();
  if (auto* broken = std::get_if<ContentsBroken>(&read)) {
    std::cerr << "quirel-installer: " << broken->said << "\n";
    return 1;
  }
  if (auto* contents = std::get_if<Contents>(&read)) return install_quirel(*contents, args, QUIREL_VERSION);
  // Only NothingCarried is left here, which means this is the bare copy.
  return uninstall_quirel(args, self);
}
