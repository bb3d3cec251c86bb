// The headless host's request-line reader: any bytes as one input line,
// read into what the host would carry out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "headless/request_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  (void)quirel::platform::line_kind(line);
  auto request = quirel::platform::read_request(line);
  if (auto* command = std::get_if<quirel::platform::CommandRequest>(&request)) {
    // What reaches the router is printable again, and never nests past the limit.
    std::string args = command->call.args.dump(-1, ' ', false, quirel::Json::error_handler_t::replace);
    if (quirel::parse_json_or_discarded(args).is_discarded()) __builtin_trap();
  }
  return 0;
}
