// The catalogue tokeniser of the opening check, on any SQL text at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/safety_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)quirel::db::sql_tokens(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
