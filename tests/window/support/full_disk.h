// A disk that fills, for the real-window tests: SQLite's file layer of the
// system, made the default, with every write refused the way a full disk
// refuses it while the disk is said to be full. Reads, locks and the rest
// go on as before, so the book stays open and readable.
#pragma once

#include <string>

namespace quirel::test {

// Makes the filling file layer the default. Called before any database is
// opened, so every connection (the book's guarded one too) goes through it.
void install_full_disk();

// Whether every write is refused from now on.
void set_disk_full(bool full);

// Refuses, as a full disk does, every write that would put `words` into a
// file, and no other: the disk fills at one act's write and not at the ones
// before it. Empty refuses none.
void set_disk_full_at(const std::string& words);

}  // namespace quirel::test
