// The files SQLite keeps beside a database (its rollback journal, its
// write-ahead log and that log's shared index) change the database when it
// is next read: a journal is rolled back into it, a log is read over it and
// later copied in. One beside a file in a shared folder may have been put
// there by another user. Such a side file is trusted only as far as the file
// itself: it belongs to this user or to someone who may write the file (its
// owner, a member of its group when the group may write it), and nobody may
// write it who may not write the file.
#pragma once

#include <optional>
#include <string>

namespace quirel::db {

// The name of SQLite's VFS that refuses to open a side file it does not
// trust, for the whole life of a connection: a journal planted while a book
// is open is refused at the next read as surely as one there at opening.
// Registered on first use.
const char* guarded_vfs();

// The first side file beside `path` (as the engine names it, links resolved)
// that is there and not trusted; none when every one present is trusted.
std::optional<std::string> untrusted_side_file(const std::string& path);

// What a refusal of the side file `side` says: its name, why it is refused
// and that nothing was changed.
std::string untrusted_side_text(const std::string& side);

}  // namespace quirel::db
