/*
 * Stores each product's values as one JSON object in a file named after it. A product name has to
 * pass entry_name_ok before it becomes part of a path. Reads go through load, which bounds size
 * and depth before parsing, and then through strings_of, which drops values that are not strings.
 * A change loads the whole object, sets one key and replaces the file.
 */
#include "entry_store.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "foundation/files.h"
#include "foundation/json_depth.h"
#include "setup_places.h"

namespace quirel::platform {

namespace {

constexpr std::size_t kEntryCap = 1 << 20;
constexpr const char* kSuffix = ".json";

std::string entry_path(const std::string& folder, const std::string& product) {
  return folder + "/" + product + kSuffix;
}

// The entry as JSON: an object, or nothing when missing or damaged.
std::optional<nlohmann::ordered_json> load(const std::string& path, bool* missing) {
  foundation::ReadFile file = foundation::read_bounded(path, kEntryCap);
  // Only ENOENT counts as missing, so entry_set can tell an entry it may create from one it could
  // not read.
  if (missing) *missing = file.error == ENOENT;
  if (file.error) return std::nullopt;
  if (!foundation::json_depth_within(file.bytes)) return std::nullopt;
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into nothing.
  auto value = nlohmann::ordered_json::parse(file.bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

EntryValues strings_of(const nlohmann::ordered_json& object) {
  EntryValues out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().is_string()) out.emplace_back(it.key(), it.value().get<std::string>());
  }
  return out;
}

}  // namespace

bool entry_name_ok(const std::string& product) {
  // The length 2 is needed for the NUL to be in the set; without it the string would end after
  // "/".
  return !product.empty() && product != "." && product != ".." &&
         product.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::optional<EntryValues> read_entry(const std::string& folder, const std::string& product) {
  if (!entry_name_ok(product)) return std::nullopt;
  auto value = load(entry_path(folder, product), nullptr);
  if (!value) return std::nullopt;
  return strings_of(*value);
}

std::optional<std::string> entry_value(const std::string& folder, const std::string& product, const std::string& name) {
  auto values = read_entry(folder, product);
  if (!values) return std::nullopt;
  for (auto& [k, v] : *values) {
    if (k == name) return v;
  }
  return std::nullopt;
}

bool entry_set(const std::string& folder, const std::string& product, const std::string& name,
               const std::string& text) {
  if (!entry_name_ok(product)) return false;
  std::string path = entry_path(folder, product);
  bool missing = false;
  auto value = load(path, &missing);
  // Stopping here keeps an unreadable or damaged file from being overwritten by an object holding
  // just the new value.
  if (!value && !missing) return false;
  // An entry that did load keeps its other keys, their order and even its non-string values, since
  // the object itself is written back and not the list from strings_of.
  if (!value) value = nlohmann::ordered_json::object();
  (*value)[name] = text;
  if (foundation::make_folders(folder) != 0) return false;
  std::string bytes;
  try {
    bytes = value->dump(2);
  } catch (const nlohmann::json::exception&) {
    return false;  // text that is not UTF-8 cannot be stored
  }
  return foundation::replace_file(path, bytes, written_mode(current_scope(), 0644)) == 0;
}

bool entry_delete(const std::string& folder, const std::string& product) {
  if (!entry_name_ok(product)) return false;
  return ::unlink(entry_path(folder, product).c_str()) == 0;
}

std::vector<std::pair<std::string, EntryValues>> all_entries(const std::string& folder) {
  std::vector<std::pair<std::string, EntryValues>> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  const std::string suffix = kSuffix;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // The "<=" also passes over a file named just ".json", which would leave an empty product
    // name.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string product = name.substr(0, name.size() - suffix.size());
    // A file called "..json" would give the product ".", which the other functions refuse.
    if (!entry_name_ok(product)) continue;
    auto value = load(folder + "/" + name, nullptr);
    if (value) out.emplace_back(product, strings_of(*value));
  }
  ::closedir(dir);
  return out;
}

}  // namespace quirel::platform
