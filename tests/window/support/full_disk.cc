/*
 * Puts a layer between SQLite and the system's files that can answer writes with SQLITE_FULL on
 * demand. install_full_disk copies the default VFS and swaps in x_open, which sets up a File whose
 * methods pass calls on to the system's file behind it. Only x_write consults the two switches: a
 * flag that refuses every write, and a byte string that refuses the writes holding it. Install it
 * before opening a database, since a connection keeps the VFS it was opened with.
 */
#include "full_disk.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace quirel::test {

namespace {

std::atomic<bool> g_full{false};
// Writes holding these bytes are refused; writes come from any thread.
std::mutex g_words_lock;
std::string g_words;

bool holds_words(const void* from, int n) {
  std::lock_guard<std::mutex> hold(g_words_lock);
  // An empty string is found in any data, so without this check every write would be refused.
  if (g_words.empty()) return false;
  // Looks at one write at a time: words split across two writes are not found.
  return std::string_view(static_cast<const char*>(from), static_cast<std::size_t>(n)).find(g_words) !=
         std::string_view::npos;
}
sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_filling{};

// Ours in front, the system's file just behind it in the same allocation.
struct File {
  // Must stay first: SQLite's sqlite3_file* is cast to File*, so both need the same address.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const sqlite3_io_methods& of(sqlite3_file* f) { return *real(f)->pMethods; }

int x_close(sqlite3_file* f) { return of(f).xClose(real(f)); }
int x_read(sqlite3_file* f, void* to, int n, sqlite3_int64 at) { return of(f).xRead(real(f), to, n, at); }
int x_write(sqlite3_file* f, const void* from, int n, sqlite3_int64 at) {
  // What the system's layer answers when the disk has no room left.
  if (g_full || holds_words(from, n)) return SQLITE_FULL;
  return of(f).xWrite(real(f), from, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return of(f).xTruncate(real(f), size); }
int x_sync(sqlite3_file* f, int flags) { return of(f).xSync(real(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return of(f).xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) { return of(f).xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return of(f).xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return of(f).xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return of(f).xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return of(f).xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return of(f).xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return of(f).xShmMap(real(f), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) { return of(f).xShmLock(real(f), offset, n, flags); }
void x_shm_barrier(sqlite3_file* f) { of(f).xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int drop) { return of(f).xShmUnmap(real(f), drop); }
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return of(f).xFetch(real(f), at, n, out); }
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return of(f).xUnfetch(real(f), at, p); }

// The 3 is the interface version, which tells SQLite that the shared memory and fetch entries are
// there too.
constexpr sqlite3_io_methods kMethods = {
    3,          x_close,       x_read,           x_write,        x_truncate,    x_sync,   x_file_size,
    x_lock,     x_unlock,      x_check_reserved, x_file_control, x_sector_size, x_device, x_shm_map,
    x_shm_lock, x_shm_barrier, x_shm_unmap,      x_fetch,        x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* f = reinterpret_cast<File*>(file);
  // The first byte past our File, in the room szOsFile reserves.
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  int rc = g_system->xOpen(g_system, name, f->real, flags, out_flags);
  // SQLite closes a file whose methods are set, even after a failed open.
  f->base.pMethods = f->real->pMethods ? &kMethods : nullptr;
  return rc;
}

}  // namespace

void install_full_disk() {
  // Call this once: a second call would find g_filling here, and x_open would then call itself
  // without end.
  g_system = sqlite3_vfs_find(nullptr);
  g_filling = *g_system;
  g_filling.zName = "quirel-test-filling";
  g_filling.pNext = nullptr;
  // SQLite allocates this many bytes per file: with a 16-byte File and a system size of 120, 136.
  g_filling.szOsFile = static_cast<int>(sizeof(File)) + g_system->szOsFile;
  g_filling.xOpen = x_open;
  // The 1 makes it the default, so opens that name no VFS come through here.
  sqlite3_vfs_register(&g_filling, 1);
}

void set_disk_full(bool full) { g_full = full; }

// An empty string ends the refusals by content; set_disk_full's flag is separate.
void set_disk_full_at(const std::string& words) {
  std::lock_guard<std::mutex> hold(g_words_lock);
  g_words = words;
}

}  // namespace quirel::test
