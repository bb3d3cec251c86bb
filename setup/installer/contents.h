// What Quirel's installer carries after its own program bytes: the files it
// puts into the app folder, each with its mode and SHA-256, found through a
// footer like a packed setup's ("QRLINST1"). The bytes before them, the bare
// installer, are what it leaves as `uninstall`.
#pragma once

#include <sys/types.h>

#include <string>
#include <variant>
#include <vector>

namespace quirel::installer {

inline constexpr char kContentsMagic[] = "QRLINST1";

struct CarriedFile {
  std::string path;  // relative to the app folder
  mode_t mode = 0644;
  std::string bytes;
};

struct Contents {
  std::string bare;  // the installer without what it carries
  std::vector<CarriedFile> files;
};

struct NothingCarried {};
struct ContentsBroken {
  std::string said;
};
using ContentsRead = std::variant<NothingCarried, Contents, ContentsBroken>;

ContentsRead read_contents(const std::string& program_bytes);

// The bare installer followed by `files`, as the packer writes it.
std::string pack_contents(const std::string& bare, const std::vector<CarriedFile>& files);

}  // namespace quirel::installer
