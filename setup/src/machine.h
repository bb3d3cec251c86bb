// Every question the setup program asks about the machine, and every change
// it makes to the list of installed apps. Nothing here reports an error: a
// failure reads as nothing, no or absent, and the caller decides.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quirel::setup {

// The default install root for the scope this program serves.
std::string program_files();

// One value of a product's Uninstall entry; nothing when missing, empty
// product names and values that are not text included.
std::optional<std::string> reg_value(const std::string& product, const std::string& name);
// Sets one text value of a product's entry, making the entry when missing.
bool reg_add(const std::string& product, const std::string& name, const std::string& text);
// Deletes a product's entry whole.
bool reg_delete(const std::string& product);
// Every value, under any entry, whose text contains `needle`: name and text.
std::vector<std::pair<std::string, std::string>> reg_values_containing(const std::string& needle);

struct InstalledApp {
  std::string version;                // never empty
  std::optional<std::string> folder;  // InstallLocation, quotes removed
};
std::optional<InstalledApp> installed_app(const std::string& product);

// Orders version texts by their dot-separated numbers; parts that are not
// plain decimal numbers count as 0, missing parts as 0.
std::strong_ordering compare_versions(const std::string& a, const std::string& b);

// The cleaned folder, or the refusal sentence.
struct FolderRefused {
  std::string said;
};
std::variant<std::string, FolderRefused> check_folder(const std::string& text);

// For an install for every user, the sentence refusing `folder` when a user
// other than root could change it or a folder on the way to it; `app_folder`
// when the app's programs go into `folder` itself, not into a folder made in
// it. Nothing for an install for this user alone.
std::optional<std::string> refuse_shared_folder(const std::string& folder, bool app_folder);

// Whether a program with this file name runs: for an install for this
// person, one of their own processes; for every user, anyone's.
bool is_running(const std::string& exe);

struct FileProbe {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileProbe&) const = default;
};
// The file's size and last-write time, following links; nothing when absent.
std::optional<FileProbe> probe_file(const std::string& path);

}  // namespace quirel::setup
