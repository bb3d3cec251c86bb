// The packed contents a packed setup carries after its own program bytes:
// the package, its apps with their installers, and the remover.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quirel::setup {

struct PackedFile {
  std::string path;  // relative to the app folder
  std::uint64_t size = 0;
};

struct PackedApp {
  std::string id, name, product, exe, version, icon, about, keeps;
  std::vector<PackedFile> files;
  std::string installer;  // the installer's bytes
};

struct Pack {
  std::string package_id;
  std::string package_name;
  std::vector<PackedApp> apps;
  std::string remover;  // the bare program's bytes
};

}  // namespace quirel::setup

#include <optional>
#include <variant>

namespace quirel::setup {

inline constexpr char kPackMagic[] = "QRLPACK1";
inline constexpr std::size_t kFooterSize = 8 + 8 + 8;  // magic, manifest offset, manifest length

// The SHA-256 of bytes, as lower-case hex.
std::string sha256_hex(std::string_view bytes);

// Whether a path is relative and stays below its folder: no empty, "." or
// ".." component, no NUL.
bool relative_path_ok(const std::string& path);

// The footer at the end of a file: eight magic bytes, then the offset and
// length (8-byte little-endian) of a manifest before it. `absent` when the
// magic is not there; `outside` when the manifest would not lie before it.
struct Trailer {
  bool absent = false;
  bool outside = false;
  std::uint64_t offset = 0, length = 0;
};
Trailer find_trailer(const std::string& bytes, const char* magic);
// The footer for a manifest at `offset` of `length` bytes.
std::string trailer_bytes(const char* magic, std::uint64_t offset, std::uint64_t length);

// What the end of a program file says: nothing packed, the contents, or a
// sentence naming what is wrong with them.
struct NothingPacked {};
struct PackBroken {
  std::string said;
};
using PackRead = std::variant<NothingPacked, Pack, PackBroken>;
PackRead read_pack(const std::string& program_bytes);

// The packed contents of the running program, as its start mode.
PackRead read_own_pack();

}  // namespace quirel::setup
