/*
 * Finds the contents appended to a setup program and turns them into a checked pack. A fixed-size
 * footer at the very end points back to a JSON manifest, and the manifest points to byte ranges
 * that lie before it; each range is copied out only if it fits and its SHA-256 agrees. Reading
 * stops at the first fault and answers with one sentence about it, so a caller gets a whole pack
 * or none. The footer writer and the footer reader share one layout and must change together.
 */
#include "payload.h"

#include <glib.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "machine/entry_store.h"
#include "foundation/json_depth.h"
#include "foundation/files.h"
#include "self_delete.h"

namespace quirel::setup {

namespace {

using nlohmann::json;

// 2 GiB, the bound given when the program file is read into memory. The cast comes before the
// shift because 1 << 31 does not fit a 32-bit int.
constexpr std::size_t kProgramCap = std::size_t(1) << 31;

std::uint64_t read_le64(const char* p) {
  std::uint64_t v = 0;
  // Runs from the highest byte down, so the bytes 10 02 and six zeros (hex) give 0x0210, or 528.
  // Without the unsigned cast a byte from 0x80 up could be sign-extended and set all the higher
  // bits.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Lower-case letters, digits and hyphens, with no hyphen first: "a-1" passes, "-a" and "A" do not.
bool id_ok(const std::string& id) {
  if (id.empty()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (i > 0 && c == '-');
    if (!ok) return false;
  }
  return true;
}

// A missing key and a value of another type both give null; an empty string does not. The pointer
// reaches into `object` and is good only while that lives unchanged.
const std::string* text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> count(const json& object, const char* key) {
  auto it = object.find(key);
  // The parser stores only whole, non-negative numbers that fit 64 bits as unsigned, so -1, 1.5
  // and "12" are all refused here.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// A blob of the program file, checked against its place and its digest.
std::optional<std::string> blob(const std::string& bytes, std::uint64_t offset, std::uint64_t length,
                                std::uint64_t end, const std::string& digest) {
  // Compared by subtraction because offset + length could wrap round. With end 100 and offset 90,
  // a length of 10 passes and 11 fails; the first test keeps end - offset from going below zero.
  if (offset > end || length > end - offset) return std::nullopt;
  std::string out = bytes.substr(offset, length);
  // The comparison is exact, so a digest written in upper-case hex does not match.
  if (sha256_hex(out) != digest) return std::nullopt;
  return out;
}

PackBroken broken(std::string said) { return PackBroken{std::move(said)}; }

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                           bytes.size());
  // GLib hands over an allocated string: copy it first, then free it.
  std::string out = hex;
  g_free(hex);
  return out;
}

bool relative_path_ok(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return false;
  std::size_t at = 0;
  // The bound is <= so that a trailing slash is seen: for "a/" the last round starts at 2, finds
  // an empty part and refuses the path.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = slash + 1;
  }
  return true;
}

Trailer find_trailer(const std::string& bytes, const char* magic) {
  Trailer t;
  // The size is tested first, or the subtraction would wrap on a file shorter than a footer.
  if (bytes.size() < kFooterSize || std::memcmp(bytes.data() + bytes.size() - kFooterSize, magic, 8) != 0) {
    t.absent = true;
    return t;
  }
  const std::uint64_t footer = bytes.size() - kFooterSize;
  t.offset = read_le64(bytes.data() + footer + 8);
  t.length = read_le64(bytes.data() + footer + 16);
  // With the footer at 1000 and offset 900, a length of 100 still fits and 101 is outside.
  t.outside = t.offset > footer || t.length > footer - t.offset;
  return t;
}

std::string trailer_bytes(const char* magic, std::uint64_t offset, std::uint64_t length) {
  // Takes exactly eight characters, leaving out the literal's closing NUL.
  std::string out(magic, 8);
  for (std::uint64_t v : {offset, length}) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return out;
}

PackRead read_pack(const std::string& bytes) {
  Trailer trailer = find_trailer(bytes, kPackMagic);
  if (trailer.absent) return NothingPacked{};
  if (trailer.outside) return broken("The list of packed apps lies outside this setup file.");
  const std::uint64_t m_offset = trailer.offset;
  const std::uint64_t m_length = trailer.length;
  std::string text_of_manifest = bytes.substr(m_offset, m_length);
  // Measured on the raw text, so a list nested too deeply is refused before a tree is built from
  // it.
  if (!foundation::json_depth_within(text_of_manifest)) {
    return broken("The list of packed apps is damaged.");
  }
  // With exceptions off, bad JSON comes back as a discarded value, which the next line must test
  // for.
  json manifest = json::parse(text_of_manifest, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return broken("The list of packed apps is damaged.");

  Pack pack;
  const json* package = manifest.contains("package") ? &manifest["package"] : nullptr;
  if (!package || !package->is_object() || !text(*package, "id") || !text(*package, "name")) {
    return broken("The packed package has no name.");
  }
  pack.package_id = *text(*package, "id");
  pack.package_name = *text(*package, "name");

  // The choice between an element and a temporary yields a copy, which the reference keeps alive;
  // `r_digest` points into that copy. A missing key gives null and fails the object tests below.
  const json& remover = manifest.contains("remover") ? manifest["remover"] : json();
  auto r_length = remover.is_object() ? count(remover, "length") : std::nullopt;
  const std::string* r_digest = remover.is_object() ? text(remover, "sha256") : nullptr;
  if (!r_length || !r_digest) return broken("The packed remover is not described.");
  // The remover is the front of this same file, from byte 0, and may not reach into the manifest.
  auto remover_bytes = blob(bytes, 0, *r_length, m_offset, *r_digest);
  if (!remover_bytes) return broken("The setup program in this file does not match its checksum.");
  pack.remover = std::move(*remover_bytes);

  const json& apps = manifest.contains("apps") ? manifest["apps"] : json();
  if (!apps.is_array() || apps.empty()) return broken("This setup lists no apps.");
  std::set<std::string> ids;
  // Every sum made of the sizes later (an app's room, the whole job's
  // total) must fit, or the bar and the room needed would wrap.
  std::uint64_t job = 0;
  // False once the sum passes 64 bits; `job` then holds a wrapped value, so callers must stop.
  auto add = [&job](std::uint64_t bytes) { return !__builtin_add_overflow(job, bytes, &job); };
  for (const json& a : apps) {
    if (!a.is_object()) return broken("The list of packed apps is damaged.");
    PackedApp app;
    // All eight texts must be present, but an empty one passes this loop; the id and the two entry
    // names are tested further below.
    for (auto [key, field] : {std::pair{"id", &PackedApp::id}, {"name", &PackedApp::name},
                              {"product", &PackedApp::product}, {"exe", &PackedApp::exe},
                              {"version", &PackedApp::version}, {"icon", &PackedApp::icon},
                              {"about", &PackedApp::about}, {"keeps", &PackedApp::keeps}}) {
      const std::string* v = text(a, key);
      if (!v) return broken(std::string("A packed app has no ") + key + ".");
      app.*field = *v;
    }
    if (!id_ok(app.id)) return broken("A packed app has an id that cannot be used: " + app.id + ".");
    if (!ids.insert(app.id).second) return broken("Two packed apps share the id " + app.id + ".");
    if (!platform::entry_name_ok(app.product)) return broken(app.name + " has a product name that cannot be used.");
    if (!platform::entry_name_ok(app.exe)) return broken(app.name + " has a program name that cannot be used.");
    const json& files = a.contains("files") ? a["files"] : json();
    if (!files.is_array()) return broken(app.name + " has no list of files.");
    for (const json& f : files) {
      const std::string* path = f.is_object() ? text(f, "path") : nullptr;
      auto size = f.is_object() ? count(f, "size") : std::nullopt;
      if (!path || !size || !relative_path_ok(*path)) return broken(app.name + " lists a file that cannot be used.");
      app.files.push_back({*path, *size});
      if (!add(*size)) return broken("The sizes of " + app.name + "'s files are damaged.");
    }
    // Counted once for each app: two apps with 300 and 200 bytes of files and a 50-byte remover
    // make 600.
    if (!add(pack.remover.size())) return broken("The sizes of " + app.name + "'s files are damaged.");
    const json& inst = a.contains("installer") ? a["installer"] : json();
    auto offset = inst.is_object() ? count(inst, "offset") : std::nullopt;
    auto length = inst.is_object() ? count(inst, "length") : std::nullopt;
    const std::string* digest = inst.is_object() ? text(inst, "sha256") : nullptr;
    if (!offset || !length || !digest) return broken(app.name + "'s installer is not described.");
    auto installer = blob(bytes, *offset, *length, m_offset, *digest);
    if (!installer) return broken(app.name + "'s installer does not match its checksum.");
    app.installer = std::move(*installer);
    pack.apps.push_back(std::move(app));
  }
  return pack;
}

PackRead read_own_pack() {
  OwnPath own = own_program();
  // A program that cannot be located or read gives the same answer as one without a footer.
  if (!own.path) return NothingPacked{};
  foundation::ReadFile file = foundation::read_bounded(*own.path, kProgramCap);
  if (file.error) return NothingPacked{};
  return read_pack(file.bytes);
}

}  // namespace quirel::setup
