// quirel_setup_pack BARE PACKAGE OUT: makes a packed setup from the bare
// setup program and a package description, by appending the apps'
// installers, a manifest and a footer that finds it.
//
// PACKAGE is JSON: {"package": {"id", "name"}, "apps": [{"id", "name",
// "product", "exe", "version", "icon", "about", "keeps", "files": [{"path",
// "size"}], "installer": a path relative to PACKAGE}]}.
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "foundation/files.h"
#include "payload.h"

namespace {

using nlohmann::ordered_json;
using quirel::setup::sha256_hex;

constexpr std::size_t kCap = std::size_t(1) << 31;

int fail(const std::string& line) {
  std::cerr << "quirel_setup_pack: " << line << "\n";
  return 1;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: quirel_setup_pack BARE PACKAGE OUT");
  const std::string bare_path = argv[1], package_path = argv[2], out_path = argv[3];
  auto bare = quirel::foundation::read_bounded(bare_path, kCap);
  if (bare.error) return fail(bare_path + ": " + quirel::foundation::os_error_text(bare.error));
  if (!std::holds_alternative<quirel::setup::NothingPacked>(quirel::setup::read_pack(bare.bytes))) {
    return fail(bare_path + " is a packed setup already");
  }
  auto package_file = quirel::foundation::read_bounded(package_path, kCap);
  if (package_file.error) return fail(package_path + ": " + quirel::foundation::os_error_text(package_file.error));
  auto package = ordered_json::parse(package_file.bytes, nullptr, false);
  if (package.is_discarded() || !package.is_object() || !package.contains("apps") || !package["apps"].is_array()) {
    return fail(package_path + " is not a package description");
  }

  std::string out = bare.bytes;
  ordered_json manifest;
  manifest["package"] = package.value("package", ordered_json::object());
  manifest["apps"] = ordered_json::array();
  for (auto app : package["apps"]) {
    if (!app.is_object() || !app.contains("installer") || !app["installer"].is_string()) {
      return fail("an app of " + package_path + " names no installer");
    }
    std::string installer_path = app["installer"].get<std::string>();
    if (installer_path.empty() || installer_path[0] != '/') installer_path = folder_of(package_path) + "/" + installer_path;
    auto installer = quirel::foundation::read_bounded(installer_path, kCap);
    if (installer.error) return fail(installer_path + ": " + quirel::foundation::os_error_text(installer.error));
    app["installer"] = {{"offset", out.size()}, {"length", installer.bytes.size()}, {"sha256", sha256_hex(installer.bytes)}};
    out += installer.bytes;
    manifest["apps"].push_back(std::move(app));
  }
  manifest["remover"] = {{"length", bare.bytes.size()}, {"sha256", sha256_hex(bare.bytes)}};
  std::string manifest_text = manifest.dump();
  std::uint64_t manifest_offset = out.size();
  out += manifest_text;
  out += quirel::setup::trailer_bytes(quirel::setup::kPackMagic, manifest_offset, manifest_text.size());

  // The result must read back as it will at start, or it is not written.
  auto check = quirel::setup::read_pack(out);
  if (auto* broken = std::get_if<quirel::setup::PackBroken>(&check)) return fail(broken->said);
  if (int e = quirel::foundation::replace_file(out_path, out, 0755)) {
    return fail(out_path + ": " + quirel::foundation::os_error_text(e));
  }
  return 0;
}
