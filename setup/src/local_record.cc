/*
 * Turns the install record into JSON and back. One table pairs each key with its member, and the
 * writer, the display object and the reader all walk it, so they agree on keys and order. Reading
 * fills a record completely or yields nothing, so a caller does not meet one with missing fields.
 */
#include "local_record.h"

#include <array>

#include "machine/entry_store.h"
#include "foundation/json_depth.h"

namespace quirel::setup {

namespace {

using Field = std::string Local::*;
// The order here is also the order of the written keys and of the texts in an array record, so
// moving a line changes how array records are read. `KeyCounter::seen` has one slot per line and
// must grow with the table.
constexpr std::array<std::pair<const char*, Field>, 7> kFields = {{{"id", &Local::id},
                                                                    {"name", &Local::name},
                                                                    {"product", &Local::product},
                                                                    {"exe", &Local::exe},
                                                                    {"version", &Local::version},
                                                                    {"icon", &Local::icon},
                                                                    {"keeps", &Local::keeps}}};

// Objects are read key by key so that a repeated key, which a JSON parser
// would quietly merge, is seen.
struct KeyCounter {
  std::array<int, 7> seen{};
  bool repeated = false;
  int depth = 0;
};

}  // namespace

std::string local_json(const Local& record) {
  std::string out = "{\n";
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    out += "  ";
    out += nlohmann::json(kFields[i].first).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ": ";
    out += nlohmann::json(record.*kFields[i].second).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (i + 1 < kFields.size()) out += ",";
    out += "\n";
  }
  out += "}";
  return out;
}

nlohmann::ordered_json local_object(const Local& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (auto& [key, field] : kFields) out[key] = record.*field;
  return out;
}

std::optional<Local> parse_local(const std::string& bytes) {
  if (!foundation::json_depth_within(bytes)) return std::nullopt;
  KeyCounter keys;
  auto watch = [&keys](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
    // Depth 1 means a key of the outermost object; the same name inside a nested value does not
    // count.
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      const auto& k = value.get_ref<const std::string&>();
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        // A second `id` takes its count to 2 and the whole record is refused. Repeated keys
        // outside the table do no harm, since they are not read.
        if (k == kFields[i].first && ++keys.seen[i] > 1) keys.repeated = true;
      }
    }
    return true;
  };
  // With `false`, broken JSON gives a discarded value instead of an exception.
  auto value = nlohmann::json::parse(bytes, watch, false);
  if (value.is_discarded() || keys.repeated) return std::nullopt;
  Local record;
  if (value.is_object()) {
    for (auto& [key, field] : kFields) {
      auto it = value.find(key);
      if (it == value.end() || !it->is_string()) return std::nullopt;
      record.*field = it->get<std::string>();
    }
  } else if (value.is_array() && value.size() == kFields.size()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (!value[i].is_string()) return std::nullopt;
      record.*kFields[i].second = value[i].get<std::string>();
    }
  } else {
    return std::nullopt;
  }
  // They name the entry removal deletes and the program it looks for.
  if (!platform::entry_name_ok(record.product) || !platform::entry_name_ok(record.exe)) return std::nullopt;
  return record;
}

}  // namespace quirel::setup
