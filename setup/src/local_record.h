// The install record `setup.json` that every install leaves beside the
// remover: seven texts telling the remover which app it removes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quirel::setup {

struct Local {
  std::string id, name, product, exe, version, icon, keeps;
  bool operator==(const Local&) const = default;
};

// The record pretty-printed: two-space indent, keys in their order, no line
// end after the closing brace.
std::string local_json(const Local& record);

// The record as the remove look shows it, keys in their order.
nlohmann::ordered_json local_object(const Local& record);

// Reads a record: an object with the seven texts (other keys skipped), or an
// array of the seven texts in their order. `product` and `exe` must each be
// one plain path component. Nothing for anything else.
std::optional<Local> parse_local(const std::string& bytes);

}  // namespace quirel::setup
