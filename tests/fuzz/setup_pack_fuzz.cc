// The packed-contents reader of the setup program: any bytes as the end of a
// program file, and the same bytes as the manifest behind a sound footer and
// two blobs whose digests a seed can name, so the fields are reached too.
// Quirel's installer reads its carried files and its install list alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "contents.h"
#include "desktop_files.h"
#include "machine/entry_store.h"
#include "payload.h"

namespace {

using namespace quirel::setup;

// What a read pack promises every caller: names that stay inside folders.
void check(const PackRead& read) {
  const Pack* pack = std::get_if<Pack>(&read);
  if (!pack) return;
  if (pack->apps.empty()) __builtin_trap();
  for (const PackedApp& app : pack->apps) {
    if (app.id.empty() || !quirel::platform::entry_name_ok(app.product) ||
        !quirel::platform::entry_name_ok(app.exe)) {
      __builtin_trap();
    }
    for (const PackedFile& f : app.files) {
      if (!relative_path_ok(f.path)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  check(read_pack(input));

  // "BARE" is the remover (offset 0, length 4), "INST" an installer at
  // offset 4; the seeds carry their digests.
  std::string file = "BAREINST";
  std::uint64_t at = file.size();
  file += input;
  file += trailer_bytes(kPackMagic, at, input.size());
  check(read_pack(file));

  (void)quirel::installer::read_contents(input);
  file.replace(file.size() - kFooterSize, 8, quirel::installer::kContentsMagic);
  auto read = quirel::installer::read_contents(file);
  if (auto* carried = std::get_if<quirel::installer::Contents>(&read)) {
    for (const auto& f : carried->files) {
      if (!relative_path_ok(f.path) || (f.mode & ~0777u)) __builtin_trap();
    }
  }
  if (auto listed = quirel::installer::parse_list(input)) {
    for (const auto& p : *listed) {
      if (!relative_path_ok(p)) __builtin_trap();
    }
  }
  return 0;
}
