// The machine's list of installed apps, standing in for the registry's
// Uninstall entries: one JSON object of string values per product, in
// `<folder>/<product>.json`, always written whole. A value that is not a
// string reads as absent, as a value of another type would in the registry.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quirel::platform {

using EntryValues = std::vector<std::pair<std::string, std::string>>;

// Whether `product` can name an entry: one plain path component.
bool entry_name_ok(const std::string& product);

// The string values of one entry; nothing when it is missing or unreadable.
std::optional<EntryValues> read_entry(const std::string& folder, const std::string& product);

// One value of an entry; nothing when the entry or a string value is missing.
std::optional<std::string> entry_value(const std::string& folder, const std::string& product,
                                       const std::string& name);

// Sets one string value, making the entry (and its folder) when missing.
// A damaged entry is left alone: false.
bool entry_set(const std::string& folder, const std::string& product, const std::string& name,
               const std::string& text);

// Deletes the entry whole.
bool entry_delete(const std::string& folder, const std::string& product);

// Every readable entry of the folder: product and its string values.
std::vector<std::pair<std::string, EntryValues>> all_entries(const std::string& folder);

}  // namespace quirel::platform
