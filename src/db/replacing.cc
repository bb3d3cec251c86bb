#include "db/replacing.h"

#include "db/safety_check.h"

namespace quirel::db {

Result<Connection> hold_for_replacing(const std::string& path) {
  auto db = open_existing_file(path);
  if (!db) return Connection();
  // Only asked for, never written: the transaction is rolled back when the
  // connection goes. A journal another program's crash left is rolled back
  // into the old file first, as any reader of it would.
  Status held = db->exec("BEGIN EXCLUSIVE");
  if (held) return std::move(db).value();
  if (held_elsewhere(held.error())) return refusal_on(path, std::move(held).error());
  return Connection();
}

}  // namespace quirel::db
