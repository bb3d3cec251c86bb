// The export body reader and the target header: the first byte says whether
// the body came raw, the rest is the body and, as it stands, the header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/export_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool raw = data[0] & 1;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto bytes = quirel::export_bytes(body, raw);
  if (raw && (!bytes || *bytes != body)) __builtin_trap();
  if (bytes && bytes->size() > body.size()) __builtin_trap();  // never more bytes than were sent
  auto target = quirel::export_target(body);
  if (target && (target->empty() || target->front() != '/' || target->find('\0') != std::string::npos)) {
    __builtin_trap();
  }
  return 0;
}
