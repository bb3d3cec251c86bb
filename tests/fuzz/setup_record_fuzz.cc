// The setup program's stored readers: `setup.json` as the remover reads it
// (and written back, it must read as the same record), and an Uninstall
// entry file as the machine layer reads it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "local_record.h"
#include "machine/entry_store.h"
#include "support/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* dir = new quirel::testing::TempDir();
  std::string text(reinterpret_cast<const char*>(data), size);

  if (auto record = quirel::setup::parse_local(text)) {
    // The parser takes only sound UTF-8, so what it read is written back whole.
    auto again = quirel::setup::parse_local(quirel::setup::local_json(*record));
    if (!again || !(*again == *record)) __builtin_trap();
  }

  const std::string folder = dir->file("entries");
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder + "/Demo.json", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  (void)quirel::platform::read_entry(folder, "Demo");
  (void)quirel::platform::entry_value(folder, "Demo", "DisplayVersion");
  (void)quirel::platform::all_entries(folder);
  return 0;
}
