// quirel_installer_pack BARE OUT PATH=SOURCE...: makes Quirel's installer
// from the bare installer and the files it puts into the app folder, each
// at PATH with SOURCE's bytes (0755 when SOURCE is executable, else 0644).
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "contents.h"
#include "foundation/files.h"

namespace {

constexpr std::size_t kCap = std::size_t(1) << 31;

int fail(const std::string& line) {
  std::cerr << "quirel_installer_pack: " << line << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quirel::installer;
  namespace foundation = quirel::foundation;
  if (argc < 4) return fail("usage: quirel_installer_pack BARE OUT PATH=SOURCE...");
  auto bare = foundation::read_bounded(argv[1], kCap);
  if (bare.error) return fail(std::string(argv[1]) + ": " + foundation::os_error_text(bare.error));
  if (!std::holds_alternative<NothingCarried>(read_contents(bare.bytes))) {
    return fail(std::string(argv[1]) + " carries files already");
  }
  std::vector<CarriedFile> files;
  for (int i = 3; i < argc; ++i) {
    std::string pair = argv[i];
    std::size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return fail("not PATH=SOURCE: " + pair);
    std::string source = pair.substr(eq + 1);
    auto read = foundation::read_bounded(source, kCap);
    if (read.error) return fail(source + ": " + foundation::os_error_text(read.error));
    struct stat st{};
    ::stat(source.c_str(), &st);
    files.push_back({pair.substr(0, eq), static_cast<mode_t>((st.st_mode & S_IXUSR) ? 0755 : 0644), std::move(read.bytes)});
  }
  std::string out = pack_contents(bare.bytes, files);
  // The result must read back as it will when it runs, or it is not written.
  auto check = read_contents(out);
  if (auto* broken = std::get_if<ContentsBroken>(&check)) return fail(broken->said);
  if (int e = foundation::replace_file(argv[2], out, 0755)) {
    return fail(std::string(argv[2]) + ": " + foundation::os_error_text(e));
  }
  return 0;
}
