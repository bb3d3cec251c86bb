// The export commands: write the bytes the page built to the file the writer
// chose, and open the last file written. No path to open ever comes from the
// page.
#include "commands/router.h"
#include "base/files.h"
#include "book/target_path.h"
#include "export/export_file.h"

namespace quirel {

namespace {

Status export_extension(const std::string& path) { return require_extension(path, {"docx", "pdf", "epub"}, "Export"); }

bool raw_body(const Call& call) {
  auto type = call.headers.find("content-type");
  if (type == call.headers.end()) return false;
  std::string lower;
  for (char c : type->second) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return lower.rfind("application/octet-stream", 0) == 0;
}

Status save(Context& ctx, const Call& call) {
  QUIREL_ASSIGN(auto bytes, export_bytes(call.body, raw_body(call)));
  auto header = call.headers.find("to");
  QUIREL_ASSIGN(auto path, export_target(header == call.headers.end() ? std::nullopt
                                                                       : std::optional<std::string>(header->second)));
  QUIREL_TRY(export_extension(path));
  QUIREL_TRY(refuse_open_target(ctx.open, path));
  // Through a side file renamed into place: a full disk or a killed process
  // never leaves half a file where the previous export was.
  QUIREL_TRY(replace_file(path, bytes));
  ctx.last_export.set(path);
  return {};
}

void save_export(Context& ctx, Call& call) { reply_unit(call.reply, save(ctx, call)); }

void open_export(Context& ctx, Call& call) {
  auto path = ctx.last_export.get();
  if (!path) return call.reply.fail(Error::message("Nothing exported yet."));
  if (auto refused = export_extension(*path); !refused) {
    return call.reply.fail(refused.error());
  }
  if (auto failed = ctx.opener->open(*path)) {
    return call.reply.fail(Error::message("Could not open file: " + *failed));
  }
  call.reply.ok(nullptr);
}

constexpr Command kTable[] = {
    {"save_export", save_export, Runs::main},
    {"open_export", open_export, Runs::main},
};

}  // namespace

const std::span<const Command> kExportCommands = kTable;

}  // namespace quirel
