/*
 * Reads and writes what is appended to a bare installer: each file's bytes, then a JSON manifest,
 * then a trailer that locates the manifest. Reading goes backwards, from the trailer to the
 * manifest to the blobs it names, and checks digests, paths and modes on the way. One bad entry
 * turns the whole result into an error, so a caller gets all the files or none. Packing has to
 * keep this order, because reading refuses a blob that reaches past the manifest's start.
 */
#include "contents.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "foundation/json_depth.h"
#include "payload.h"

namespace quirel::installer {

namespace {

using nlohmann::json;

// Nothing for a missing key, a negative number, a fraction or a string, so callers can go straight
// to unsigned arithmetic.
std::optional<std::uint64_t> count(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The pointer leads into `object` itself, so it must not outlive that value.
const std::string* text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A blob before the manifest, checked against its digest.
std::optional<std::string> blob(const std::string& bytes, const json& where, std::uint64_t end) {
  if (!where.is_object()) return std::nullopt;
  auto offset = count(where, "offset");
  auto length = count(where, "length");
  const std::string* digest = text(where, "sha256");
  // The length is compared with what remains after the offset, since adding the two could wrap
  // around. With `end` 100 and offset 90, length 10 passes and 11 fails.
  if (!offset || !length || !digest || *offset > end || *length > end - *offset) return std::nullopt;
  std::string out = bytes.substr(*offset, *length);
  if (setup::sha256_hex(out) != *digest) return std::nullopt;
  return out;
}

}  // namespace

ContentsRead read_contents(const std::string& bytes) {
  setup::Trailer trailer = setup::find_trailer(bytes, kContentsMagic);
  if (trailer.absent) return NothingCarried{};
  if (trailer.outside) return ContentsBroken{"The installer's list of files lies outside it."};
  std::string manifest_text = bytes.substr(trailer.offset, trailer.length);
  if (!foundation::json_depth_within(manifest_text)) {
    return ContentsBroken{"The installer's list of files is damaged."};
  }
  // The `false` turns parse exceptions off; bad JSON comes back as a discarded value instead.
  json manifest = json::parse(manifest_text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return ContentsBroken{"The installer's list of files is damaged."};

  Contents out;
  // A missing "bare" becomes a JSON null, which blob() refuses as not an object.
  auto bare = blob(bytes, manifest.contains("bare") ? manifest["bare"] : json(), trailer.offset);
  if (!bare) return ContentsBroken{"The installer does not match its checksum."};
  out.bare = std::move(*bare);
  const json& files = manifest.contains("files") ? manifest["files"] : json();
  if (!files.is_array() || files.empty()) return ContentsBroken{"The installer carries no files."};
  std::set<std::string> seen;
  for (const json& f : files) {
    const std::string* path = f.is_object() ? text(f, "path") : nullptr;
    // A missing mode reads as one no file has.
    const std::uint64_t mode = (f.is_object() ? count(f, "mode") : std::nullopt).value_or(~0ULL);
    // The insert fails for a path already listed, so duplicates are refused. The mask leaves only
    // the nine permission bits: 0755 passes, 04755 and the all-ones default do not.
    if (!path || !setup::relative_path_ok(*path) || !seen.insert(*path).second || (mode & ~0777ULL)) {
      return ContentsBroken{"The installer lists a file that cannot be used."};
    }
    auto data = blob(bytes, f, trailer.offset);
    if (!data) return ContentsBroken{*path + " in the installer does not match its checksum."};
    out.files.push_back({*path, static_cast<mode_t>(mode), std::move(*data)});
  }
  return out;
}

std::string pack_contents(const std::string& bare, const std::vector<CarriedFile>& files) {
  std::string out = bare;
  json manifest = {{"bare", {{"offset", 0}, {"length", bare.size()}, {"sha256", setup::sha256_hex(bare)}}},
                   {"files", json::array()}};
  for (const CarriedFile& f : files) {
    // The offset is taken before the bytes are appended. With a bare installer of 1000 bytes and
    // files of 200 and 50, the offsets are 1000 and 1200, and the manifest starts at 1250.
    manifest["files"].push_back({{"path", f.path},
                                 {"mode", static_cast<unsigned>(f.mode)},
                                 {"offset", out.size()},
                                 {"length", f.bytes.size()},
                                 {"sha256", setup::sha256_hex(f.bytes)}});
    out += f.bytes;
  }
  std::string text = manifest.dump();
  std::uint64_t at = out.size();
  out += text;
  out += setup::trailer_bytes(kContentsMagic, at, text.size());
  return out;
}

}  // namespace quirel::installer
