// Reading the record the write-log preload keeps of a program's file calls:
// a line of tab-separated fields a call, and after a write's line
// ("W name offset length") the bytes it wrote.

#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quirel::testing {

// Calls `each(fields, bytes)` for every call of `record` in order: `bytes`
// are what a write wrote, empty for any other call.
template <class Each>
void for_each_logged_call(const std::string& record, Each each) {
  for (std::size_t pos = 0; pos < record.size();) {
    auto lf = record.find('\n', pos);
    if (lf == std::string::npos) break;
    std::vector<std::string> fields;
    std::stringstream line(record.substr(pos, lf - pos));
    for (std::string part; std::getline(line, part, '\t');) fields.push_back(part);
    pos = lf + 1;
    if (fields.empty()) continue;
    std::string_view bytes;
    if (fields[0] == "W" && fields.size() == 4) {
      bytes = std::string_view(record).substr(pos, std::stoull(fields[3]));
      pos += std::stoull(fields[3]);
    }
    each(fields, bytes);
  }
}

}  // namespace quirel::testing
